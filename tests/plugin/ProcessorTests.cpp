#include "dsp/common/Decibels.h"
#include "plugin/ParameterLayout.h"
#include "support/TestSignals.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using proctest::getParam;
using proctest::setParam;

namespace
{
/** A processor on its clean path (every BUS amount at 0, SAMPLE PEAK) playing a quiet
    tone of a whole number of samples per period: below every knee the chain is the drive
    times an all-pass, so the tone's level in one-period windows is the drive. */
struct CleanPath
{
    static constexpr int period = 40;
    static constexpr float amplitude = 0.01f;

    MirelAudioProcessor p;
    int blockSize;
    int latency = 0;
    int played = 0;

    CleanPath(double rate, int block) : blockSize(block)
    {
        for (auto* id : {"smile", "space", "compression", "punch", "focus", "clarity"})
            setParam(p, id, 0.0f);
        setParam(p, "ceilingMode", 1.0f);
        p.prepareToPlay(rate, block);
        latency = p.getLatencySamples();
    }

    /** The first window of the tone's steady output: after the latency and the few periods
        the filters take to settle on a tone that starts abruptly. */
    size_t firstFullWindow() const { return (size_t)(latency / period + 5); }

    /** Plays frames of the tone (continuing where the last call ended) in blocks, and
        returns the tone's amplitude in each window of one period. */
    std::vector<float> windowLevels(int frames)
    {
        frames = (frames + period - 1) / period * period;
        const int from = played;
        const auto out = proctest::render(p, frames, blockSize,
                                          [from](int, int i)
                                          {
                                              const double phase =
                                                  2.0 * 3.14159265358979 * ((i + from) % period) / period;
                                              return amplitude * (float)std::sin(phase);
                                          });
        played += frames;
        std::vector<float> levels;
        for (int w = 0; w + period <= frames; w += period)
        {
            double sum = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = w; i < w + period; ++i)
                    sum += (double)out.getSample(ch, i) * out.getSample(ch, i);
            levels.push_back((float)std::sqrt(sum / period)); // two channels: the mean square times 2
        }
        return levels;
    }
};
} // namespace

//==============================================================================
TEST(ProcessorHost, AnswersTheHostsQuestions)
{
    MirelAudioProcessor p;
    EXPECT_EQ(p.getName(), juce::String("Mirel Nolt"));
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE(p.hasEditor());
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());

    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_TRUE(p.getProgramName(0).isEmpty());
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    p.changeProgramName(0, "renamed");
    EXPECT_TRUE(p.getProgramName(0).isEmpty());
}

TEST(ProcessorHost, HasOneStereoInputAndOutputBus)
{
    MirelAudioProcessor p;
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), juce::String("Input"));
    EXPECT_EQ(p.getBus(false, 0)->getName(), juce::String("Output"));
    EXPECT_EQ(p.getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(true, 0)->isEnabled());
    EXPECT_FALSE(p.canAddBus(true));
}

TEST(ProcessorHost, AcceptsOnlyStereoInAndOut)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::disabled(), Set::stereo(), false},
    };
    MirelAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

