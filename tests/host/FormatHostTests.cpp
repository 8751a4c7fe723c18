#include "HostedBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
class FormatHost : public testing::TestWithParam<Bundle>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;

    std::unique_ptr<juce::AudioPluginInstance> loadOrFail()
    {
        juce::String error;
        auto instance = loadBundle(GetParam(), error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    /** Runs a couple of silent blocks. Some formats (LV2) report parameter values back
        to the host only from the audio callback, e.g. after a state restore. */
    static void runBlocks(juce::AudioPluginInstance& instance)
    {
        instance.setPlayConfigDetails(2, 2, 48000.0, 512);
        instance.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> silence(2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 2; ++i)
        {
            silence.clear();
            instance.processBlock(silence, midi);
        }
        instance.releaseResources();
    }
};

TEST_P(FormatHost, LoadsWithItsNameAndStereoBuses)
{
    auto instance = loadOrFail();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Mirel Nolt");
    EXPECT_EQ(instance->getPluginDescription().name, "Mirel Nolt");
    EXPECT_EQ(instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(instance->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE(instance->acceptsMidi());
}

/** The twelve parameters in the plug-in's order: ID and display name. */
const std::vector<std::pair<juce::String, juce::String>> parameterTable{
    {"loudness", "Loud"},
    {"postClipGain", "Legacy Limiter Drive"},
    {"softCore", "Legacy Core Lift"},
    {"ceiling", "Ceiling"},
    {"smile", "Warmth"},
    {"space", "Wide"},
    {"compression", "Dense"},
    {"punch", "Glue"},
    {"ceilingMode", "Ceiling Mode"},
    {"outputMode", "Output"},
    {"focus", "Focus"},
    {"clarity", "Clarity"}};

TEST_P(FormatHost, ListsTheTwelveParametersInOrder)
{
    auto instance = loadOrFail();
    ASSERT_NE(instance, nullptr);

    auto table = parameterTable;
    // LV2 declares parameters as an unordered set of properties; JUCE's LV2 host lists
    // them sorted by their URIs, which end in the parameter IDs.
    if (juce::String(GetParam().format) == "LV2")
        std::sort(table.begin(), table.end());

    juce::StringArray expected, names;
    for (const auto& entry : table)
        expected.add(entry.second);
    for (auto* p : ownParameters(*instance))
        names.add(p->getName(100));
    EXPECT_EQ(names.joinIntoString(", "), expected.joinIntoString(", "));
}

TEST(Lv2Bundle, DeclaresTheParametersInTheirOrder)
{
    const auto ttl = juce::File(MIREL_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString();
    const auto writable =
        ttl.fromFirstOccurrenceOf("patch:writable", false, false).upToFirstOccurrenceOf(";", false, false);
    int previous = -1;
    for (const auto& entry : parameterTable)
    {
        const int at = writable.indexOf(":" + entry.first + " ");
        EXPECT_GT(at, previous) << entry.first;
        previous = at;
    }
}

TEST_P(FormatHost, ProcessesBlocksToFiniteOutput)
{
    auto instance = loadOrFail();
    ASSERT_NE(instance, nullptr);
    instance->setPlayConfigDetails(2, 2, 48000.0, 512);
    instance->prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    juce::Random random(1234);
    double energy = 0.0;
    float peak = 0.0f;
    bool finite = true;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const double t = (block * 512 + i) / 48000.0;
            const float x = 0.3f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t) +
                            0.1f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, 0.8f * x);
        }
        instance->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float y = buffer.getSample(ch, i);
                finite = finite && std::isfinite(y);
                peak = std::max(peak, std::abs(y));
                energy += (double)y * y;
            }
    }
    instance->releaseResources();

    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 2.0f) << "nothing catastrophic";
    EXPECT_GT(energy, 1.0) << "the programme comes through";
}

TEST_P(FormatHost, BypassedByTheHostTheSignalKeepsTheReportedLatency)
{
    // Through the format's own bypass (VST3's bypass parameter, LV2's enabled port): the
    // host compensates the reported latency either way, so a click must come out that much
    // later when bypassed too.
    auto instance = loadOrFail();
    ASSERT_NE(instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    if (bypass == nullptr)
        GTEST_SKIP() << "the format offers the host no bypass";
    // The host learns the latency from a run (LV2's latency port) or from the next
    // activation (VST3 reads it before activating), so it prepares twice.
    runBlocks(*instance);
    instance->prepareToPlay(48000.0, 512);
    const int latency = instance->getLatencySamples();
    ASSERT_GT(latency, 0);
    bypass->setValueNotifyingHost(1.0f);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample(0, 100, 0.5f);
            buffer.setSample(1, 100, -0.25f);
        }
        instance->processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
            out.push_back(buffer.getSample(0, i));
    }
    instance->releaseResources();

    const auto loudest =
        std::max_element(out.begin(), out.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(loudest - out.begin(), 100 + latency);
    EXPECT_FLOAT_EQ(*loudest, 0.5f);
}

TEST_P(FormatHost, StateSavedFromOneInstanceRestoresIdenticallyInAnother)
{
    auto first = loadOrFail();
    auto second = loadOrFail();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    const auto firstParams = ownParameters(*first);
    const auto secondParams = ownParameters(*second);
    ASSERT_EQ(firstParams.size(), secondParams.size());

    // Move every parameter away from its default, as automation would, to values that lie on
    // every parameter's step grid (so that nothing is snapped on the way): the two choices
    // to their second entry, the others to fifths of their range.
    std::vector<float> sent;
    for (int i = 0; i < firstParams.size(); ++i)
    {
        auto* p = firstParams[i];
        const auto name = p->getName(100);
        const float value =
            (name == "Ceiling Mode" || name == "Output") ? 1.0f : 0.2f * (float)(1 + (i + 1) % 4);
        sent.push_back(value);
        p->beginChangeGesture();
        p->setValueNotifyingHost(value);
        p->endChangeGesture();
    }
    // Some formats (LV2) hand host parameter changes to the plug-in only with the next block.
    runBlocks(*first);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    second->setStateInformation(state.getData(), (int)state.getSize());
    runBlocks(*second);

    for (int i = 0; i < secondParams.size(); ++i)
        EXPECT_NEAR(secondParams[i]->getValue(), sent[(size_t)i], 1e-5f) << secondParams[i]->getName(100);

    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again, state) << "the restored instance saves the same state";
}

