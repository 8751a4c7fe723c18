/*
 * Checks what the processor writes as its saved state and what it accepts back, from intact blobs
 * through older versions to damaged or random bytes. Helpers build the XML text,
 * savedStateEnvelope wraps it in the binary form, and restore feeds it in the way a host would.
 * Parameter values can be compared as soon as a restore returns. The loudness match settings are
 * only handed over: they show after the next processed block, or after a preparation, so a test
 * that reads them must render or prepare first.
 */
#include "plugin/ParameterLayout.h"
#include "support/SavedStateEnvelope.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using proctest::getParam;
using proctest::setParam;

namespace
{
juce::MemoryBlock save(MirelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void restore(MirelAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int)block.getSize());
}

// Values come in the order of mirel::params::all, so two results can be compared element by
// element, whichever instances they came from.
std::vector<float> allValues(MirelAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* id : mirel::params::all)
        v.push_back(getParam(p, id));
    return v;
}

// A version of 0 or less leaves the version attribute out. The text in extra is pasted straight
// after the preceding characters, so it must begin with its own space, and children go in
// unescaped.
juce::String paramsXml(int version, const juce::String& children, const juce::String& extra = {})
{
    const juce::String versionAttr =
        version > 0 ? " mirelLiteStateVersion=\"" + juce::String(version) + "\"" : "";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MIREL_LITE_PARAMS" + versionAttr + extra + ">" +
           children + "</MIREL_LITE_PARAMS>";
}

juce::String param(const char* id, double value)
{
    return "<PARAM id=\"" + juce::String(id) + "\" value=\"" + juce::String(value) + "\"/>";
}
} // namespace

//==============================================================================
TEST(SavedState, BlobIsTheBinaryEnvelopeAroundOneLineOfXml)
{
    MirelAudioProcessor p;
    setParam(p, "loudness", 4.5f);
    const auto block = save(p);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // Nine bytes are the least an envelope can hold: four of magic, four of length and one closing
    // zero. Stopping here keeps the reads below in bounds and the unsigned subtraction of 9 from
    // wrapping.
    ASSERT_GE(block.getSize(), 9u);

    EXPECT_EQ(0, std::memcmp(bytes, "VC2!", 4));
    // The length is put together byte by byte, lowest first, so the check does not depend on the
    // byte order of the machine running it.
    const uint32_t length = (uint32_t)bytes[4] | ((uint32_t)bytes[5] << 8) | ((uint32_t)bytes[6] << 16) |
                            ((uint32_t)bytes[7] << 24);
    // The stored length counts the text alone, neither the 8 header bytes nor the closing zero: a
    // block of 109 bytes must say 100.
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), (int)length);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MIREL_LITE_PARAMS "));
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_FALSE(text.containsChar('\r'));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), juce::String("MIREL_LITE_PARAMS"));
    // Attributes are read by position below, so their order is part of the format under test, not
    // just their presence.
    ASSERT_GE(xml->getNumAttributes(), 3);
    EXPECT_EQ(xml->getAttributeName(0), juce::String("mirelLiteStateVersion"));
    EXPECT_EQ(xml->getAttributeName(1), juce::String("matchTrimDb"));
    EXPECT_EQ(xml->getAttributeName(2), juce::String("matchActive"));
    EXPECT_EQ(xml->getIntAttribute("mirelLiteStateVersion"), 7);
    EXPECT_EQ(xml->getStringAttribute("matchActive"), juce::String("0"));

    int children = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), juce::String("PARAM"));
        ++children;
    }
    EXPECT_EQ(children, 12);
    auto* loud = xml->getChildByAttribute("id", "loudness");
    ASSERT_NE(loud, nullptr);
    // 4.5 has an exact binary form, so exact comparison holds after the trip from float to text
    // and back to double.
    EXPECT_DOUBLE_EQ(loud->getDoubleAttribute("value"), 4.5);
}

