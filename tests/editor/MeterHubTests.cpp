/*
 * Checks how a MeterHub turns the processor's published readings into the values shown on screen.
 * Each test stores readings into the processor's atomics, ticks the hub with a clock of its own
 * that advances 33 ms at a time, and reads the hub's fields. Loudness is smoothed, reductions are
 * held and then released, and raw reductions go into rings. As time comes in as an argument, the
 * results don't depend on the speed of the machine.
 */
#include "GuiTest.h"

#include "editor/MeterHub.h"
#include "plugin/MirelAudioProcessor.h"

#include <memory>

namespace
{
constexpr double tickMs = 33.0;
}

class MeterHubTest : public GuiTest
{
protected:
    MirelAudioProcessor processor;
    PublishedMeters& published = processor.published;
    // Declared after the processor it reads from, so it is built later and destroyed earlier.
    std::unique_ptr<MeterHub> hub = std::make_unique<MeterHub>(processor);
    // Only the starting point is real time; tick() moves it on from here.
    double now = juce::Time::getMillisecondCounterHiRes();

    /** One tick, 33 ms after the previous one. */
    void tick()
    {
        now += tickMs;
        hub->tick(now);
    }

    void setOutputLoudness(float lufs)
    {
        published.outputMomentaryLufs.store(lufs);
        published.outputShortTermLufs.store(lufs);
        published.outputIntegratedLufs.store(lufs);
    }
};

TEST_F(MeterHubTest, SilenceReadsTheFloorValues)
{
    // Values unlike the floors are put in first, so the checks can't pass on what the fields held
    // from the start.
    hub->momentary = hub->shortTerm = hub->integrated = -20.0f;
    hub->monoLoss = 1.0f;
    hub->plr = 8.0f;
    tick();

    EXPECT_EQ(hub->momentary, -70.0f);
    EXPECT_EQ(hub->shortTerm, -70.0f);
    EXPECT_EQ(hub->integrated, -70.0f);
    EXPECT_EQ(hub->integratedRaw, -70.0f);
    EXPECT_EQ(hub->plr, -100.0f);
    EXPECT_EQ(hub->monoLoss, -100.0f);
    EXPECT_EQ(hub->truePeakMax, -100.0f);
    EXPECT_EQ(hub->overs, 0);
    for (float held : {hub->clarityNets, hub->glue, hub->density, hub->clipLow, hub->clipHigh, hub->limiter,
                       hub->limiterDeepest3s})
        EXPECT_EQ(held, 0.0f);
}

TEST_F(MeterHubTest, LoudnessJumpsAfterSilenceThenGlides)
{
    tick();
    setOutputLoudness(-14.0f);
    tick();
    // Gliding up from the floor of -70 would take many ticks, so the first reading after silence
    // is shown at once.
    EXPECT_EQ(hub->momentary, -14.0f);
    EXPECT_EQ(hub->shortTerm, -14.0f);
    EXPECT_EQ(hub->integrated, -14.0f);

    setOutputLoudness(-12.0f);
    tick();
    // Each tick covers 0.12 of the remaining distance: -14 + 0.12 * 2 = -13.76.
    EXPECT_NEAR(hub->shortTerm, -14.0f + 0.12f * 2.0f, 1e-5f);
    EXPECT_EQ(hub->integratedRaw, -12.0f) << "the raw integrated value is not smoothed";

    setOutputLoudness(-69.0f); // at -69 and below counts as silence
    tick();
    // The way into silence is a jump too, with no glide down.
    EXPECT_EQ(hub->shortTerm, -70.0f);
}

TEST_F(MeterHubTest, PlrAndMonoLoss)
{
    setOutputLoudness(-10.0f);
    published.truePeakMaxDb.store(-1.0f);
    published.monoShortTermLufs.store(-12.0f);
    tick();
    // PLR is the peak less the loudness, -1 - (-10) = 9. Mono loss is the stereo loudness less the
    // mono one, -10 - (-12) = 2.
    EXPECT_FLOAT_EQ(hub->plr, 9.0f);
    EXPECT_FLOAT_EQ(hub->monoLoss, 2.0f) << "the first reading is taken over at once";

    published.monoShortTermLufs.store(-11.0f);
    tick();
    EXPECT_NEAR(hub->monoLoss, 2.0f + 0.12f * (1.0f - 2.0f), 1e-5f);

    published.monoShortTermLufs.store(-9.0f); // louder in mono: no loss, never negative
    // The target is -10 - (-9) = -1, limited to 0. From 1.88, with 0.88 of the distance left after
    // each tick, the value falls below 1e-4 after about 77 ticks, so 200 are plenty.
    for (int i = 0; i < 200; ++i)
        tick();
    EXPECT_NEAR(hub->monoLoss, 0.0f, 1e-4f);
    EXPECT_GE(hub->monoLoss, 0.0f);

    // The output loudness stays at -10, so the low peak and the silent mono reading are what turn
    // the two values to -100, again without a glide.
    published.truePeakMaxDb.store(-85.0f);
    published.monoShortTermLufs.store(-70.0f);
    tick();
    EXPECT_EQ(hub->plr, -100.0f);
    EXPECT_EQ(hub->monoLoss, -100.0f);
}

