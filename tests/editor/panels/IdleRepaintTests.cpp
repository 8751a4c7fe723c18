#include "PanelTestSupport.h"

#include "editor/MainControls.h"
#include "editor/MeterHub.h"
#include "editor/MirelEditor.h"
#include "editor/MonitoringView.h"
#include "editor/TriZoneMonitor.h"
#include "plugin/MirelAudioProcessor.h"

#include <cmath>

// A panel's timers keep their rates while nothing changes; what they must not do then is
// repaint. The repaints a component asks for (its own and its children's) are counted
// where its cached image would be told to redraw.
namespace
{
class RepaintCounter : public juce::CachedComponentImage
{
public:
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return count(); }
    bool invalidate(const juce::Rectangle<int>&) override { return count(); }
    void releaseResources() override {}

    int repaints = 0;

private:
    bool count()
    {
        ++repaints;
        return false; // nothing further up needs to know
    }
};

/** Installs a counter on a visible component; the component owns it. */
RepaintCounter& countRepaintsOf(juce::Component& component)
{
    component.setVisible(true);
    auto* counter = new RepaintCounter;
    component.setCachedComponentImage(counter);
    return *counter;
}

class IdleRepaintTest : public GuiTest
{
protected:
    /** One tick of every timer the editor's panels run. */
    void tickEverything()
    {
        now += 33.0;
        editor.getMeterHub().tick(now);
        editor.getInputHealthPanel().timerCallback();
        editor.getMainControlsPanel().timerCallback();
    }

    /** Repaints over a number of ticks of every timer. */
    int repaintsOver(int ticks)
    {
        counter.repaints = 0;
        for (int i = 0; i < ticks; ++i)
            tickEverything();
        return counter.repaints;
    }

    MirelAudioProcessor processor;
    MirelEditor editor{processor};
    RepaintCounter& counter = countRepaintsOf(editor);
    double now = 1000.0;
};

TEST_F(IdleRepaintTest, ASilentProcessorRepaintsNothingOnEitherPage)
{
    for (const bool monitoring : {false, true})
    {
        editor.getMainControlsPanel().setMonitoringView(monitoring);
        repaintsOver(3); // the first ticks draw the readings once
        EXPECT_EQ(repaintsOver(60), 0) << (monitoring ? "MONITORING" : "CONTROLS");
    }
}

TEST_F(IdleRepaintTest, AChangedReadingRepaints)
{
    auto& published = processor.published;
    const struct
    {
        const char* what;
        bool onBothPages; // the knobs are hidden on the MONITORING page
        std::function<void()> change;
    } cases[] = {
        {"momentary loudness", true, [&] { published.outputMomentaryLufs.store(-20.0f); }},
        {"true-peak maximum", true, [&] { published.truePeakMaxDb.store(-3.0f); }},
        {"limiter reduction", true, [&] { published.limiterDeepestDb.store(-1.0f); }},
        {"input band", true,
         [&]
         {
             published.inputShortTermLufs.store(-14.0f);
             published.bandLevelDb[1].store(-16.0f);
             published.bandLevel3sDb[1].store(-17.0f);
         }},
        {"a knob", false, [&] { processor.parameters.getParameter("clarity")->setValueNotifyingHost(0.9f); }},
    };
    for (const bool monitoring : {false, true})
        for (const auto& c : cases)
        {
            if (monitoring && !c.onBothPages)
                continue;
            processor.published.resetToStartValues();
            processor.parameters.getParameter("clarity")->setValueNotifyingHost(0.5f);
            editor.getMainControlsPanel().setMonitoringView(monitoring);
            repaintsOver(300); // settles, and lets old events leave the histories
            ASSERT_EQ(repaintsOver(5), 0) << c.what;

            c.change();
            EXPECT_GT(repaintsOver(1), 0) << c.what << (monitoring ? " on MONITORING" : " on CONTROLS");
        }
}

TEST(IdleRepaintHistory, AScrollingHistoryRepaintsUntilItsLastEventHasLeft)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MirelAudioProcessor processor;
    MeterHub hub(processor);
    MonitoringView view(hub);
    view.setSize(404, 310);
    auto& counter = countRepaintsOf(view);

    double now = 1000.0;
    auto tick = [&]
    {
        now += 33.0;
        counter.repaints = 0;
        hub.tick(now);
        return counter.repaints;
    };

    tick();
    ASSERT_EQ(tick(), 0);

    // One frame of clipping: the event moves along the graph for six seconds, then
    // the graph is empty again and stays still.
    processor.published.clipLowDeepestDb.store(-2.0f);
    for (int i = 0; i <= MeterHub::historyLength; ++i)
        ASSERT_EQ(tick(), 1) << "tick " << i;
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(tick(), 0);
}

