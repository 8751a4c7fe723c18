#include "PanelTestSupport.h"

#include "editor/MeterHub.h"
#include "editor/MirelStyle.h"
#include "editor/ReadingRules.h"
#include "editor/MonitoringView.h"
#include "editor/OutputMonitor.h"
#include "editor/TriZoneMonitor.h"
#include "plugin/MirelAudioProcessor.h"

#include <new>

namespace
{
using panelstest::mouseAt;
using panelstest::render;

const juce::String resetHint = "Click to reset maxima, overs and integrated loudness.";

class MonitorTest : public GuiTest
{
protected:
    /** Maxima as a loud master leaves them. */
    void raiseMaxima()
    {
        hub.shortTermMax = -8.2f;
        hub.truePeakMax = -0.4f;
        hub.plr = 9.1f;
        hub.overs = 3;
        hub.integratedRaw = -9.5f;
    }

    void expectMaximaCleared()
    {
        EXPECT_TRUE(processor.resetStatsRequest.load());
        EXPECT_EQ(hub.shortTermMax, -70.0f);
        EXPECT_EQ(hub.truePeakMax, -100.0f);
        EXPECT_EQ(hub.plr, -100.0f);
        EXPECT_EQ(hub.overs, 0);
        EXPECT_EQ(hub.integratedRaw, -9.5f); // the processor restarts it on its next block
    }

    MirelAudioProcessor processor;
    MeterHub hub{processor};
};

class OutputMonitorTest : public MonitorTest
{
protected:
    OutputMonitorTest() { monitor.setSize(280, 500); }