TEST_F(MeterHubTest, ParametersAndStatisticsAreCopied)
{
    processor.parameters.getParameter("ceilingMode")->setValueNotifyingHost(1.0f);
    // Parameters are set on a 0 ... 1 scale, so the ceiling in dB goes through the parameter's own
    // range.
    processor.parameters.getParameter("ceiling")->setValueNotifyingHost(
        processor.parameters.getParameterRange("ceiling").convertTo0to1(-1.0f));
    published.shortTermMaxLufs.store(-8.5f);
    published.oversCount.store(3);
    published.inputShortTermLufs.store(-16.0f);
    tick();

    EXPECT_TRUE(hub->samplePeakMode);
    EXPECT_NEAR(hub->ceiling, -1.0f, 1e-4f);
    EXPECT_EQ(hub->shortTermMax, -8.5f);
    EXPECT_EQ(hub->overs, 3);
    EXPECT_EQ(hub->inputLoudness, -16.0f);
}

TEST_F(MeterHubTest, CreationEmptiesTheSixAccumulators)
{
    // The old hub goes first, so that only the creation of the new one can have emptied the
    // accumulators.
    hub.reset();
    for (auto* a : {&published.clarityNetsDeepestDb, &published.glueDeepestDb, &published.densityDeepestDb,
                    &published.clipLowDeepestDb, &published.clipHighDeepestDb, &published.limiterDeepestDb})
        a->store(-6.0f);

    hub = std::make_unique<MeterHub>(processor);
    for (auto* a : {&published.clarityNetsDeepestDb, &published.glueDeepestDb, &published.densityDeepestDb,
                    &published.clipLowDeepestDb, &published.clipHighDeepestDb, &published.limiterDeepestDb})
        EXPECT_EQ(a->load(), 0.0f);

    // Reductions from before the hub existed must not appear on its first tick.
    tick();
    EXPECT_EQ(hub->limiter, 0.0f);
    EXPECT_EQ(hub->glue, 0.0f);
}

TEST_F(MeterHubTest, HeldEventStaysForAQuarterSecondThenReturnsAt12DbPerSecond)
{
    // Pairs each accumulator with the hub field that shows it, so one loop covers all six.
    struct Channel
    {
        std::atomic<float>& source;
        float MeterHub::*field;
    };
    const Channel channels[] = {{published.clarityNetsDeepestDb, &MeterHub::clarityNets},
                                {published.glueDeepestDb, &MeterHub::glue},
                                {published.densityDeepestDb, &MeterHub::density},
                                {published.clipLowDeepestDb, &MeterHub::clipLow},
                                {published.clipHighDeepestDb, &MeterHub::clipHigh},
                                {published.limiterDeepestDb, &MeterHub::limiter}};

    for (const auto& channel : channels)
    {
        channel.source.store(-3.0f);
        tick();
        EXPECT_EQ((*hub).*channel.field, -3.0f);
        // Taking and clearing in one step means that a reading stored by the audio thread in
        // between is not lost.
        EXPECT_EQ(channel.source.load(), 0.0f) << "the reading is taken with an exchange";

        // Quiet ticks of 33 ms: held through 7 ticks (231 ms), then rising 12 dB/s.
        for (int k = 1; k <= 16; ++k)
        {
            tick();
            // The hold lasts 0.25 s. Tick 8 comes at 264 ms and gives -3 + 12 * 0.014 = -2.83,
            // tick 15 gives -0.06, and tick 16 would pass zero, so the value ends there.
            const float value = (*hub).*channel.field;
            if (k <= 7)
                EXPECT_EQ(value, -3.0f) << "tick " << k;
            else if (k <= 15)
                EXPECT_NEAR(value, -3.0f + 12.0f * (0.033f * static_cast<float>(k) - 0.25f), 1e-3f)
                    << "tick " << k;
            else
                EXPECT_EQ(value, 0.0f) << "reads exactly 0 once past -0.001";
        }
    }
}

