// Saving and restoring the plug-in state: the parameter tree as single-line XML in
// the framework's binary wrapper, with a version number and the MATCH settings.
#include "plugin/MirelAudioProcessor.h"

#include <cmath>

namespace
{
constexpr int currentStateVersion = 7;

const juce::Identifier versionKey{"mirelLiteStateVersion"};
const juce::Identifier matchTrimKey{"matchTrimDb"};
const juce::Identifier matchActiveKey{"matchActive"};
const juce::Identifier idKey{"id"};
const juce::Identifier valueKey{"value"};
const juce::Identifier paramType{"PARAM"};

/** Adds a PARAM child for id with value v unless one exists (an existing one is left alone). */
juce::ValueTree ensureParam(juce::ValueTree& tree, const juce::String& id, double v)
{
    auto child = tree.getChildWithProperty(idKey, id);
    if (!child.isValid())
    {
        child = juce::ValueTree(paramType);
        child.setProperty(idKey, id, nullptr);
        child.setProperty(valueKey, v, nullptr);
        tree.appendChild(child, nullptr);
    }
    return child;
}

/** Whether a stored value reads as a finite decimal number: an optional sign, digits with an
    optional point and an optional exponent, with blanks around it. "nan", "inf", hexadecimal,
    empty text or trailing words do not, nor a number too large for a double. */
bool isFiniteNumberText(const juce::String& text)
{
    const auto trimmed = text.trim();
    auto* c = trimmed.toRawUTF8();
    const auto digits = [&c]
    {
        int count = 0;
        for (; *c >= '0' && *c <= '9'; ++c)
            ++count;
        return count;
    };

    if (*c == '+' || *c == '-')
        ++c;
    int mantissa = digits();
    if (*c == '.')
    {
        ++c;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (*c == 'e' || *c == 'E')
    {
        ++c;
        if (*c == '+' || *c == '-')
            ++c;
        if (digits() == 0)
            return false;
    }
    return *c == 0 && std::isfinite(trimmed.getDoubleValue());
}

/** Drops stored values that are not finite numbers, so that they count as absent: a
    parameter without a value takes its default, a MATCH trim without one is none. */
void dropValuesThatAreNotNumbers(juce::ValueTree& tree)
{
    if (tree.hasProperty(matchTrimKey) && !isFiniteNumberText(tree[matchTrimKey].toString()))
        tree.removeProperty(matchTrimKey, nullptr);

    for (auto child : tree)
        if (child.hasType(paramType) && child.hasProperty(valueKey) &&
            !isFiniteNumberText(child[valueKey].toString()))
            child.removeProperty(valueKey, nullptr);
}

float paramValue(const juce::ValueTree& tree, const juce::String& id)
{
    return (float)tree.getChildWithProperty(idKey, id).getProperty(valueKey, 0.0);
}

/** Completes states written by earlier versions and folds their legacy values. */
void migrate(juce::ValueTree& tree)
{
    const int version = (int)tree.getProperty(versionKey, 1);

    const std::pair<const char*, double> current[] = {
        {"smile", 0.0},       {"space", 0.0},      {"compression", 0.0}, {"punch", 50.0},
        {"ceilingMode", 0.0}, {"outputMode", 0.0}, {"focus", 0.0},       {"clarity", 50.0}};
    for (const auto& [id, value] : current)
        ensureParam(tree, id, value);

    if (version <= 6)
        tree.getChildWithProperty(idKey, "smile").setProperty(valueKey, 0.0, nullptr);

    if (version <= 4)
    {
        const float loud = paramValue(tree, "loudness");
        const float post = paramValue(tree, "postClipGain");
        ensureParam(tree, "loudness", 0.0)
            .setProperty(valueKey, (double)juce::jlimit(-6.0f, 24.0f, loud + post), nullptr);
        ensureParam(tree, "postClipGain", 0.0).setProperty(valueKey, 0.0, nullptr);
    }
}
} // namespace

void MirelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty(versionKey, currentStateVersion, nullptr);
    state.setProperty(matchTrimKey, (double)loudnessMatch.getTrimDb(), nullptr);
    state.setProperty(matchActiveKey, loudnessMatch.isOn(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void MirelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    // Checks the size, the magic number and the length field, then parses.
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(parameters.state.getType().toString()))
        return;

    const auto stored = juce::ValueTree::fromXml(*xml);
    if (!stored.isValid())
        return;

    // The root is accepted in any case but kept under its own spelling, which later saves write.
    juce::ValueTree tree(parameters.state.getType());
    tree.copyPropertiesAndChildrenFrom(stored, nullptr);

    dropValuesThatAreNotNumbers(tree);
    migrate(tree);
    parameters.replaceState(tree);

    const auto& current = parameters.state;
    loudnessMatch.requestRestore((bool)current.getProperty(matchActiveKey, false),
                                 (float)current.getProperty(matchTrimKey, 0.0));
}
