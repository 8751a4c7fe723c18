/*
 * Checks the path from a command line to processor state, in two stages that are tested apart.
 * First a line of text is split into arguments and parsed into options, or refused with a one-line
 * reason. Then pairs of ID and value, the form that --set yields, are applied to a fresh processor
 * and read back. Tables hold accepted and refused inputs, and single tests cover what a row cannot
 * show: input order, defaults, all-or-nothing application and host notification.
 */
#include "cli/HostParameters.h"
#include "cli/RenderOptions.h"
#include "plugin/MirelAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Quote marks keep the spaces between them inside one token but stay in the text, so unquoted()
// strips them from the ends afterwards. An argument must therefore be quoted whole, as in
// "ceilingMode=Sample Peak".
juce::StringArray split(const char* line)
{
    juce::StringArray args;
    args.addTokens(line, " ", "\"");
    args.trim();
    // Two spaces in a row give an empty token, dropped here. This runs before the quotes come off,
    // so a quoted empty argument would survive as an empty string.
    args.removeEmptyStrings();
    for (auto& a : args)
        a = a.unquoted();
    return args;
}

struct ParseCase
{
    const char* args;
    const char* error; // nullptr when the line is good; else a part of the expected message
};

class ParseTable : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseTable, AcceptsOrRefusesWithAReason)
{
    const auto& c = GetParam();
    const auto parsed = RenderOptions::parse(split(c.args));
    if (c.error == nullptr)
        EXPECT_TRUE(parsed.ok()) << c.args << " -> " << parsed.error;
    else
    {
        // Stops on an accepted line, since the checks below mean nothing without an error text.
        ASSERT_FALSE(parsed.ok()) << c.args;
        EXPECT_TRUE(parsed.error.contains(c.error)) << parsed.error;
        EXPECT_FALSE(parsed.error.containsChar('\n')) << "one line";
    }
}