//==============================================================================
TEST(Parameters, TwelveInHostOrderWithTheirRangesAndDefaults)
{
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, step, defaultValue;
        bool automatable;
    };
    // Choice parameters are listed by their index range.
    const Row table[] = {
        {"loudness", "Loud", -6, 24, 0.1f, 0, true},
        {"postClipGain", "Legacy Limiter Drive", -3, 9, 0.1f, 0, false},
        {"softCore", "Legacy Core Lift", 0, 100, 0.1f, 0, false},
        {"ceiling", "Ceiling", -2, 0, 0.01f, -0.3f, true},
        {"smile", "Warmth", 0, 100, 0.1f, 0, true},
        {"space", "Wide", 0, 100, 0.1f, 30, true},
        {"compression", "Dense", 0, 100, 0.1f, 50, true},
        {"punch", "Glue", 0, 100, 0.1f, 50, true},
        {"ceilingMode", "Ceiling Mode", 0, 1, 1, 0, true},
        {"outputMode", "Output", 0, 1, 1, 0, true},
        {"focus", "Focus", 0, 100, 0.1f, 50, true},
        {"clarity", "Clarity", 0, 100, 0.1f, 50, true},
    };

    MirelAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const auto& row = table[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(param, nullptr);
        SCOPED_TRACE(row.id);
        EXPECT_EQ(param->getParameterID(), juce::String(row.id));
        EXPECT_EQ(param->getName(100), juce::String(row.name));
        EXPECT_EQ(param->isAutomatable(), row.automatable);
        EXPECT_FLOAT_EQ(param->getNormalisableRange().start, row.start);
        EXPECT_FLOAT_EQ(param->getNormalisableRange().end, row.end);
        EXPECT_FLOAT_EQ(param->getNormalisableRange().interval, row.step);
        EXPECT_FLOAT_EQ(param->convertFrom0to1(param->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ(getParam(p, row.id), row.defaultValue);
        EXPECT_EQ(param->getVersionHint(), 0);
    }

    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(p.parameters.getParameter("ceilingMode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->choices, juce::StringArray({"True Peak", "Sample Peak"}));
    auto* output = dynamic_cast<juce::AudioParameterChoice*>(p.parameters.getParameter("outputMode"));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->choices, juce::StringArray({"Client", "Pre-master"}));
}

TEST(Parameters, HostValuesAreClampedAndSnappedToTheStep)
{
    MirelAudioProcessor p;
    auto* loud = p.parameters.getParameter("loudness");
    loud->setValueNotifyingHost(0.5f);
    EXPECT_FLOAT_EQ(getParam(p, "loudness"), 9.0f);
    loud->setValueNotifyingHost(1.0f);
    EXPECT_FLOAT_EQ(getParam(p, "loudness"), 24.0f);

    auto* ceiling = p.parameters.getParameter("ceiling");
    for (float normalised : {0.0f, 0.1234f, 0.333f, 0.5f, 0.77777f, 0.999f})
    {
        ceiling->setValueNotifyingHost(normalised);
        const float v = getParam(p, "ceiling");
        EXPECT_NEAR(v * 100.0f, std::round(v * 100.0f), 1.0e-3f) << normalised;
        EXPECT_GE(v, -2.0f);
        EXPECT_LE(v, 0.0f);
    }
}

TEST(Parameters, AHostValueThatIsNotANumberLeavesTheOutputFiniteAndUnderTheCeiling)
{
    // The framework passes a normalised value that is not a number through to the raw value.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (int index = 0; index < 12; ++index)
        for (const float value : values)
        {
            MirelAudioProcessor p;
            auto* param = p.getParameters()[index];
            SCOPED_TRACE(param->getName(100) + " <- " + juce::String(value));
            setParam(p, "loudness", 12.0f);
            p.prepareToPlay(48000.0, 512);
            param->setValueNotifyingHost(value);

            const auto out = proctest::render(
                p, 24000, 512,
                [](int ch, int i)
                {
                    const double t = i / 48000.0;
                    return (float)(0.5 * std::sin(2.0 * 3.14159265 * 80.0 * t) +
                                   0.3 * std::sin(2.0 * 3.14159265 * (ch ? 3100 : 2900) * t));
                });
            int notFinite = 0;
            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const float y = out.getSample(ch, i);
                    notFinite += std::isfinite(y) ? 0 : 1;
                    peak = std::isfinite(y) ? std::max(peak, std::abs(y)) : peak;
                }
            EXPECT_EQ(notFinite, 0);
            if (param->getName(100) != "Output") // Pre-master leaves the level to the mastering
            {
                EXPECT_LE(peak, 1.0f);
            }
        }
}

TEST(Decibels, GainIsExactlyZeroAtAndBelowMinus100)
{
    EXPECT_EQ(mirel::decibelsToGain(-100.0f), 0.0f);
    EXPECT_EQ(mirel::decibelsToGain(-250.0f), 0.0f);
    EXPECT_FLOAT_EQ(mirel::decibelsToGain(0.0f), 1.0f);
    EXPECT_NEAR(mirel::decibelsToGain(-6.0206f), 0.5f, 1.0e-5f);
    EXPECT_GT(mirel::decibelsToGain(-99.9f), 0.0f);
}

//==============================================================================
namespace
{
struct LatencyListener : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};
} // namespace