TEST_F(MeterHubTest, HeldValueNeverSitsAboveTheCurrentReadingAndDeeperEventsRestartTheHold)
{
    published.glueDeepestDb.store(-3.0f);
    tick();
    for (int k = 0; k < 10; ++k)
        tick();                           // returning: about -2.0
    published.glueDeepestDb.store(-2.8f); // shallower than the hold started, deeper than the display
    tick();
    // The return alone would have reached -3 + 12 * (0.363 - 0.25) = -1.64 by this tick, so the
    // display has to drop back to the new reading.
    EXPECT_FLOAT_EQ(hub->glue, -2.8f);

    published.glueDeepestDb.store(-5.0f);
    tick();
    EXPECT_EQ(hub->glue, -5.0f);
    tick();
    // A second tick without a new event shows that the deeper one started a hold of its own.
    EXPECT_EQ(hub->glue, -5.0f);
}

TEST_F(MeterHubTest, TinyReductionIsNotLatched)
{
    published.limiterDeepestDb.store(-0.0005f);
    tick();
    // Reductions shallower than 0.001 dB read as zero and start no hold.
    EXPECT_EQ(hub->limiter, 0.0f);
    tick();
    EXPECT_EQ(hub->limiter, 0.0f);

    published.limiterDeepestDb.store(-0.5f);
    tick();
    EXPECT_EQ(hub->limiter, -0.5f);
}

TEST_F(MeterHubTest, DeepestLimiterOfThreeSecondsForgetsAfter90Ticks)
{
    published.limiterDeepestDb.store(-2.0f);
    tick();
    EXPECT_EQ(hub->limiterDeepest3s, -2.0f);

    // The window is 90 ticks, 90 * 33 ms = 2.97 s. The tick that took the event is the first of
    // them, so 89 more still show it and the next one drops it.
    for (int k = 1; k < 90; ++k)
    {
        tick();
        ASSERT_EQ(hub->limiterDeepest3s, -2.0f) << "tick " << k;
    }
    tick();
    EXPECT_EQ(hub->limiterDeepest3s, 0.0f);
}

TEST_F(MeterHubTest, RingsKeepTheRawReadingsOldestFirst)
{
    // 200 ticks of distinct readings: the rings hold the last 180, oldest first.
    for (int k = 1; k <= 200; ++k)
    {
        // Each tick stores another value, so a reading in the wrong place can't go unnoticed.
        published.clipLowDeepestDb.store(-0.01f * static_cast<float>(k));
        published.clipHighDeepestDb.store(-0.02f * static_cast<float>(k));
        published.limiterDeepestDb.store(k == 200 ? -0.0005f : 0.0f);
        tick();
    }
    for (int i = 0; i < MeterHub::historyLength; ++i)
    {
        // Index 0 is the oldest entry: with 180 kept, it belongs to tick 200 - 179 = 21 and reads
        // -0.21, while index 179 belongs to tick 200.
        const float k = static_cast<float>(200 - (MeterHub::historyLength - 1) + i);
        ASSERT_FLOAT_EQ(hub->historyAt(MeterHub::Trace::clipLow, i), -0.01f * k) << i;
        ASSERT_FLOAT_EQ(hub->historyAt(MeterHub::Trace::clipHigh, i), -0.02f * k) << i;
    }
    // traceIndex points at the newest entry, not at the slot to be written next.
    EXPECT_EQ(
        hub->traces[static_cast<size_t>(MeterHub::Trace::clipLow)][static_cast<size_t>(hub->traceIndex)],
        -2.0f);
    EXPECT_EQ(hub->historyAt(MeterHub::Trace::limiter, MeterHub::historyLength - 1), -0.0005f)
        << "the rings keep the raw reading, not the held value";
    EXPECT_EQ(hub->limiter, 0.0f);
}

namespace
{
// Counts its calls and can run an action from inside the notification.
struct CountingListener : MeterHub::Listener
{
    int calls = 0;
    std::function<void()> onTick;
    void meterHubTicked() override
    {
        ++calls;
        if (onTick)
            onTick();
    }
};
} // namespace

TEST_F(MeterHubTest, ListenersAreNotifiedOnceAndMayLeaveDuringTheNotification)
{
    CountingListener a, b;
    hub->addListener(&a);
    // Adding the same listener twice must not lead to two calls per tick.
    hub->addListener(&a);
    hub->addListener(&b);
    a.onTick = [&]
    {
        // Changes the listener list while the hub is going through it.
        hub->removeListener(&a);
        hub->removeListener(&b);
    };
    tick();
    EXPECT_EQ(a.calls, 1);
    // The order of calls is left open: b may be reached before a removes it, or not at all.
    EXPECT_LE(b.calls, 1);

    // Both have left by now, so another tick must not change the counts.
    tick();
    EXPECT_EQ(a.calls, 1);
    EXPECT_LE(b.calls, 1);
}