    OutputMonitor monitor{hub};
};

TEST_F(OutputMonitorTest, AClickAnywhereResetsAndClearsTheShownMaxima)
{
    for (const auto& position : {juce::Point<float>(140.0f, 350.0f), juce::Point<float>(5.0f, 5.0f)})
    {
        raiseMaxima();
        processor.resetStatsRequest.store(false);
        monitor.mouseDown(mouseAt(monitor, position));
        expectMaximaCleared();
    }
}

TEST_F(OutputMonitorTest, TooltipsFollowTheRegionsOfTheLastPaint)
{
    EXPECT_EQ(monitor.tooltipAt({100.0f, 100.0f}), resetHint); // nothing painted yet
    render(monitor);

    const struct
    {
        juce::Point<float> at;
        const char* startsWith;
    } cases[] = {
        {{100.0f, 100.0f}, "Momentary (400 ms), short-term (3 s) and integrated loudness, ITU-R BS.1770."},
        {{20.0f, 222.0f}, "Gain reduction of the final true-peak limiter"},
        {{259.6f, 240.0f}, "Gain reduction of the final true-peak limiter"}, // rounds to 260: outside
        {{140.0f, 305.0f}, ""},                                              // between the cards
        {{30.0f, 320.0f}, "Highest true peak (inter-sample peak) since the last reset, against the ceiling"},
        {{30.0f, 477.0f}, "PLR: peak-to-loudness ratio"},
        {{30.0f, 478.0f}, ""},
        {{5.0f, 20.0f}, ""},
    };
    for (const auto& c : cases)
    {
        const auto tip = monitor.tooltipAt(c.at);
        if (juce::String(c.startsWith).isEmpty() || c.at.x > 259.0f)
        {
            EXPECT_EQ(tip, resetHint) << c.at.toString();
        }
        else
        {
            EXPECT_TRUE(tip.startsWith(c.startsWith)) << c.at.toString() << ": " << tip;
            EXPECT_TRUE(tip.endsWith(". " + resetHint)) << tip;
        }
    }
}

TEST_F(OutputMonitorTest, LoudnessTubeFill)
{
    const struct
    {
        float lufs, expected;
    } cases[] = {{0.0f, 100.0f}, {-48.0f, 148.0f}, {-24.0f, 124.0f}, {-60.0f, 148.0f},
                 {3.0f, 100.0f}, {-68.9f, 148.0f}, {-69.0f, -1.0f},  {-70.0f, -1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(OutputMonitor::loudnessFillY(c.lufs, 100.0f, 48.0f), c.expected) << c.lufs;
}

/** True when two pictures have the same pixels in a rectangle. */
bool sameIn(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

/** Pixels of a rectangle bright enough to be a white or light text. */
int textPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt(x, y).getPerceivedBrightness() > 0.5f ? 1 : 0;
    return count;
}

// Places in the 280 x 500 monitor: the big values of the TRUE PEAK and DYNAMICS cards (left
// part, value and unit), the ST MAX text, the TRUE PEAK status text and lamp, and the label
// under the ladder's reference mark.
const juce::Rectangle<int> truePeakValue(34, 338, 66, 24), plrValue(34, 426, 66, 24),
    stMaxText(210, 432, 16, 16), truePeakStatusText(110, 318, 110, 14), referenceLabel(130, 378, 130, 10);
const juce::Point<int> truePeakLamp(246, 325);

TEST_F(OutputMonitorTest, CardsReadADashWithoutAReading)
{
    // As prepared (silence), and just above the floors where there is still no reading, the
    // cards show the same dash; a reading writes its figures there.
    const auto silent = render(monitor);
    hub.truePeakMax = -85.0f;
    hub.plr = -60.0f;
    hub.shortTermMax = -69.5f;
    const auto stillNothing = render(monitor);
    raiseMaxima();
    const auto reading = render(monitor);

    for (const auto& area : {truePeakValue, plrValue, stMaxText})
    {
        EXPECT_TRUE(sameIn(silent, stillNothing, area)) << area.toString();
        EXPECT_FALSE(sameIn(silent, reading, area)) << area.toString();
        EXPECT_GT(textPixels(silent, area), 0) << area.toString(); // the dash
    }
    // A dash is a fraction of a figure.
    for (const auto& area : {truePeakValue, plrValue})
        EXPECT_LT(2 * textPixels(silent, area), textPixels(reading, area)) << area.toString();
    // NO SIGNAL: a dim lamp, neither green nor red.
    const auto lamp = silent.getPixelAt(truePeakLamp.x, truePeakLamp.y);
    EXPECT_GT(panelstest::colourDistance(lamp, mirel::style::palette::midGreen), 60);
    EXPECT_GT(panelstest::colourDistance(lamp, mirel::readingrules::overRed), 60);
    EXPECT_LT(lamp.getPerceivedBrightness(), 0.4f);
}

TEST_F(OutputMonitorTest, SamplePeakReadsAgainstZeroDbtp)
{
    // A true peak of -0.2 dBTP is over a -0.3 dB ceiling in TRUE PEAK, under 0 dBTP in SAMPLE PEAK.
    hub.truePeakMax = -0.2f;
    hub.ceiling = -0.3f;
    const auto overCeiling = render(monitor);
    hub.samplePeakMode = true;
    const auto samplePeak = render(monitor);
    EXPECT_LE(panelstest::colourDistance(overCeiling.getPixelAt(truePeakLamp.x, truePeakLamp.y),
                                         mirel::readingrules::overRed),
              2);
    EXPECT_LE(panelstest::colourDistance(samplePeak.getPixelAt(truePeakLamp.x, truePeakLamp.y),
                                         mirel::style::palette::midGreen),
              2);

    // In SAMPLE PEAK the reference is 0 dBTP whatever the ceiling; in TRUE PEAK it is the ceiling.
    hub.ceiling = -1.5f;
    EXPECT_TRUE(sameIn(render(monitor), samplePeak, referenceLabel));
    hub.samplePeakMode = false;
    const auto lowerCeiling = render(monitor);
    EXPECT_FALSE(sameIn(lowerCeiling, overCeiling, referenceLabel));
    EXPECT_FALSE(sameIn(lowerCeiling, samplePeak, referenceLabel));

    // Both under their references (green), the two modes still word the status differently.
    hub.truePeakMax = -2.0f;
    const auto underCeiling = render(monitor);
    hub.samplePeakMode = true;
    const auto underZero = render(monitor);
    EXPECT_LE(panelstest::colourDistance(underCeiling.getPixelAt(truePeakLamp.x, truePeakLamp.y),
                                         mirel::style::palette::midGreen),
              2);
    EXPECT_FALSE(sameIn(underCeiling, underZero, truePeakStatusText));
}

/** Stands where a destroyed monitor's listener part was, and counts the ticks it gets. */
struct TickCounter : MeterHub::Listener
{
    int ticks = 0;
    void meterHubTicked() override { ++ticks; }
};

TEST_F(OutputMonitorTest, LeavesTheHubWhenDestroyed)
{
    // The monitor lives in storage that outlives it; once it is gone a counter is built where
    // its listener part was, so a registration left behind would deliver the tick to the counter.
    alignas(OutputMonitor) unsigned char storage[sizeof(OutputMonitor)];
    auto* another = new (storage) OutputMonitor(hub);
    auto* const listenerPart = reinterpret_cast<unsigned char*>(static_cast<MeterHub::Listener*>(another));
    const auto offset = static_cast<size_t>(listenerPart - storage);
    ASSERT_LE(offset + sizeof(TickCounter), sizeof(storage));

    hub.tick(1000.0);
    another->~OutputMonitor();
    auto* counter = new (storage + offset) TickCounter;
    ASSERT_EQ(static_cast<void*>(static_cast<MeterHub::Listener*>(counter)),
              static_cast<void*>(listenerPart));

    hub.tick(1100.0);
    EXPECT_EQ(counter->ticks, 0);
    counter->~TickCounter();
}

class MonitoringViewTest : public MonitorTest
{
protected:
    MonitoringViewTest() { view.setSize(404, 310); }

    MonitoringView view{hub};
};

TEST_F(MonitoringViewTest, OnlyAPressInTheLowerWellResets)
{
    for (const auto& outside : {juce::Point<float>(200.0f, 100.0f), juce::Point<float>(200.0f, 175.5f),
                                juce::Point<float>(200.0f, 310.0f), juce::Point<float>(404.0f, 250.0f)})
    {
        raiseMaxima();
        processor.resetStatsRequest.store(false);
        view.mouseDown(mouseAt(view, outside));
        EXPECT_FALSE(processor.resetStatsRequest.load()) << outside.toString();
        EXPECT_EQ(hub.overs, 3);
        EXPECT_EQ(hub.truePeakMax, -0.4f);
    }
    for (const auto& inside : {juce::Point<float>(0.0f, 176.0f), juce::Point<float>(40.0f, 200.0f),
                               juce::Point<float>(300.0f, 280.0f), juce::Point<float>(403.5f, 309.5f)})
    {
        raiseMaxima();
        processor.resetStatsRequest.store(false);
        view.mouseDown(mouseAt(view, inside));
        expectMaximaCleared();
    }
}

TEST_F(MonitoringViewTest, TooltipsTellWhichRowsAClickResets)
{
    render(view);
    const struct
    {
        juce::Point<float> at;
        const char* startsWith;
        bool resettable;
    } cases[] = {
        {{100.0f, 60.0f}, "Gain reduction of the LOUD stages over the last 6 seconds", false},
        {{20.0f, 150.0f}, "Clipping depth of the low band (below 120 Hz)", false},
        {{150.0f, 150.0f}, "Clipping depth of the mid and high band", false},
        {{280.0f, 150.0f}, "Gain reduction of the final true-peak limiter.", false},
        {{50.0f, 200.0f}, "Gain reduction of the glue compressor (set by GLUE).", false},
        {{50.0f, 260.0f}, "Short-term loudness lost when the master is summed to mono", false},
        {{50.0f, 280.0f}, "Gain the platforms will apply to this master", true},
        {{250.0f, 200.0f}, "Highest short-term loudness (3 s) since the last reset.", true},
        {{250.0f, 240.0f}, "Highest true peak (inter-sample peak) since the last reset.", true},
        {{250.0f, 288.0f}, "Lossy encoders (AAC, Opus, Vorbis) raise the peaks of a loud master.", true},
    };
    for (const auto& c : cases)
    {
        const auto tip = view.tooltipAt(c.at);
        EXPECT_TRUE(tip.startsWith(c.startsWith)) << c.at.toString() << ": " << tip;
        EXPECT_EQ(tip.endsWith(" " + resetHint), c.resettable) << tip;
    }
    EXPECT_EQ(view.tooltipAt({5.0f, 172.0f}), "");
    EXPECT_EQ(view.tooltipAt({200.0f, 5.0f}), "");
}

/** Row of the brightest pixel of a column inside the graph (where the limiter's white curve is). */
int limiterCurveRow(const juce::Image& image, int x)
{
    int best = -1;
    float brightest = 0.0f;
    for (int y = 22; y < 140; ++y)
    {
        const float b = image.getPixelAt(x, y).getPerceivedBrightness();
        if (b > brightest)
        {
            brightest = b;
            best = y;
        }
    }
    return best;
}

TEST_F(MonitoringViewTest, GraphRangeWidensOnceAnEntryGoesBelowMinus5p5)
{
    for (auto& ring : hub.traces)
        ring.fill(0.0f);
    hub.traces[static_cast<size_t>(MeterHub::Trace::limiter)].fill(-3.0f);
    hub.traces[static_cast<size_t>(MeterHub::Trace::clipLow)][5] = -5.5f;

    // 6 dB: -3 dB lies half way down the 118-pixel graph at y = 22.
    const int at6 = limiterCurveRow(render(view), 200);
    EXPECT_NEAR(at6, 22 + 59, 1);

    hub.traces[static_cast<size_t>(MeterHub::Trace::clipLow)][5] = -5.6f;
    const int at12 = limiterCurveRow(render(view), 200);
    EXPECT_NEAR(at12, 22 + 29.5, 1);

    // Deeper than the range: drawn on the bottom edge.
    hub.traces[static_cast<size_t>(MeterHub::Trace::limiter)].fill(-20.0f);
    EXPECT_NEAR(limiterCurveRow(render(view), 200), 22 + 118, 1);
}

TEST_F(MonitoringViewTest, DensityBarShowsTheLiftOutOfSixDb)
{
    hub.density = -2.34f;
    const auto image = render(view);
    // Row at y = 220 of the left column (x = 10, 187 wide): the bar starts 118 from its right end.
    const int barLeft = 10 + 187 - 118;
    const juce::Colour densityColour(0xffc5a4ffu);
    EXPECT_LE(panelstest::colourDistance(image.getPixelAt(barLeft + 2, 220), densityColour), 8);
    EXPECT_LE(panelstest::colourDistance(image.getPixelAt(barLeft + 16, 220), densityColour),
              8); // 17.2 wide
    EXPECT_GT(panelstest::colourDistance(image.getPixelAt(barLeft + 19, 220), densityColour), 60);
}

class TriZoneMonitorTest : public MonitorTest
{
protected:
    void publish(float mix, const std::array<float, 3>& level, const std::array<float, 3>& level3s,
                 const std::array<float, 3>& crest)
    {
        auto& p = processor.published;
        p.inputShortTermLufs.store(mix);
        for (size_t k = 0; k < 3; ++k)
        {
            p.bandLevelDb[k].store(level[k]);
            p.bandLevel3sDb[k].store(level3s[k]);
            p.bandCrestDb[k].store(crest[k]);
        }
    }

    TriZoneMonitor monitor{processor};
};

TEST_F(TriZoneMonitorTest, ReadsEachBandRelativeToTheMix)
{
    EXPECT_TRUE(monitor.getTooltip().startsWith(
        "Input Health: each band's level relative to the loudness of the mix"));
    EXPECT_TRUE(monitor.isTimerRunning());
    EXPECT_EQ(monitor.getTimerInterval(), 41);

    publish(-10.0f, {-18.0f, -14.0f, -70.0f}, {-19.0f, -13.0f, -30.0f}, {6.0f, 8.0f, 5.0f});
    monitor.timerCallback();
    EXPECT_TRUE(monitor.getBand(0).valid);
    EXPECT_FLOAT_EQ(monitor.getBand(0).nowDb, -8.0f);
    EXPECT_FLOAT_EQ(monitor.getBand(0).positionDb, -9.0f);
    EXPECT_FLOAT_EQ(monitor.getBand(1).positionDb, -3.0f);
    EXPECT_FLOAT_EQ(monitor.getBand(1).crestDb, 0.8f);
    EXPECT_FALSE(monitor.getBand(2).valid); // no HIGH band level

    // The same bands 20 dB lower on the fader read the same.
    publish(-30.0f, {-38.0f, -34.0f, -70.0f}, {-39.0f, -33.0f, -50.0f}, {6.0f, 8.0f, 5.0f});
    monitor.timerCallback();
    EXPECT_FLOAT_EQ(monitor.getBand(0).nowDb, -8.0f);
    EXPECT_FLOAT_EQ(monitor.getBand(0).positionDb, -9.0f);

    publish(-60.0f, {-38.0f, -34.0f, -40.0f}, {-39.0f, -33.0f, -40.0f}, {6.0f, 8.0f, 5.0f});
    monitor.timerCallback();
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(monitor.getBand(k).valid || monitor.getBand(k).primed) << k;
}
} // namespace