TEST(Preparation, ReportsLatencyAndNotifiesOnlyOnChange)
{
    MirelAudioProcessor p;
    LatencyListener listener;
    p.addListener(&listener);

    p.prepareToPlay(44100.0, 512);
    EXPECT_GT(p.getLatencySamples(), 0);
    EXPECT_GT(listener.latencyChanges, 0);
    const int afterFirst = listener.latencyChanges;

    p.prepareToPlay(44100.0, 512);
    p.prepareToPlay(44100.0, 256);
    EXPECT_EQ(listener.latencyChanges, afterFirst);

    p.prepareToPlay(96000.0, 512);
    EXPECT_GT(listener.latencyChanges, afterFirst); // the look-ahead is 3 ms at every rate
    p.removeListener(&listener);
}

TEST(Preparation, AClickComesOutExactlyTheReportedLatencyLater)
{
    // A clean path (BUS amounts at 0, Pre-master, SAMPLE PEAK): the click passes unshaped
    // and its peak marks the delay the host has to compensate. (From 88.2 kHz the input is
    // low-passed at 32 kHz, which smears the click over a few samples.)
    for (const double fs : {32000.0, 44100.0, 48000.0})
    {
        SCOPED_TRACE(fs);
        MirelAudioProcessor p;
        for (auto* id : {"smile", "space", "compression", "punch", "focus", "clarity"})
            setParam(p, id, 0.0f);
        setParam(p, "outputMode", 1.0f);
        setParam(p, "ceilingMode", 1.0f);
        p.prepareToPlay(fs, 256);
        const int latency = p.getLatencySamples();
        // 3 ms of look-ahead plus the oversampling filters: about 5 ms.
        EXPECT_GT(latency, (int)(0.003 * fs));
        EXPECT_LT(latency, (int)(0.008 * fs));

        const int clickAt = 1000;
        const auto out = proctest::render(p, clickAt + latency + 2000, 256,
                                          [](int, int i) { return i == clickAt ? 0.25f : 0.0f; });
        for (int ch = 0; ch < 2; ++ch)
        {
            int loudest = 0;
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (std::abs(out.getSample(ch, i)) > std::abs(out.getSample(ch, loudest)))
                    loudest = i;
            EXPECT_EQ(loudest, clickAt + latency) << "channel " << ch;
            EXPECT_NEAR(out.getSample(ch, loudest), 0.25f, 0.05f);
        }
    }
}

TEST(Preparation, TheDriveStartsAtItsSettingAndPreMasterDrivesByExactlyOne)
{
    // On the clean path a quiet tone comes out exactly as loud as the drive makes it, from
    // the first output sample on: +18 dB in Client, 0 dB in Pre-master whatever LOUD says.
    for (const float outputMode : {0.0f, 1.0f})
    {
        SCOPED_TRACE(outputMode);
        CleanPath path(48000.0, 512);
        setParam(path.p, "loudness", 18.0f);
        setParam(path.p, "outputMode", outputMode);
        path.p.prepareToPlay(48000.0, 512);
        const auto levels = path.windowLevels(4800);
        const float expected = outputMode > 0.5f ? 1.0f : mirel::decibelsToGain(18.0f);
        for (size_t w = path.firstFullWindow(); w < levels.size(); ++w)
            ASSERT_NEAR(levels[w] / CleanPath::amplitude, expected, 2.0e-3f * expected) << "window " << w;
    }
}