// Limits come in pairs: --rate takes 8000 and 384000 but not 7999 or 384001, and --target-lufs
// takes -60 and 0 but not -61 or 0.5. The value -1e1 is refused although it equals -10, so
// exponent notation must stay unsupported. A lone -- ends the options, which makes -odd.wav a
// path. The --save-preset extension is matched without regard to case (s.XML passes) and needs its
// dot (vstpreset alone fails).
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseTable,
    testing::Values(
        ParseCase{"in.wav out.wav", nullptr}, ParseCase{"--demo out.wav", nullptr},
        ParseCase{"in.wav out.wav --set loudness=6 --set ceiling=-1 --block 256", nullptr},
        ParseCase{"in.wav out.flac --format=flac24 --json --quiet --match --plot p.png", nullptr},
        ParseCase{"--help", nullptr}, ParseCase{"-- -odd.wav out.wav", nullptr},
        ParseCase{"", "missing IN and OUT"}, ParseCase{"in.wav", "missing OUT"},
        ParseCase{"a.wav b.wav c.wav", "too many"}, ParseCase{"--demo", "--demo needs OUT"},
        ParseCase{"--demo in.wav out.wav", "only OUT"}, ParseCase{"in.wav out.wav --fast", "unknown option"},
        ParseCase{"in.wav out.wav --block", "--block needs"},
        ParseCase{"in.wav out.wav --block 0", "--block"}, ParseCase{"in.wav out.wav --block -5", "--block"},
        ParseCase{"in.wav out.wav --block 12x", "--block"},
        ParseCase{"in.wav out.wav --block 99999999", "--block"},
        ParseCase{"in.wav out.wav --format mp3", "unknown format"},
        ParseCase{"in.wav out.wav --set", "--set needs"},
        ParseCase{"in.wav out.wav --set loudness", "ID=VALUE"},
        ParseCase{"in.wav out.wav --set =3", "parameter ID"},
        ParseCase{"in.wav out.wav --plot", "--plot needs"},
        ParseCase{"in.wav out.wav --json=1", "unknown option"},
        ParseCase{"in.wav out.wav --format wav16 --dither tpdf --rate 44100", nullptr},
        ParseCase{"in.wav out.flac --format flac16 --dither=shaped --target-lufs=-9", nullptr},
        ParseCase{"in.wav out.wav --rate 8000 --target-lufs 0", nullptr},
        ParseCase{"in.wav out.wav --rate 384000 --target-lufs -60", nullptr},
        ParseCase{"in.wav out.wav --rate 7999", "--rate needs"},
        ParseCase{"in.wav out.wav --rate 384001", "--rate needs"},
        ParseCase{"in.wav out.wav --rate 44.1k", "--rate needs"},
        ParseCase{"in.wav out.wav --rate", "--rate needs"},
        ParseCase{"in.wav out.wav --dither", "--dither needs"},
        ParseCase{"in.wav out.wav --dither rpdf", "unknown dither"},
        ParseCase{"in.wav out.wav --format wav32f --dither tpdf", "integer format"},
        ParseCase{"in.wav out.wav --target-lufs", "--target-lufs needs"},
        ParseCase{"in.wav out.wav --target-lufs loud", "--target-lufs needs"},
        ParseCase{"in.wav out.wav --target-lufs -1e1", "--target-lufs needs"},
        ParseCase{"in.wav out.wav --target-lufs 0.5", "--target-lufs needs"},
        ParseCase{"in.wav out.wav --target-lufs -61", "--target-lufs needs"},
        ParseCase{"in.wav out.wav --target-lufs -9 --set loudness=3", "leave out --set loudness"},
        ParseCase{"in.wav out.wav --target-lufs -9 --match", "--match"},
        ParseCase{"a.wav --out-dir d", nullptr},
        ParseCase{"a.wav b.flac c.aiff --out-dir=d --jobs 3 --album --target-lufs -14", nullptr},
        ParseCase{"--out-dir d", "at least one IN"}, ParseCase{"a.wav --out-dir", "--out-dir needs"},
        ParseCase{"a.wav --out-dir=", "--out-dir needs"}, ParseCase{"--demo --out-dir d", "--demo"},
        ParseCase{"a.wav b.wav --out-dir d --jobs 257", "--jobs needs"},
        ParseCase{"a.wav b.wav --out-dir d --jobs", "--jobs needs"},
        ParseCase{"a.wav b.wav --jobs 2", "--jobs needs --out-dir"},
        ParseCase{"a.wav b.wav --album --target-lufs -9", "--album needs --out-dir"},
        ParseCase{"in.wav out.wav --preset p.vstpreset --save-preset s.XML", nullptr},
        ParseCase{"--demo out.wav --preset=state --save-preset=s.vstpreset", nullptr},
        ParseCase{"in.wav out.wav --preset", "--preset needs"},
        ParseCase{"in.wav out.wav --save-preset", "--save-preset needs"},
        ParseCase{"in.wav out.wav --save-preset s.fxp", "a .vstpreset or an .xml"},
        ParseCase{"in.wav out.wav --save-preset vstpreset", "a .vstpreset or an .xml"},
        ParseCase{"a.wav b.wav --out-dir d --album", "--album needs --target-lufs"}));

TEST(RenderOptionsParse, ReadsEveryOption)
{
    // Mixes both spellings, --block=1024 and --format wav32f. The quoted setting reaches parse as
    // the single argument ceilingMode=Sample Peak and is cut at the equals sign.
    const auto parsed =
        RenderOptions::parse(split("in.aiff out.wav --set loudness=6 --set \"ceilingMode=Sample Peak\" "
                                   "--block=1024 --format wav32f --json "
                                   "--quiet --match --plot curve.png"));
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const auto& o = parsed.options;
    EXPECT_EQ(o.inputPath, "in.aiff");
    EXPECT_EQ(o.outputPath, "out.wav");
    // Guards the indexing below, which would read past the end if a setting were lost.
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[0].id, "loudness");
    EXPECT_EQ(o.settings[0].value, "6");
    EXPECT_EQ(o.settings[1].id, "ceilingMode");
    EXPECT_EQ(o.settings[1].value, "Sample Peak");
    EXPECT_EQ(o.blockSize, 1024);
    EXPECT_EQ(o.format, RenderOptions::Format::wav32f);
    EXPECT_TRUE(o.json && o.quiet && o.match && !o.demo);
    EXPECT_EQ(o.plotPath, "curve.png");
}