/** Applies edit to the XML of the plug-in's own state (the binary envelope "VC2!", length,
    text) at the start of a block, keeping whatever follows it (VST3 appends the framework's
    private data). False when the block does not start with that envelope. */
bool rewriteOwnState(juce::MemoryBlock& block, const std::function<void(juce::XmlElement&)>& edit)
{
    if (block.getSize() < 9 || std::memcmp(block.getData(), "VC2!", 4) != 0)
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    if (xml == nullptr)
        return false;
    const auto length =
        (size_t)juce::ByteOrder::littleEndianInt(static_cast<const char*>(block.getData()) + 4);
    const auto ownSize = 8 + length + 1;
    if (ownSize > block.getSize())
        return false;

    edit(*xml);
    juce::MemoryBlock rewritten;
    juce::AudioProcessor::copyXmlToBinary(*xml, rewritten);
    rewritten.append(static_cast<const char*>(block.getData()) + ownSize, block.getSize() - ownSize);
    block = rewritten;
    return true;
}

/** Rewrites the plug-in's state inside a host's saved state of either format: VST3 keeps it
    in base64 as the IComponent element of an XML envelope, LV2 as a base64 string in the
    Turtle text of the saved state. */
bool rewriteHostState(const juce::String& format, juce::MemoryBlock& hostState,
                      const std::function<void(juce::XmlElement&)>& edit)
{
    if (format == "VST3")
    {
        auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
        auto* component = head != nullptr ? head->getChildByName("IComponent") : nullptr;
        juce::MemoryBlock own;
        if (component == nullptr || !own.fromBase64Encoding(component->getAllSubText()) ||
            !rewriteOwnState(own, edit))
            return false;
        component->deleteAllTextElements();
        component->addTextElement(own.toBase64Encoding());
        hostState.reset();
        juce::AudioProcessor::copyXmlToBinary(*head, hostState);
        return true;
    }

    // The framework's base64 ("<size>.<characters>") inside a string literal of the text.
    const auto text = hostState.toString();
    for (int open = text.indexOfChar('"'); open >= 0;)
    {
        const int close = text.indexOfChar(open + 1, '"');
        if (close < 0)
            break;
        const auto literal = text.substring(open + 1, close);
        juce::MemoryBlock own;
        if (literal.containsChar('.') && own.fromBase64Encoding(literal) && rewriteOwnState(own, edit))
        {
            const auto changed = text.replaceSection(open + 1, close - open - 1, own.toBase64Encoding());
            hostState.replaceAll(changed.toRawUTF8(), changed.getNumBytesAsUTF8());
            return true;
        }
        open = text.indexOfChar(close + 1, '"');
    }
    return false;
}

TEST_P(FormatHost, ADamagedSavedStateLeavesTheOutputFinite)
{
    // A saved state whose values a file corruption or a careless tool turned into text
    // that is not a finite number, restored through the host: the output must stay finite.
    auto instance = loadOrFail();
    ASSERT_NE(instance, nullptr);
    runBlocks(*instance);
    instance->getParameters()[0]->setValueNotifyingHost(0.6f); // LOUD driven: the limiter works
    runBlocks(*instance);
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);

    juce::StringArray fields;
    for (const auto& entry : parameterTable)
        fields.add(entry.first);
    fields.addArray({"matchTrimDb", "matchActive"});
    const char* const texts[] = {"nan", "-nan", "inf", "1e39", "", "0x10", "   "};

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (const auto& field : fields)
        for (const auto* text : texts)
        {
            SCOPED_TRACE((field + " = \"" + text + "\"").toStdString());
            auto damaged = saved;
            ASSERT_TRUE(rewriteHostState(GetParam().format, damaged,
                                         [&](juce::XmlElement& xml)
                                         {
                                             if (auto* param = xml.getChildByAttribute("id", field))
                                                 param->setAttribute("value", text);
                                             else
                                                 xml.setAttribute(field, text);
                                         }));
            instance->setStateInformation(damaged.getData(), (int)damaged.getSize());

            instance->setPlayConfigDetails(2, 2, 48000.0, 512);
            instance->prepareToPlay(48000.0, 512);
            int notFinite = 0;
            for (int block = 0; block < 12; ++block)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const double t = (block * 512 + i) / 48000.0;
                    const float x = 0.5f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t);
                    buffer.setSample(0, i, x);
                    buffer.setSample(1, i, -x);
                }
                instance->processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        notFinite += std::isfinite(buffer.getSample(ch, i)) ? 0 : 1;
            }
            instance->releaseResources();
            EXPECT_EQ(notFinite, 0);
            for (auto* p : ownParameters(*instance))
                EXPECT_TRUE(p->getValue() >= 0.0f && p->getValue() <= 1.0f) << p->getName(100);
        }
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, FormatHost,
                         testing::Values(Bundle{"VST3", MIREL_VST3_BUNDLE, MIREL_VST3_BUNDLE},
                                         Bundle{"LV2", MIREL_LV2_BUNDLE, MIREL_LV2_URI}),
                         [](const testing::TestParamInfo<Bundle>& info)
                         { return std::string(info.param.format); });
} // namespace