TEST(SavedState, FreshInstanceRoundTripsIntoASecondOne)
{
    MirelAudioProcessor a;
    // Twelve changes, as many as the PARAM children counted in the envelope test.
    const std::pair<const char*, float> changes[] = {
        {"loudness", 7.3f},  {"ceiling", -1.25f}, {"smile", 40.0f},       {"space", 12.5f},
        {"compression", 80}, {"punch", 20.0f},    {"ceilingMode", 1.0f},  {"outputMode", 1.0f},
        {"focus", 0.0f},     {"clarity", 99.9f},  {"postClipGain", 2.0f}, {"softCore", 33.0f}};
    for (const auto& [id, v] : changes)
        setParam(a, id, v);

    // b runs with MATCH on; a's state (MATCH off, no trim) switches it off at the next block.
    MirelAudioProcessor b;
    b.prepareToPlay(48000.0, 256);
    b.postMatchSwitch(true);
    // This silent block makes b take the posted switch, so that MATCH is really on before the
    // restore has to turn it off.
    proctest::render(b, 256, 256, [](int, int) { return 0.0f; });
    restore(b, save(a));
    // Compared before any further block: parameters must be in place once the restore returns,
    // while the match checks need the render that follows. The comparison is exact, so the text
    // form may not lose any float precision.
    EXPECT_EQ(allValues(a), allValues(b));
    proctest::render(b, 256, 256, [](int, int) { return 0.0f; });
    EXPECT_FALSE(b.getLoudnessMatch().isOn());
    EXPECT_EQ(b.getLoudnessMatch().getState(), LoudnessMatch::State::off);
    EXPECT_EQ(b.getLoudnessMatch().getTrimDb(), 0.0f);

    // Untouched defaults have to survive as well, not only values that were set.
    MirelAudioProcessor fresh, copy;
    restore(copy, save(fresh));
    EXPECT_EQ(allValues(fresh), allValues(copy));
}

// The blobs that are derived from good carry loudness 12 while each instance is set to 3, so a
// blob that was wrongly accepted would show up as a changed value.
TEST(SavedState, BadDataChangesNothing)
{
    const auto good = paramsXml(7, param("loudness", 12.0));
    juce::MemoryBlock wrongMagic = testsignals::savedStateEnvelope(good);
    static_cast<uint8_t*>(wrongMagic.getData())[0] ^= 0xff;
    juce::MemoryBlock zeroLength = testsignals::savedStateEnvelope(good);
    // Bytes 4 to 7 hold the length. The text behind them stays intact, so only the length can
    // cause the refusal.
    std::memset(static_cast<uint8_t*>(zeroLength.getData()) + 4, 0, 4);
    juce::MemoryBlock negativeLength = testsignals::savedStateEnvelope(good);
    // Four 0xff bytes read as a signed 32-bit number give -1.
    std::memset(static_cast<uint8_t*>(negativeLength.getData()) + 4, 0xff, 4);
    juce::MemoryBlock eightBytes = testsignals::savedStateEnvelope(good);
    // Just the header is left, one byte short of the smallest envelope.
    eightBytes.setSize(8);
    juce::MemoryBlock truncated = testsignals::savedStateEnvelope(good);
    // 30 bytes leave 22 for the text, while the length field still states the full size of the
    // original.
    truncated.setSize(30);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        {"eight bytes", eightBytes},
        {"wrong magic", wrongMagic},
        {"zero length", zeroLength},
        {"negative length", negativeLength},
        {"length beyond the data", truncated},
        {"not xml", testsignals::savedStateEnvelope("this is { not xml")},
        {"other root", testsignals::savedStateEnvelope("<?xml version=\"1.0\"?> <OTHER_STATE>" +
                                                       param("loudness", 12.0) + "</OTHER_STATE>")},
        {"empty text", testsignals::savedStateEnvelope("")},
    };

    // MATCH stays on: a restore that was refused posts nothing for the next block to take.
    const auto matchStaysOn = [](MirelAudioProcessor& p)
    {
        // The posted switch takes effect in a block, so isOn() is only meaningful after this
        // render. Silence is used because the state is expected to still be waiting afterwards.
        proctest::render(p, 256, 256, [](int, int) { return 0.0f; });
        return p.getLoudnessMatch().isOn() &&
               p.getLoudnessMatch().getState() == LoudnessMatch::State::waiting;
    };
    for (const auto& [name, block] : cases)
    {
        // Each case gets its own instance, so a blob that did change something cannot affect the
        // next case.
        MirelAudioProcessor p;
        setParam(p, "loudness", 3.0f);
        p.prepareToPlay(48000.0, 256);
        p.postMatchSwitch(true);
        const auto before = allValues(p);
        restore(p, block);
        EXPECT_EQ(allValues(p), before) << name;
        EXPECT_TRUE(matchStaysOn(p)) << name;
    }

    MirelAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    p.postMatchSwitch(true);
    // The size claims 100 bytes, so the refusal must come from the null pointer and not from a
    // length check.
    p.setStateInformation(nullptr, 100);
    EXPECT_TRUE(matchStaysOn(p));
}