TEST(RenderOptionsParse, ABatchKeepsItsInputsInOrder)
{
    // Inputs are scattered among the options, and the last one follows -- because its name starts
    // with a dash. The 2 after --jobs must be taken as its value, not as an input.
    const auto parsed = RenderOptions::parse(split("--out-dir masters b.wav --jobs 2 a.flac -- -c.aiff"));
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const auto& o = parsed.options;
    EXPECT_TRUE(o.isBatch());
    EXPECT_EQ(o.inputPaths, juce::StringArray({"b.wav", "a.flac", "-c.aiff"}));
    EXPECT_EQ(o.outDir, "masters");
    EXPECT_EQ(o.jobs, 2);
    EXPECT_FALSE(o.album);
    EXPECT_EQ(RenderOptions::parse(split("a.wav --out-dir m")).options.jobs, 0) << "0: one job per core";
}

TEST(RenderOptionsParse, DefaultsAndFormatFromTheOutputName)
{
    const auto wav = RenderOptions::parse(split("in.wav out.wav")).options;
    EXPECT_EQ(wav.blockSize, 512);
    EXPECT_EQ(wav.format, RenderOptions::Format::wav24);
    EXPECT_FALSE(wav.json || wav.quiet || wav.match);

    // The extension picks the format without regard to case.
    EXPECT_EQ(RenderOptions::parse(split("in.wav out.FLAC")).options.format, RenderOptions::Format::flac24);
    // An explicit --format wins over the extension when the two disagree.
    EXPECT_EQ(RenderOptions::parse(split("in.wav out.flac --format wav24")).options.format,
              RenderOptions::Format::wav24);
}

//==============================================================================
struct SettingCase
{
    const char* id;
    const char* value;
    const char* error;   // nullptr: accepted
    float expectedValue; // real units (choice index) after setting
};

class SettingTable : public testing::TestWithParam<SettingCase>
{
protected:
    // Built before the test body runs and destroyed after it, so JUCE stays initialised for the
    // whole life of the processor made there.
    juce::ScopedJuceInitialiser_GUI juceInit;
};

TEST_P(SettingTable, SetsThroughTheHostInterfaceOrRefuses)
{
    const auto& c = GetParam();
    MirelAudioProcessor processor;
    const auto before = HostParameters::current(processor);
    const auto error = HostParameters::apply(processor, {{c.id, c.value}});
    if (c.error == nullptr)
    {
        EXPECT_TRUE(error.isEmpty()) << error;
        // The raw value is in real units, after snapping to the parameter's step: 3.14 is stored
        // as 3.1. The lookup stays in this branch because it returns null for an unknown ID, which
        // refused rows may hold.
        EXPECT_NEAR(processor.parameters.getRawParameterValue(c.id)->load(), c.expectedValue, 1e-4f);
    }
    else
    {
        EXPECT_TRUE(error.contains(c.error)) << error;
        // Nothing changed.
        const auto after = HostParameters::current(processor);
        // Compares without a tolerance, since an untouched value cannot have drifted.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(before[i].value, after[i].value) << before[i].id;
    }
}

