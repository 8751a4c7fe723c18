#pragma once

/** Interpolating true-peak detector: windowed-sinc interpolation at 1/8 steps
    between the two centre samples of a 64-sample window. */
class LiteMaxProbe
{
public:
    void prepare(int unused, double sampleRate);
    void reset();

    /** Pushes one stereo frame and returns the peak estimate between the samples
        32 and 31 frames old. */
    float tick(float left, float right);

    /** Largest magnitude of the two centre samples at the last tick. */
    float getSamplePeak() const noexcept { return samplePeak; }

private:
    float samplePeak = 0.0f;
};