TEST(SavedState, RootTypeIsComparedWithoutCaseAndSavedInItsOwnSpelling)
{
    MirelAudioProcessor p;
    restore(p, testsignals::savedStateEnvelope(
                   "<?xml version=\"1.0\"?> <mirel_lite_params mirelLiteStateVersion=\"7\" "
                   "matchTrimDb=\"-4.5\" matchActive=\"1\">" +
                   param("loudness", 12.0) + param("space", 64.0) + "</mirel_lite_params>"));
    EXPECT_FLOAT_EQ(getParam(p, "loudness"), 12.0f);
    // Preparation takes the restored match settings. Without it the save below would still write
    // the earlier trim and switch instead of -4.5 and 1.
    p.prepareToPlay(48000.0, 256);

    const auto block = save(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), juce::String("MIREL_LITE_PARAMS"));
    EXPECT_DOUBLE_EQ(xml->getChildByAttribute("id", "loudness")->getDoubleAttribute("value"), 12.0);
    EXPECT_DOUBLE_EQ(xml->getChildByAttribute("id", "space")->getDoubleAttribute("value"), 64.0);
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("matchTrimDb"), -4.5);
    EXPECT_EQ(xml->getStringAttribute("matchActive"), juce::String("1"));

    MirelAudioProcessor again;
    restore(again, block);
    EXPECT_EQ(allValues(again), allValues(p));
}

TEST(SavedState, OlderVersionsAreCompletedAndFolded)
{
    struct Case
    {
        const char* name;
        juce::String xml;
        std::vector<std::pair<const char*, float>> expected;
    };
    // Up to version 4, postClipGain is added to loudness and then set to 0: 20 + 8 = 28 is held at
    // 24, and -5 - 3 = -8 is held at -6. With no loudness stored the sum starts from 0, so 0 + 5
    // gives 5. Before version 7 a stored smile is dropped to 0; version 7 keeps its 40.
    const Case cases[] = {
        {"v7 without space restores space 0, not its default",
         paramsXml(7, param("loudness", 2.0) + param("smile", 40.0)),
         {{"space", 0.0f},
          {"compression", 0.0f},
          {"focus", 0.0f},
          {"punch", 50.0f},
          {"clarity", 50.0f},
          {"smile", 40.0f}}},
        {"v6 zeroes warmth", paramsXml(6, param("smile", 40.0)), {{"smile", 0.0f}}},
        {"v3 folds the legacy drive, clamped high",
         paramsXml(3, param("loudness", 20.0) + param("postClipGain", 8.0)),
         {{"loudness", 24.0f}, {"postClipGain", 0.0f}}},
        {"v3 folds the legacy drive, clamped low",
         paramsXml(3, param("loudness", -5.0) + param("postClipGain", -3.0)),
         {{"loudness", -6.0f}, {"postClipGain", 0.0f}}},
        {"v4 folds a missing loudness as 0",
         paramsXml(4, param("postClipGain", 5.0)),
         {{"loudness", 5.0f}, {"postClipGain", 0.0f}}},
        {"no version counts as version 1",
         paramsXml(0, param("loudness", 3.0) + param("postClipGain", 2.0) + param("smile", 30.0)),
         {{"loudness", 5.0f}, {"postClipGain", 0.0f}, {"smile", 0.0f}}},
        {"a non-numeric version counts as old",
         "<?xml version=\"1.0\"?> <MIREL_LITE_PARAMS mirelLiteStateVersion=\"seven\">" +
             param("smile", 30.0) + "</MIREL_LITE_PARAMS>",
         {{"smile", 0.0f}}},
    };

    for (const auto& c : cases)
    {
        MirelAudioProcessor p;
        // A value unlike the expected 0 is set first, so a restore that merely left space alone
        // would fail the first case.
        setParam(p, "space", 77.0f);
        restore(p, testsignals::savedStateEnvelope(c.xml));
        for (const auto& [id, value] : c.expected)
            EXPECT_FLOAT_EQ(getParam(p, id), value) << c.name << ": " << id;
    }
}

