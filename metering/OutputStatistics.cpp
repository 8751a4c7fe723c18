/*
 * Folds measurements of the output into the record the editor reads. Gain readings are kept as
 * running minima, loudness as plain stores plus a held maximum, and the true-peak scan raises a
 * peak maximum and an over count. overLatched survives between scans, so an over that spans two
 * calls counts once.
 */
#include "metering/OutputStatistics.h"

#include <algorithm>
#include <cmath>

void OutputStatistics::prepare(double sampleRate)
{
    outputProbe.prepare(0, sampleRate);
    resetStatistics();
}

void OutputStatistics::reset()
{
    outputProbe.reset();
    overLatched = false;
}

void OutputStatistics::publishGainReadings(float clarityNetsDb, float glueGainReductionDb,
                                           float densityLiftDb, float clipLowDb, float clipHighDb,
                                           float limiterDb) noexcept
{
    PublishedMeters::lowerTo(published.clarityNetsDeepestDb, clarityNetsDb);
    PublishedMeters::lowerTo(published.glueDeepestDb, glueGainReductionDb);
    // Negated because the field keeps a minimum: a lift of 3 dB is held as -3, and a later lift of
    // 2 leaves it there.
    PublishedMeters::lowerTo(published.densityDeepestDb, -densityLiftDb);
    PublishedMeters::lowerTo(published.clipLowDeepestDb, clipLowDb);
    PublishedMeters::lowerTo(published.clipHighDeepestDb, clipHighDb);
    PublishedMeters::lowerTo(published.limiterDeepestDb, limiterDb);
}

void OutputStatistics::publishLoudness(const LUFSMeter& input, const LUFSMeter& output,
                                       const LUFSMeter& mono) noexcept
{
    published.outputMomentaryLufs.store(output.momentaryLufs);
    published.outputShortTermLufs.store(output.shortTermLufs);
    published.outputIntegratedLufs.store(output.integratedLufs);
    published.monoShortTermLufs.store(mono.shortTermLufs);
    published.inputShortTermLufs.store(input.shortTermLufs);

    const float shortTerm = output.shortTermLufs;
    // Readings within 1 LU of the meter's -70 floor do not enter the maximum.
    if (shortTerm > -69.0f && shortTerm > published.shortTermMaxLufs.load())
        published.shortTermMaxLufs.store(shortTerm);
}

void OutputStatistics::scanTruePeak(const float* left, const float* right, int numSamples) noexcept
{
    float peak = 0.0f;
    int overs = 0;
    bool latched = overLatched;

    // The probe's estimates a stretch at a time, then the latch runs over them in order.
    constexpr int stretch = 256;
    float estimates[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min(stretch, numSamples - start);
        outputProbe.process(left + start, right + start, estimates, n);
        for (int i = 0; i < n; ++i)
        {
            const float v = estimates[i];
            peak = std::max(peak, v);

            // The latch releases only below 0.977, about -0.2 dB: estimates 1.02, 0.99, 1.01 make
            // one over, while 1.02, 0.97, 1.01 make two.
            if (!latched && v > 1.0f)
            {
                latched = true;
                ++overs;
            }
            else if (latched && v < 0.977f)
            {
                latched = false;
            }
        }
    }
    overLatched = latched;

    if (overs > 0)
        published.oversCount.fetch_add(overs);

    // The inner bound keeps log10 away from zero; silence gives -180 dB, is lifted to -100 and so
    // does not raise the maximum.
    const float truePeakDb = std::max(20.0f * std::log10(std::max(peak, 1.0e-9f)), -100.0f);
    if (truePeakDb > published.truePeakMaxDb.load())
        published.truePeakMaxDb.store(truePeakDb);
}

void OutputStatistics::resetStatistics() noexcept
{
    published.shortTermMaxLufs.store(-70.0f);
    published.truePeakMaxDb.store(-100.0f);
    published.oversCount.store(0);
    published.statisticsResets.fetch_add(1);
    // An over still in progress counts again after the restart, at its next estimate above 1.
    overLatched = false;
}
