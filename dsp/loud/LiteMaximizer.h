#pragma once

#include "dsp/common/StereoDelayLine.h"
#include "dsp/loud/BandLimiter.h"
#include "dsp/loud/LiteMaxProbe.h"

#include <vector>

/** LIMIT: look-ahead true-peak (or sample-peak) limiter with band-limiting.

    In TRUE PEAK the signal is band-limited just under 20 kHz and its inter-sample
    peaks are detected by the probe; in SAMPLE PEAK the probe's sample peak is used.
    A sliding maximum over the look-ahead drives a fast gain capped by a slow one,
    and a per-sample safety gain on the delayed signal catches what is left.

    A block is handled in chunks: the band-limiting, the probe, the safety targets and
    the output run over the whole chunk (vectorised), and only the recursive envelopes
    step frame by frame. */
class LiteMaximizer
{
public:
    struct Readings
    {
        /** Deepest gain of the last block in dB (zero or negative). */
        float gainDb = 0.0f;
    };

    void prepare(double sampleRate, int maxBlock);
    void reset();

    /** The ceiling in dBFS, -6 to 0; frames entering after a change are held to it. */
    void setCeilingDb(float ceilingDb) noexcept;
    /** True-peak detection (band-limited, inter-sample peaks) or sample peaks. */
    void setTruePeak(bool truePeak) noexcept;
    /** Whether the limiter acts (Client); disengaged (Pre-master) it passes the delayed
        signal through. Engaging fades in over the look-ahead. */
    void setEngaged(bool engaged) noexcept;

    /** Limits both channels in place; the output is delayed by getLookahead() samples. */
    void process(float* left, float* right, int numSamples);

    /** Runs the DELTA reference through the same band-limiting filter as the limiter path. */
    void bandLimitDelta(float* left, float* right, int numSamples);

    /** Look-ahead D in samples (valid after prepare). */
    int getLookahead() const noexcept { return lookahead; }

    /** Number of band-limiting sections in use (valid after prepare). */
    int getBandLimitSections() const noexcept { return bandLimiter.getSections(); }

    const Readings& getReadings() const noexcept { return readings; }

private:
    /** Most frames handled per pass; the scratch buffers hold one chunk. */
    static constexpr int maxChunk = 128;
    void processChunk(float* left, float* right, int n, float thr, float safetyFactor,
                      float& deepest) noexcept;
    // The steps of a chunk, compiled into processChunk.
    void measureHighShare(const float* dL, const float* dR, int n, float thr) noexcept;
    void exchangeThresholds(int n, float safetyFactor) noexcept;
    void peaksOverTheirThresholds(int n) noexcept;
    void maximumBeforeChunk(int n) noexcept;
    void exchangeRings(const float* dL, const float* dR, const float* left, const float* right,
                       int n) noexcept;
    void computeSafetyTargets(int n) noexcept;
    void stepGains(int n, float& deepest) noexcept;
    void writeOutput(float* left, float* right, int n) const noexcept;

    LiteMaxProbe probe;
    BandLimiter bandLimiter;      // the detection signal's
    BandLimiter deltaBandLimiter; // the same filter on the DELTA reference
    // The limited signal and its detection signal, delayed by the look-ahead.
    StereoDelayLine rawDelay, detectDelay;
    // Every frame's threshold and safety factor travel with it through the look-ahead, so a
    // change of the ceiling or the mode applies exactly to the frames that enter after it.
    std::vector<float> thresholdDelay;
    std::vector<float> safetyFactorDelay;
    // These rings share one write position and are read at more than one point.
    // The probe's peaks of the last ring length frames, each over the threshold of the
    // frames it lies between, for the sliding maximum, and the scratch that receives the
    // ones before a chunk.
    std::vector<float> peakHistory;
    std::vector<float> pastPeaks;
    int lookahead = 0;
    int delayMask = 0;
    int delayWrite = 0;
    float ceilingDb = -0.3f;
    bool truePeakMode = true;
    Readings readings;
    float gain = 1.0f;
    float slowEnvelope = 1.0f;
    float safetyGain = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float slowReleaseCoef = 0.0f;
    float safetyReleaseCoef = 0.0f;
    float mixTarget = 1.0f;
    float mix = 1.0f;
    float mixCoef = 0.0f;
    // Entering Client output the mix rises in a straight line over the look-ahead, so it is
    // whole by the time the first frame from after the switch comes out.
    bool mixRising = false;
    float mixRiseStep = 0.0f;
    // 6 kHz first-order low-pass (bilinear, zero at Nyquist) that splits off the highs.
    float hfSplitCoef = 0.0f;
    float hfSplitPole = 0.0f;
    float hfPowerCoef = 0.0f;
    float hfPower = 0.0f;
    float fullPower = 0.0f;
    float hfLowpass[2] = {0.0f, 0.0f};
    float hfPrevious[2] = {0.0f, 0.0f};
    float hfRatio = 0.0f;
    float hfRatioAttackCoef = 0.0f;
    float hfRatioReleaseCoef = 0.0f;
    int hfCountdown = 0;
    float hfTrimGain = 1.0f;

    // Scratch of one chunk: detection signal, probe values (then over their thresholds), the
    // largest of those in each frame's window before the chunk, thresholds and safety factors
    // of the entering frames, of the frames the probe values lie between and of the frames
    // that come out, the delayed detection and raw signals, safety targets, and the gains,
    // mix and effective gain to apply.
    alignas(32) float detect[2][maxChunk] = {};
    alignas(32) float peaks[maxChunk] = {};
    alignas(32) float olderPeak[maxChunk] = {};
    alignas(32) float threshold[maxChunk] = {};
    alignas(32) float safetyFactors[maxChunk] = {};
    alignas(32) float probedThreshold[maxChunk + 1] = {};
    alignas(32) float delayedThreshold[maxChunk] = {};
    alignas(32) float delayedSafetyFactor[maxChunk] = {};
    alignas(32) float delayedDetect[2][maxChunk] = {};
    alignas(32) float delayedRaw[2][maxChunk] = {};
    alignas(32) float safetyTarget[maxChunk] = {};
    alignas(32) float chunkGain[maxChunk] = {};
    alignas(32) float chunkMix[maxChunk] = {};
    alignas(32) float chunkEffective[maxChunk] = {};
    int chunkLength = maxChunk;
};