TEST(SavedState, MatchSettingsAreHandedOverAndLimitedWhenTaken)
{
    MirelAudioProcessor p;
    restore(p, testsignals::savedStateEnvelope(
                   paramsXml(7, param("loudness", 0.0), " matchTrimDb=\"-75\" matchActive=\"1\"")));
    // Until a block takes it, a save still writes the match values from before.
    EXPECT_FALSE(p.getLoudnessMatch().isOn());
    {
        const auto before = save(p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(before.getData(), (int)before.getSize());
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("matchActive"), juce::String("0"));
        EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("matchTrimDb"), 0.0);
    }

    // Preparation before the first block applies it, limited.
    p.prepareToPlay(48000.0, 512);
    EXPECT_FLOAT_EQ(p.getLoudnessMatch().getTrimDb(), -60.0f);
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::waiting);
    EXPECT_TRUE(p.getLoudnessMatch().isOn());

    // Restored while running: the next block takes it.
    MirelAudioProcessor q;
    // Prepared before the restore, unlike p above, so here it is the block that must take the
    // settings and not the preparation.
    q.prepareToPlay(48000.0, 512);
    restore(q, testsignals::savedStateEnvelope(
                   paramsXml(7, param("loudness", 0.0), " matchTrimDb=\"-75\" matchActive=\"1\"")));
    proctest::render(q, 512, 512, [](int, int) { return 0.0f; });
    EXPECT_FLOAT_EQ(q.getLoudnessMatch().getTrimDb(), -60.0f);
    EXPECT_TRUE(q.getLoudnessMatch().isOn());

    const auto block = save(q);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    // The save carries the limited trim, so the stored -75 does not live on in later states.
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("matchTrimDb"), -60.0);
    EXPECT_EQ(xml->getStringAttribute("matchActive"), juce::String("1"));
}

TEST(SavedState, NonNumericTrimIsTakenAsNone)
{
    MirelAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    restore(p, testsignals::savedStateEnvelope(
                   paramsXml(7, param("loudness", 0.0), " matchTrimDb=\"nan\" matchActive=\"1\"")));
    // The first render takes the restored settings. The second one below shows that nothing
    // non-finite stayed behind in the processing state.
    proctest::render(p, 256, 256, [](int, int) { return 0.25f; });
    EXPECT_TRUE(std::isfinite(p.getLoudnessMatch().getTrimDb()));
    const auto out = proctest::render(p, 256, 256, [](int, int) { return 0.25f; });
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
}