// The range is tested on the number as typed: -6.01 is refused, though snapping to tenths first
// would have turned it into the valid -6.0. A choice can be given by its text, whatever the case,
// or by its index, and 0.5 is refused instead of being rounded to a neighbour. IDs are
// case-sensitive, so Loudness is unknown. Refused rows leave expectedValue at 0, which nothing
// reads.
INSTANTIATE_TEST_SUITE_P(
    Parameters, SettingTable,
    testing::Values(
        SettingCase{"loudness", "6", nullptr, 6.0f}, SettingCase{"loudness", "-6", nullptr, -6.0f},
        SettingCase{"loudness", "24", nullptr, 24.0f}, SettingCase{"loudness", "3.14", nullptr, 3.1f},
        SettingCase{"ceiling", "-1", nullptr, -1.0f}, SettingCase{"ceiling", "-0.333", nullptr, -0.33f},
        SettingCase{"space", "0", nullptr, 0.0f}, SettingCase{"postClipGain", "9", nullptr, 9.0f},
        SettingCase{"ceilingMode", "Sample Peak", nullptr, 1.0f},
        SettingCase{"ceilingMode", "sample peak", nullptr, 1.0f},
        SettingCase{"ceilingMode", "1", nullptr, 1.0f},
        SettingCase{"outputMode", "Pre-master", nullptr, 1.0f}, SettingCase{"outputMode", "0", nullptr, 0.0f},
        SettingCase{"loudness", "25", "out of range", 0}, SettingCase{"loudness", "-6.01", "out of range", 0},
        SettingCase{"ceiling", "0.5", "out of range", 0}, SettingCase{"loudness", "loud", "not a number", 0},
        SettingCase{"loudness", "6dB", "not a number", 0}, SettingCase{"loudness", "", "not a number", 0},
        SettingCase{"loudness", "nan", "not a number", 0}, SettingCase{"loudness", "inf", "not a number", 0},
        SettingCase{"loudness", "0x10", "not a number", 0},
        SettingCase{"ceilingMode", "2", "out of range", 0},
        SettingCase{"ceilingMode", "0.5", "not a whole index", 0},
        SettingCase{"ceilingMode", "Loud", "bad value", 0},
        SettingCase{"volume", "3", "unknown parameter", 0},
        SettingCase{"Loudness", "3", "unknown parameter", 0}));

TEST(HostParametersApply, ABadSettingLeavesTheGoodOnesBeforeItUnapplied)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    MirelAudioProcessor processor;
    // The valid setting comes first, so applying in one pass would already have changed loudness
    // when ceiling fails. Loudness staying at its default of 0 shows that the list is checked
    // before anything is written.
    const auto error = HostParameters::apply(processor, {{"loudness", "6"}, {"ceiling", "3"}});
    EXPECT_TRUE(error.contains("ceiling"));
    EXPECT_EQ(processor.parameters.getRawParameterValue("loudness")->load(), 0.0f);
}

TEST(HostParametersApply, NotifiesTheHostLikeAnAutomationWrite)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    MirelAudioProcessor processor;
    struct Listener : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;
    // The processor keeps a plain pointer to the listener, which goes out of scope first, hence
    // the removal below.
    processor.addListener(&listener);
    EXPECT_TRUE(HostParameters::apply(processor, {{"punch", "80"}, {"focus", "10"}}).isEmpty());
    processor.removeListener(&listener);
    // One notification for each of the two settings. The count is read right after apply returns,
    // so they have to arrive during the call.
    EXPECT_EQ(listener.changes, 2);
}

TEST(HostParametersCurrent, ListsAllTwelveInHostOrderWithChoiceTexts)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    MirelAudioProcessor processor;
    const auto values = HostParameters::current(processor);
    // Stops on a wrong count, because the lines below index up to 9. Moving a parameter in the
    // host order breaks these checks.
    ASSERT_EQ(values.size(), 12u);
    EXPECT_EQ(values[0].id, "loudness");
    EXPECT_EQ(values[3].id, "ceiling");
    EXPECT_FLOAT_EQ(values[3].value, -0.3f);
    EXPECT_EQ(values[8].choiceText, "True Peak");
    EXPECT_EQ(values[9].choiceText, "Client");
    EXPECT_TRUE(values[0].choiceText.isEmpty());
}
} // namespace
