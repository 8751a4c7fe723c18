/*
 * Turns the processor's published atomics into the plain values that the meters draw. tick()
 * smooths the loudness figures, derives the ratio and the mono loss, drains the gain-reduction
 * accumulators into held values and rings, and only then calls the listeners, so they read one
 * finished set. resetStatistics() raises a request and hides the old maxima until the published
 * reset counter shows that it was taken.
 */
#include "editor/MeterHub.h"

#include "plugin/MirelAudioProcessor.h"
#include "plugin/ParameterLayout.h"
#include "metering/DeliveryFigures.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace delivery = mirel::delivery;

constexpr float loudnessFloor = delivery::loudnessFloorLufs;
constexpr float noReading = delivery::noReadingDb;
constexpr float displaySmoothing = 0.12f;
constexpr float holdSeconds = 0.25f;
constexpr float returnDbPerSecond = 12.0f;
constexpr float noReduction = -0.001f;

/** Follows a loudness reading for display: the floor in silence, a jump when signal
    returns, otherwise a one-pole glide. */
void smoothLoudness(float& field, float reading) noexcept
{
    // The glide covers 12 % of the remaining distance per call, whatever time has passed: from -20
    // with a reading of -10 the field moves to -18.8. A field still at the floor takes the reading
    // whole instead of creeping up from there.
    if (!delivery::isLoudnessReading(reading))
        field = loudnessFloor;
    else if (!delivery::isLoudnessReading(field))
        field = reading;
    else
        field += displaySmoothing * (reading - field);
}
} // namespace

MeterHub::MeterHub(MirelAudioProcessor& p)
    : processor(&p), ceilingParameter(p.parameters.getRawParameterValue(mirel::params::ceiling)),
      ceilingModeParameter(p.parameters.getRawParameterValue(mirel::params::ceilingMode)),
      lastTickMs(juce::Time::getMillisecondCounterHiRes())
{
    for (auto* accumulator : accumulators())
        accumulator->exchange(0.0f);
}

// tick() relies on this order: it pairs entry k with holds[k] and with its own held list, and
// takes entries 3, 4 and 5 for the histories.
std::array<std::atomic<float>*, 6> MeterHub::accumulators() const noexcept
{
    auto& m = processor->published;
    return {&m.clarityNetsDeepestDb, &m.glueDeepestDb,     &m.densityDeepestDb,
            &m.clipLowDeepestDb,     &m.clipHighDeepestDb, &m.limiterDeepestDb};
}

void MeterHub::tick()
{
    tick(juce::Time::getMillisecondCounterHiRes());
}