namespace
{
/** Stored texts of a value: what each must restore as. */
struct StoredText
{
    const char* text;
    enum
    {
        absent, // not a finite number: the default, as when no value is stored
        lowest, // a number below the range
        highest // a number above it
    } reads;
};

// 1e400 overflows even a double and so counts as not finite. 1e39 fits a double but not a float,
// whose limit is about 3.4e38, so it must be limited to the range before it is narrowed, or it
// would turn into infinity. Texts such as "12 dB" start with a number but are not one as a whole,
// and must not be read as 12. Spaces around a number are accepted.
const StoredText storedTexts[] = {
    {"nan", StoredText::absent},     {"-nan", StoredText::absent},  {"NaN", StoredText::absent},
    {"inf", StoredText::absent},     {"-inf", StoredText::absent},  {"1e400", StoredText::absent},
    {"", StoredText::absent},        {"   ", StoredText::absent},   {"0x10", StoredText::absent},
    {"12 dB", StoredText::absent},   {"1e39", StoredText::highest}, {"-1e39", StoredText::lowest},
    {" 1e39 ", StoredText::highest},
};

// Unlike param, this passes the text through as written, so entries such as "nan" or blanks reach
// the parser unchanged. Nothing is escaped, so the text must hold no quotes or markup.
juce::String textParam(const char* id, const char* text)
{
    return "<PARAM id=\"" + juce::String(id) + "\" value=\"" + juce::String(text) + "\"/>";
}

/** Renders half a second of a loud two-tone programme and counts samples that are not finite. */
int nonFiniteSamples(MirelAudioProcessor& p)
{
    const auto out =
        proctest::render(p, 24000, 512,
                         [](int ch, int i)
                         {
                             // Time is counted at a fixed 48 kHz, so callers prepare the processor
                             // at that rate; 24000 samples are then half a second.
                             const double t = i / 48000.0;
                             // The two tones add up to a peak of at most 0.8, and the upper one
                             // differs between the channels so that left and right are not the
                             // same signal.
                             return (float)(0.5 * std::sin(2.0 * 3.14159265 * 110.0 * t) +
                                            0.3 * std::sin(2.0 * 3.14159265 * (ch ? 2300 : 1900) * t));
                         });
    int bad = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            bad += std::isfinite(out.getSample(ch, i)) ? 0 : 1;
    return bad;
}
} // namespace

TEST(SavedState, StoredTextThatIsNotAFiniteNumberCountsAsAbsent)
{
    // This instance is never restored into; it only supplies each parameter's range and default.
    MirelAudioProcessor layout;
    for (auto* id : mirel::params::all)
    {
        auto* parameter = layout.parameters.getParameter(id);
        ASSERT_NE(parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        // The parameter reports its default in the normalised 0 to 1 form, while getParam is
        // compared with range ends in real units, so it is converted first.
        const float defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());

        for (const auto& stored : storedTexts)
        {
            SCOPED_TRACE(juce::String(id) + " = \"" + stored.text + "\"");
            MirelAudioProcessor p;
            p.prepareToPlay(48000.0, 512);
            restore(p, testsignals::savedStateEnvelope(paramsXml(7, textParam(id, stored.text))));

            const float expected = stored.reads == StoredText::absent   ? defaultValue
                                   : stored.reads == StoredText::lowest ? range.start
                                                                        : range.end;
            EXPECT_EQ(getParam(p, id), expected);
            // A correct reported value is not enough: the sound is rendered too, in case a bad
            // number got into the processing by another way.
            EXPECT_EQ(nonFiniteSamples(p), 0);
        }
    }
}

TEST(SavedState, StoredMatchTextThatIsNotAFiniteNumberKeepsTheOutputFinite)
{
    for (const char* field : {"matchTrimDb", "matchActive"})
        for (const auto& stored : storedTexts)
        {
            SCOPED_TRACE(juce::String(field) + " = \"" + stored.text + "\"");
            // The other attribute gets a usable value, so a bad trim is tried with the match on,
            // and a bad switch is tried with a trim of -3 dB.
            const juce::String other =
                juce::String(field) == "matchTrimDb" ? " matchActive=\"1\"" : " matchTrimDb=\"-3\"";
            MirelAudioProcessor p;
            p.prepareToPlay(48000.0, 512);
            restore(p, testsignals::savedStateEnvelope(
                           paramsXml(7, param("loudness", 6.0),
                                     " " + juce::String(field) + "=\"" + stored.text + "\"" + other)));
            // This has to run before the trim is read, because the restored settings are only
            // taken by a block.
            EXPECT_EQ(nonFiniteSamples(p), 0);
            const float trim = p.getLoudnessMatch().getTrimDb();
            // The limits hold for finite but huge texts as well: -1e39 may not go below -60, nor
            // 1e39 above 12.
            EXPECT_TRUE(std::isfinite(trim) && trim >= -60.0f && trim <= 12.0f) << trim;
        }
}