/** The MONITORING page on a processor of its own, its ticks at a clock of its own. */
struct MonitoringPage
{
    MonitoringPage()
    {
        view.setSize(404, 310);
        auto& published = processor.published;
        published.outputMomentaryLufs.store(-10.0f);
        published.outputShortTermLufs.store(-10.5f);
        published.outputIntegratedLufs.store(-9.5f);
        published.monoShortTermLufs.store(-11.0f);
    }

    int tick()
    {
        now += 33.0;
        counter.repaints = 0;
        hub.tick(now);
        return counter.repaints;
    }

    MirelAudioProcessor processor;
    MeterHub hub{processor};
    MonitoringView view{hub};
    RepaintCounter& counter = countRepaintsOf(view);
    double now = 1000.0;
};

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(IdleRepaintReset, AClickWithNoAudioRunningRedrawsAtOnceAndTheOldMaximaStayCleared)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const bool raised : {true, false})
    {
        SCOPED_TRACE(raised ? "maxima raised" : "maxima at rest");
        // No audio runs on either processor: the reset asked for is never taken. The reference
        // page never had maxima; every other reading follows the same course on both.
        MonitoringPage page, reference;
        if (raised)
        {
            page.processor.published.shortTermMaxLufs.store(-8.2f);
            page.processor.published.truePeakMaxDb.store(-0.4f);
            page.processor.published.oversCount.store(3);
        }
        for (int i = 0; i < 5; ++i)
        {
            page.tick();
            reference.tick();
        }
        ASSERT_EQ(page.tick(), 0);
        reference.tick();

        page.view.mouseDown(panelstest::mouseAt(page.view, {200.0f, 250.0f}));
        ASSERT_TRUE(page.processor.resetStatsRequest.load());

        // The next tick draws the page again, with the maxima cleared.
        EXPECT_GT(page.tick(), 0);
        reference.tick();
        EXPECT_EQ(page.hub.shortTermMax, -70.0f);
        EXPECT_EQ(page.hub.truePeakMax, -100.0f);
        EXPECT_EQ(page.hub.plr, -100.0f);
        EXPECT_EQ(page.hub.overs, 0);
        EXPECT_TRUE(samePixels(panelstest::render(page.view), panelstest::render(reference.view)));

        // Another reading changes: the page draws it, and the old maxima stay away.
        for (auto* p : {&page, &reference})
        {
            p->processor.published.outputMomentaryLufs.store(-14.0f);
            p->processor.published.limiterDeepestDb.store(-1.5f);
        }
        EXPECT_GT(page.tick(), 0);
        reference.tick();
        for (int i = 0; i < 30; ++i)
        {
            page.tick();
            reference.tick();
        }
        EXPECT_EQ(page.hub.shortTermMax, -70.0f);
        EXPECT_EQ(page.hub.truePeakMax, -100.0f);
        EXPECT_EQ(page.hub.overs, 0);
        EXPECT_TRUE(samePixels(panelstest::render(page.view), panelstest::render(reference.view)));

        // Once audio runs, the processor takes the reset and the page shows its new maxima.
        page.processor.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> loud(2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            for (int i = 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    loud.setSample(ch, i, 0.9f * (float)std::sin(0.2 * (block * 512 + i)));
            page.processor.processBlock(loud, midi);
        }
        EXPECT_FALSE(page.processor.resetStatsRequest.load());
        page.tick();
        EXPECT_GT(page.hub.truePeakMax, -20.0f);
        EXPECT_EQ(page.hub.truePeakMax, page.processor.published.truePeakMaxDb.load());
    }
}

TEST(IdleRepaintInputHealth, SmoothingRepaintsUntilItSettles)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MirelAudioProcessor processor;
    TriZoneMonitor monitor(processor);
    monitor.setSize(280, 500);
    auto& counter = countRepaintsOf(monitor);

    auto& published = processor.published;
    published.inputShortTermLufs.store(-12.0f);
    for (size_t k = 0; k < 3; ++k)
    {
        published.bandLevelDb[k].store(-20.0f);
        published.bandLevel3sDb[k].store(-21.0f);
        published.bandCrestDb[k].store(9.0f);
    }

    // A steady input: the crest factor glides towards its reading for a while.
    counter.repaints = 0;
    for (int i = 0; i < 20; ++i)
        monitor.timerCallback();
    EXPECT_EQ(counter.repaints, 20);

    for (int i = 0; i < 1000; ++i)
        monitor.timerCallback();
    counter.repaints = 0;
    for (int i = 0; i < 30; ++i)
        monitor.timerCallback();
    EXPECT_EQ(counter.repaints, 0);
}
} // namespace