TEST(Preparation, ResetBeforePrepareDoesNothing)
{
    MirelAudioProcessor p;
    p.published.outputShortTermLufs.store(-12.0f);
    p.reset();
    EXPECT_FLOAT_EQ(p.published.outputShortTermLufs.load(), -12.0f);
}

//==============================================================================
TEST(BlockDriver, LeavesNonStereoAndEmptyBuffersUntouched)
{
    MirelAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    for (int channels : {1, 3})
    {
        juce::AudioBuffer<float> buffer(channels, 128);
        proctest::fill(buffer, 0,
                       [](int ch, int i) { return std::sin(0.01f * (float)i) * (float)(ch + 1) * 10.0f; });
        juce::AudioBuffer<float> copy(buffer);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), copy.getSample(ch, i)) << channels;
    }
    juce::AudioBuffer<float> empty(2, 0);
    p.processBlock(empty, midi);
    EXPECT_EQ(empty.getNumSamples(), 0);
}

TEST(BlockDriver, LeavesABlockUntouchedBeforeTheFirstPrepareAndProcessesOnceReleasedAndPrepared)
{
    // A host out of order: blocks before prepareToPlay must come back as they were (they
    // used to reach unsized buffers), and release then prepare works as usual.
    MirelAudioProcessor p;
    juce::MidiBuffer midi;
    const auto signal = [](int ch, int i) { return 0.5f * std::sin(0.01f * (float)i + (float)ch); };
    juce::AudioBuffer<float> buffer(2, 300);
    proctest::fill(buffer, 0, signal);
    const juce::AudioBuffer<float> copy(buffer);
    p.processBlock(buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), copy.getSample(ch, i));

    p.prepareToPlay(48000.0, 128);
    p.releaseResources();
    const auto out = proctest::render(p, 48000, 300, signal);
    const int latency = p.getLatencySamples();
    double energy = 0.0;
    for (int i = latency; i < out.getNumSamples(); ++i)
        energy += out.getSample(0, i) * out.getSample(0, i);
    EXPECT_GT(energy, 100.0); // the chain ran: the delayed signal came out
}

TEST(Bypass, PassesTheInputDelayedByTheReportedLatencyFromItsFirstSample)
{
    // The host compensates the reported latency whether or not the plug-in is bypassed, so
    // the bypassed signal must come out that much later, sample for sample, whatever the
    // block sizes, and from the first bypassed sample on, also when the host switches to
    // bypass in mid-stream (the input of the processed blocks before it included).
    struct HostBlock
    {
        int size;
        bool bypassed;
    };
    const HostBlock blocks[] = {{1, true},    {7, true},     {300, true},  {1000, false},
                                {255, true},  {2000, false}, {333, false}, {64, true},
                                {5000, true}, {100, false},  {700, true}};
    for (double rate : {44100.0, 96000.0})
    {
        MirelAudioProcessor p;
        p.prepareToPlay(rate, 256);
        const int latency = p.getLatencySamples();
        ASSERT_GT(latency, 0);
        const auto signal = [](int ch, int i)
        { return i == 100 ? 0.75f + 0.1f * (float)ch : 0.3f * std::sin(0.05f * (float)i + (float)ch); };
        juce::MidiBuffer midi;
        int start = 0, checked = 0;
        for (const auto& hostBlock : blocks)
        {
            juce::AudioBuffer<float> block(2, hostBlock.size);
            proctest::fill(block, start, signal);
            if (!hostBlock.bypassed)
                p.processBlock(block, midi);
            else
            {
                p.processBlockBypassed(block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < hostBlock.size; ++i, ++checked)
                    {
                        const int at = start + i;
                        ASSERT_EQ(block.getSample(ch, i), at < latency ? 0.0f : signal(ch, at - latency))
                            << "at " << rate << " Hz, channel " << ch << ", sample " << at;
                    }
            }
            start += hostBlock.size;
        }
        EXPECT_GT(checked, 10000);
    }
}