// Both directions are tried: a state from an instance with listening off must not clear the flag
// in b, and one from an instance with it on must not set it in plain.
TEST(SavedState, DeltaListenIsNeitherSavedNorRestored)
{
    MirelAudioProcessor a, b;
    a.deltaListen.store(true);
    b.deltaListen.store(true);
    MirelAudioProcessor plain;
    restore(b, save(plain));
    EXPECT_TRUE(b.deltaListen.load());
    restore(plain, save(a));
    EXPECT_FALSE(plain.deltaListen.load());
}

// Bounded random mutation of valid and invalid blobs: a restore may accept or ignore
// the data, but must never crash, and parameters always stay inside their ranges.
TEST(SavedState, SurvivesRandomlyMutatedBlobs)
{
    MirelAudioProcessor source;
    setParam(source, "loudness", 5.0f);
    const auto seedBlob = save(source);
    // The seeds start the mutations on different paths: a current save, a version 3 state whose
    // drive is folded into loudness, and match attributes with an enormous trim and a switch that
    // is not a number.
    const juce::MemoryBlock seeds[] = {
        seedBlob,
        testsignals::savedStateEnvelope(paramsXml(3, param("loudness", 20.0) + param("postClipGain", 8.0))),
        testsignals::savedStateEnvelope(
            paramsXml(7, param("loudness", 1.0), " matchTrimDb=\"1e30\" matchActive=\"yes\""))};

    // The fixed seed makes each run produce the same edits, so the iteration number in a failure
    // message can be reproduced.
    std::mt19937 rng(1234);
    // One instance takes all the blobs in turn, so each restore starts from whatever the earlier
    // ones left. To repeat a failure, run the iterations before it too.
    MirelAudioProcessor target;
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        // A fresh copy each time, so edits do not pile up in the seeds.
        juce::MemoryBlock blob = seeds[(size_t)iteration % 3];
        auto* bytes = static_cast<uint8_t*>(blob.getData());
        const int edits = 1 + (int)(rng() % 8);
        for (int e = 0; e < edits; ++e)
        {
            // The modulo needs a size above zero, which holds because the shortening below keeps
            // at least one byte.
            const size_t at = rng() % blob.getSize();
            switch (rng() % 4)
            {
            case 0:
                bytes[at] = (uint8_t)rng();
                break;
            case 1:
                bytes[at] ^= (uint8_t)(1u << (rng() % 8));
                break;
            case 2:
                // Cuts the blob off at the chosen position, but never to nothing. Resizing may
                // move the storage, so the pointer is fetched again before the next edit.
                blob.setSize(std::max<size_t>(1, at));
                bytes = static_cast<uint8_t*>(blob.getData());
                break;
            default:
                // Picks one of eight characters that matter to XML, so damage hits the structure
                // of the text more often than random bytes would.
                bytes[at] = (uint8_t) "<>\"=/ &;"[rng() % 8];
                break;
            }
        }
        target.setStateInformation(blob.getData(), (int)blob.getSize());
        for (auto* param : target.getParameters())
        {
            // These are normalised values, so 0 to 1 covers the range of any parameter. A NaN
            // fails both comparisons and is caught as well.
            const float v = param->getValue();
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "iteration " << iteration;
        }
    }
    // No block was rendered in the loop, so this preparation is what applies the match settings
    // still pending from the restores. Only then do the trim limits below test them.
    target.prepareToPlay(48000.0, 128);
    EXPECT_TRUE(std::isfinite(target.getLoudnessMatch().getTrimDb()));
    EXPECT_LE(target.getLoudnessMatch().getTrimDb(), 12.0f);
    EXPECT_GE(target.getLoudnessMatch().getTrimDb(), -60.0f);
}