void MeterHub::tick(double nowMs)
{
    const auto& m = processor->published;

    // Loudness for display.
    smoothLoudness(momentary, m.outputMomentaryLufs.load());
    smoothLoudness(shortTerm, m.outputShortTermLufs.load());
    const float integratedReading = m.outputIntegratedLufs.load();
    smoothLoudness(integrated, integratedReading);
    integratedRaw = integratedReading;

    // Statistics since the last reset; after a reset asked for here, the published ones
    // still hold the old maxima until the processor has taken the request.
    if (statisticsResetAwaited && (int)(m.statisticsResets.load() - awaitedStatisticsResets) >= 0)
        statisticsResetAwaited = false;
    // The signed difference tested above, rather than a plain comparison, keeps the wait correct
    // when the awaited count wraps to 0.
    if (statisticsResetAwaited)
    {
        shortTermMax = loudnessFloor;
        truePeakMax = noReading;
        overs = 0;
    }
    else
    {
        shortTermMax = m.shortTermMaxLufs.load();
        truePeakMax = m.truePeakMaxDb.load();
        overs = m.oversCount.load();
    }

    plr = delivery::peakToLoudnessRatio(truePeakMax, integratedRaw).value_or(noReading);

    // Mono loss: short-term loudness lost by the mono fold, smoothed like the meters.
    const float st = m.outputShortTermLufs.load();
    const float stMono = m.monoShortTermLufs.load();
    if (const auto loss = delivery::monoLoss(st, stMono))
    {
        const float d = *loss;
        // A value below -50 means there was no earlier loss, so the first is taken whole: 3 shows
        // as 3, where the glide would start at -87.64.
        monoLoss = monoLoss < -50.0f ? d : monoLoss + displaySmoothing * (d - monoLoss);
    }
    else
    {
        monoLoss = noReading;
    }

    ceiling = ceilingParameter != nullptr ? ceilingParameter->load() : -0.3f;
    samplePeakMode = ceilingModeParameter != nullptr && ceilingModeParameter->load() > 0.5f;
    inputLoudness = m.inputShortTermLufs.load();

    const double dt = (nowMs - lastTickMs) * 0.001;
    lastTickMs = nowMs;
    const float elapsed = static_cast<float>(std::max(dt, 0.0));

    // Held gain reduction: a new, deeper reading holds for 0.25 s, then the display
    // returns towards 0 at 12 dB/s, never above the current reading.
    std::array<float*, 6> held{&clarityNets, &glue, &density, &clipLow, &clipHigh, &limiter};
    std::array<float, 6> taken{};
    const auto sources = accumulators();
    for (size_t k = 0; k < holds.size(); ++k)
    {
        // The exchange reads and empties in one atomic step, so a value stored by another thread
        // cannot fall between the two.
        float x = sources[k]->exchange(0.0f);
        if (!std::isfinite(x))
            x = 0.0f;
        taken[k] = x;

        auto& hold = holds[k];
        if (x < noReduction && x <= hold.value)
        {
            hold.timeLeft = holdSeconds;
            hold.value = x;
        }
        else
        {
            // Only time beyond the hold counts, so this comes before timeLeft shrinks. With 0.01 s
            // left and 0.033 s elapsed, the excess of 0.023 s lifts -6 dB by 0.276 to -5.724,
            // unless the current reading is deeper.
            const float excess = std::max(elapsed - hold.timeLeft, 0.0f);
            hold.timeLeft = std::max(hold.timeLeft - elapsed, 0.0f);
            hold.value = std::min(std::min(hold.value + returnDbPerSecond * excess, 0.0f), x);
        }

        // The negated test sends NaN to 0 along with residues smaller than 0.001 dB.
        if (!(hold.value <= noReduction))
            hold.value = 0.0f;
        *held[k] = hold.value;
    }

    // Histories of the LOUD stages, raw per-tick readings.
    traceIndex = (traceIndex + 1) % historyLength;
    traces[static_cast<size_t>(Trace::clipLow)][static_cast<size_t>(traceIndex)] = taken[3];
    traces[static_cast<size_t>(Trace::clipHigh)][static_cast<size_t>(traceIndex)] = taken[4];
    traces[static_cast<size_t>(Trace::limiter)][static_cast<size_t>(traceIndex)] = taken[5];

    float deepest = 0.0f;
    const auto& limiterRing = traces[static_cast<size_t>(Trace::limiter)];
    // Adding historyLength keeps the index from going negative: with the newest entry at 10, i =
    // 20 gives 170.
    for (int i = 0; i < deepestWindow; ++i)
        deepest = std::min(
            deepest, limiterRing[static_cast<size_t>((traceIndex - i + historyLength) % historyLength)]);
    limiterDeepest3s = deepest;

    listeners.call([](Listener& l) { l.meterHubTicked(); });
}

void MeterHub::addListener(Listener* listener)
{
    listeners.add(listener);
}

void MeterHub::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

void MeterHub::resetStatistics() noexcept
{
    // The counter is read before the request is raised. In the other order the reset could
    // complete in between, and the hub would wait for one reset too many.
    awaitedStatisticsResets = processor->published.statisticsResets.load() + 1;
    statisticsResetAwaited = true;
    processor->resetStatsRequest.store(true);
    shortTermMax = loudnessFloor;
    truePeakMax = noReading;
    plr = noReading;
    overs = 0;
}

float MeterHub::historyAt(Trace trace, int i) const noexcept
{
    // The slot after the newest entry holds the oldest. With traceIndex at 10, i = 0 gives -169,
    // which % leaves negative, and adding 180 makes it 11.
    const int position =
        ((traceIndex + i - (historyLength - 1)) % historyLength + historyLength) % historyLength;
    return traces[static_cast<size_t>(trace)][static_cast<size_t>(position)];
}
