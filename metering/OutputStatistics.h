#pragma once

#include "dsp/loud/LiteMaxProbe.h"
#include "metering/LUFSMeter.h"
#include "metering/PublishedMeters.h"

/** Statistics of the final output: loudness publication with the short-term
    maximum, the true-peak maximum and the over count (with hysteresis), and the
    lowering of the six deepest gain readings. Audio thread only. */
class OutputStatistics
{
public:
    explicit OutputStatistics(PublishedMeters& record) : published(record) {}

    void prepare(double sampleRate);
    /** Clears the probe history; the published record is reset by its owner. */
    void reset();

    void publishGainReadings(float clarityNetsDb, float glueGainReductionDb, float densityLiftDb,
                             float clipLowDb, float clipHighDb, float limiterDb) noexcept;
    void publishLoudness(const LUFSMeter& input, const LUFSMeter& output, const LUFSMeter& mono) noexcept;
    void scanTruePeak(const float* left, const float* right, int numSamples) noexcept;
    /** Maxima and overs restart; the caller resets the output and mono meters. */
    void resetStatistics() noexcept;

    bool isOverLatched() const noexcept { return overLatched; }

private:
    PublishedMeters& published;
    LiteMaxProbe outputProbe;
    bool overLatched = false;
};
