#pragma once

#include "dsp/common/StereoDelayLine.h"
#include "dsp/loud/BandSplit120.h"
#include "dsp/loud/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>
#include <memory>
#include <vector>

/** CLIP 120 Hz and FINAL CLIP: band-split soft clipper whose clipping residual
    alone runs through the oversampler; also narrows the bass by FOCUS.

    The unclipped 120 Hz band sum (an all-pass of the input) stays at the host rate
    and is delayed by the oversampler's latency; only (clipped - unclipped) is
    resampled and added back, so a signal below every knee leaves untouched by the
    oversampling filters. */
class LiteSplitClipper
{
public:
    LiteSplitClipper();
    ~LiteSplitClipper();

    void prepare(double sampleRate, int maxBlockSize);
    void reset();

    struct Readings
    {
        /** Clipping depth of the last block in dB (zero or negative): the 120 Hz band's clip
            and the final clip. */
        float lowClipDb = 0.0f;
        float highClipDb = 0.0f;
    };

    /** The output ceiling in dBFS, -6 to 0. */
    void setCeilingDb(float ceilingDb) noexcept;
    /** The GLUE amount, 0 to 1: the bass band's ceiling sits 2 dB (none) to 3 dB (full)
        under the ceiling. */
    void setGlueAmount(float amount) noexcept;
    /** The FOCUS amount, 0 to 1: how far the bass under 120 Hz is narrowed towards mono. */
    void setFocus(float amount) noexcept;
    /** Whether the clips act (Client); disengaged (Pre-master) the stage glides to passing
        its band-summed input through. */
    void setEngaged(bool engaged) noexcept;

    /** Processes both channels in place. When deltaLeft/deltaRight are not null they
        receive the unclipped band sum aligned with the output. */
    void process(float* left, float* right, int numSamples, float* deltaLeft, float* deltaRight);

    /** The oversampler's half-band stages at a host rate: 8x below 88.2 kHz, 4x below
        176.4 kHz, else 2x, the first stage the steepest. */
    static std::vector<HalfBandOversampler::StageDesign> oversamplerStages(double sampleRate);

    /** Latency of the oversampler in host samples (valid after prepare). */
    int getOsLatency() const noexcept { return osLatency; }

    /** Oversampling factor in use (1 before prepare). */
    int getOversamplingFactor() const noexcept { return osFactor; }

    const Readings& getReadings() const noexcept { return readings; }

    // Knees and ceilings of the three clips, as linear gains.
    static constexpr float lowKnee = 0.70794576f;    // -3 dB under the low band's ceiling
    static constexpr float highKnee = 0.84139514f;   // -1.5 dB under the ceiling
    static constexpr float finalKnee = 0.79432821f;  // -2 dB under the final clip's ceiling
    static constexpr float finalAbove = 1.0592537f;  // final clip ceiling, +0.5 dB over the ceiling
    static constexpr float guardFloor = 0.25118864f; // the bass guard never goes deeper than -12 dB

private:
    // The oversampled pass runs in chunks: the control smoothers, then a tight recursive
    // loop (split, narrowing, band powers, peak envelope, guard), then the clips,
    // vectorised across time. The first two leave their per-sample values in the scratch.
    void runHostRatePass(const float* left, const float* right, int len) noexcept;
    void runOversampledPass(float* left, float* right, int osLen, float ceilTarget, float bassTarget,
                            float& lowRatio, float& highRatio) noexcept;
    bool smoothControls(int n, float ceilTarget, float bassTarget) noexcept;
    void splitAndFollow(const float* left, const float* right, int n, bool focusSettled) noexcept;
    void followRun(const float* left, const float* right, int from, int to, bool focusSettled) noexcept;
    void clipBands(float* left, float* right, int n, float& lowRatio, float& highRatio) noexcept;

    HalfBandOversampler oversampler;
    BandSplit120 baseSplit;     // host rate
    BandSplit120 osSplit;       // oversampled rate
    StereoDelayLine splitDelay; // the band sum, delayed by the oversampler's latency
    std::vector<float> dryAligned[2];
    int osLatency = 0;
    int osFactor = 1;
    int maxBlock = 1;
    double sampleRate = 0.0;

    float ceilingDb = -0.3f;
    float bassCeilingOffsetDb = -3.0f;
    float mixTarget = 1.0f;
    float ceilingGain = 1.0f;
    float bassCeilingGain = 1.0f;
    float mix = 1.0f;
    float osSmoothCoef = 0.0f;
    float focusTarget = 0.0f;
    Readings readings;
    float focusBase = 0.0f;
    float focusOs = 0.0f;
    float baseSmoothCoef = 0.0f;
    float highPeakAttackCoef = 0.0f;
    float highPeakReleaseCoef = 0.0f;
    float highPeakEnv = 0.0f;
    float guardAmount = 0.0f;
    double bandPowerCoef = 0.0;
    double bandPower[2] = {0.0, 0.0};
    int guardCountdown = 0;

    // Per-sample scratch of one chunk of the oversampled pass (at most scratchLength samples).
    std::vector<float> osBands;                            // per sample: low L, low R, high L, high R
    std::vector<float> osCeil, osBassGain, osMix, osFocus; // the smoothed controls
    std::vector<float> osHighPeak, osGuard;                // highPeakEnv and guardAmount
    int scratchLength = 0;
};
