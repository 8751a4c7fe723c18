#pragma once

/** Interpolating true-peak detector: windowed-sinc interpolation at 1/8 steps
    between the two centre samples of a 64-sample window. */
class LiteMaxProbe
{
public:
    static constexpr int numTaps = 64;
    static constexpr int numPositions = 7;

    void prepare(int unused, double sampleRate);
    void reset();

    /** Pushes one stereo frame and returns the peak estimate between the samples
        32 and 31 frames old. */
    float tick(float left, float right) noexcept;

    /** Largest magnitude of the two centre samples at the last tick. */
    float getSamplePeak() const noexcept { return samplePeak; }

private:
    // Interpolator k - 1 estimates the point k/8 of the way from the sample 32 old to
    // the one 31 old; each has unity gain at DC.
    alignas(16) float taps[numPositions][numTaps] = {};
    // Each input is written twice (p and p + 64) so any 64 consecutive samples are contiguous.
    alignas(16) float historyL[2 * numTaps] = {};
    alignas(16) float historyR[2 * numTaps] = {};
    int writePos = 0;
    int phaseStep = 1;
    float samplePeak = 0.0f;
};