TEST(BlockDriver, SplitsOversizedBlocksLikeSeparateHostBlocks)
{
    const auto signal = [](int ch, int i)
    { return 0.6f * std::sin(0.031f * (float)i + (float)ch) + 0.3f * std::sin(0.0021f * (float)i); };
    MirelAudioProcessor whole, pieces;
    for (auto* p : {&whole, &pieces})
    {
        setParam(*p, "loudness", 8.0f);
        p->prepareToPlay(48000.0, 512);
    }

    for (int round = 0; round < 4; ++round)
    {
        const int offset = round * 1000;
        juce::AudioBuffer<float> big(2, 1000);
        proctest::fill(big, offset, signal);
        juce::MidiBuffer midi;
        whole.processBlock(big, midi);

        juce::AudioBuffer<float> a(2, 512), b(2, 488);
        proctest::fill(a, offset, signal);
        proctest::fill(b, offset + 512, signal);
        pieces.processBlock(a, midi);
        pieces.processBlock(b, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(big.getSample(ch, i), i < 512 ? a.getSample(ch, i) : b.getSample(ch, i - 512))
                    << "round " << round << " ch " << ch << " i " << i;
    }
}

TEST(BlockDriver, TheInputIsMeteredOneLatencyLaterInStepWithTheOutput)
{
    // The input meter measures the input delayed by the latency, as the output comes out.
    // Its first 100 ms reading covers output frames 0 to 4799: a click at input frame
    // 4799 - L shows in it, one frame later it does not.
    MirelAudioProcessor probe;
    probe.prepareToPlay(48000.0, 480);
    const int latency = probe.getLatencySamples();
    for (const int offset : {0, 1})
    {
        MirelAudioProcessor p;
        p.prepareToPlay(48000.0, 480);
        const int clickAt = 4799 - latency + offset;
        proctest::render(p, 4800, 480, [clickAt](int, int i) { return i == clickAt ? 0.9f : 0.0f; });
        const float reading = p.published.inputShortTermLufs.load();
        if (offset == 0)
            EXPECT_GT(reading, -69.0f);
        else
            EXPECT_LE(reading, -69.0f);
    }
}

TEST(BlockDriver, DriveRampsOver30msToItsNewTarget)
{
    // A quiet tone on the clean path: its level in one-period windows shows the drive. It
    // rises in a straight line over 30 ms from the frame the change came in with, then
    // holds; Client to Pre-master it falls back to exactly 0 dB the same way.
    for (const double rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        CleanPath path(rate, 4096);
        const int ramp = (int)std::floor(0.03 * rate);
        const float up = mirel::decibelsToGain(6.0f);
        struct Step
        {
            const char* parameter;
            float value, from, to;
        };
        const Step steps[] = {{"loudness", 6.0f, 1.0f, up}, {"outputMode", 1.0f, up, 1.0f}};
        path.windowLevels(2 * ramp); // settled
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.parameter);
            setParam(path.p, step.parameter, step.value);
            // The change is taken at the next block: its first input frame comes out one
            // latency into this stretch.
            const auto levels = path.windowLevels(path.latency + 3 * ramp);
            // Each window's level is the drive at its centre: a straight line from the old to
            // the new drive over the ramp, from the frame the change came in with.
            float previous = step.from;
            for (size_t w = 0; w < levels.size(); ++w)
            {
                const double centre = (double)w * CleanPath::period + 0.5 * (CleanPath::period - 1);
                const double x = std::clamp((centre - path.latency) / ramp, 0.0, 1.0);
                const float expected = step.from + (float)x * (step.to - step.from);
                const float level = levels[w] / CleanPath::amplitude;
                ASSERT_NEAR(level, expected, 5.0e-3f * std::max(step.from, step.to)) << "window " << w;
                ASSERT_GE((level - previous) * (step.to - step.from), -1.0e-4f) << "window " << w;
                previous = level;
            }
        }
    }
}

TEST(BlockDriver, DeltaListenPlaysWhatLoudRemovesWhileTheMetersSeeTheMaster)
{
    // On the clean path everything before LOUD is linear, so the driven, aligned input of a
    // programme is 16 times that of the programme 24 dB down, which LOUD leaves alone. DELTA
    // plus the master is that input: DELTA is exactly what LOUD took away.
    const auto noise = testsignals::pinkNoise(48000, 0.25, 7);
    struct Run
    {
        juce::AudioBuffer<float> out;
        float outputLufs, truePeak;
    };
    const auto run = [&](bool listen, float scale)
    {
        CleanPath path(48000.0, 480);
        setParam(path.p, "loudness", 12.0f);
        setParam(path.p, "ceilingMode", 0.0f); // TRUE PEAK: DELTA is band-limited as the master is
        path.p.prepareToPlay(48000.0, 480);
        path.p.deltaListen.store(listen);
        auto out =
            proctest::render(path.p, 48000, 480,
                             [&](int ch, int i) { return scale * noise[(size_t)((i + ch * 977) % 48000)]; });
        return Run{out, path.p.published.outputShortTermLufs.load(), path.p.published.truePeakMaxDb.load()};
    };
    const Run delta = run(true, 1.0f), master = run(false, 1.0f);
    const Run quietDelta = run(true, 1.0f / 16.0f), quietMaster = run(false, 1.0f / 16.0f);

    double removed = 0.0, error = 0.0, total = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
        {
            const double driven = (double)delta.out.getSample(ch, i) + master.out.getSample(ch, i);
            const double quietDriven =
                16.0 * ((double)quietDelta.out.getSample(ch, i) + quietMaster.out.getSample(ch, i));
            removed += (double)delta.out.getSample(ch, i) * delta.out.getSample(ch, i);
            error += (driven - quietDriven) * (driven - quietDriven);
            total += driven * driven;
            ASSERT_LT(std::abs(quietDelta.out.getSample(ch, i)), 1.0e-4f)
                << "LOUD acted on the quiet programme";
        }
    EXPECT_GT(removed / total, 1.0e-3) << "LOUD removed next to nothing";
    EXPECT_LT(error / total, 1.0e-8);

    EXPECT_EQ(delta.outputLufs, master.outputLufs);
    EXPECT_EQ(delta.truePeak, master.truePeak);
    EXPECT_GT(master.outputLufs, -69.0f);
}

TEST(BlockDriver, NoSubnormalNumberReachesTheOutput)
{
    // Subnormal input, and the tails of a burst decaying in silence, would keep the filters
    // computing on subnormal numbers (slow on every processor) unless the block runs with
    // them flushed to zero: on x86 and on arm64 alike, nothing subnormal then comes out.
    struct Case
    {
        const char* name;
        float outputMode;
        float ceilingMode;
    };
    for (const Case c : {Case{"Client, TRUE PEAK", 0.0f, 0.0f}, Case{"Pre-master, SAMPLE PEAK", 1.0f, 1.0f}})
    {
        SCOPED_TRACE(c.name);
        MirelAudioProcessor p;
        setParam(p, "outputMode", c.outputMode);
        setParam(p, "ceilingMode", c.ceilingMode);
        p.prepareToPlay(48000.0, 512);
        const auto burst = testsignals::pinkNoise(4800, 0.3, 5);
        const auto out = proctest::render(p, 4 * 48000, 512,
                                          [&](int ch, int i)
                                          {
                                              if (i < 48000) // subnormal noise
                                                  return (float)((i * 7 + ch * 3) % 11 - 5) * 1.0e-39f;
                                              if (i < 48000 + 4800)
                                                  return burst[(size_t)(i - 48000)];
                                              return 0.0f;
                                          });
        int subnormal = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                subnormal += std::fpclassify(out.getSample(ch, i)) == FP_SUBNORMAL ? 1 : 0;
        EXPECT_EQ(subnormal, 0);
    }
}
