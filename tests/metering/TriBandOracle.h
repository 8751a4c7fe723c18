#pragma once

#include <array>
#include <vector>

/** The input-health analyser one sample at a time, written plainly: each channel through
    its own biquads (the 16th-order Butterworth band limit from 88.2 kHz, then LOW = low-pass
    at 120 Hz, MID = high-pass at 120 Hz then low-pass at 4.8 kHz, HIGH = high-pass at
    4.8 kHz), and per band the mean square of the two channels, smoothed over 20 ms for the
    first 150 ms and over 300 ms after, a peak hold falling with 500 ms, and 100 ms blocks
    averaged over the last 3 seconds. */
class TriBandOracle
{
public:
    struct Readings
    {
        float levelDb, peakDb, crestDb, level3sDb;
    };

    explicit TriBandOracle(double sampleRate);

    void push(float left, float right);
    /** The readings as the analyser publishes them after a block. */
    Readings readings(int band) const;

private:
    struct Biquad
    {
        float b0, b1, b2, a1, a2;
        float s1 = 0.0f, s2 = 0.0f;
        float operator()(float x);
    };
    struct Meter
    {
        float meanSquare = 0.0f, peak = 0.0f;
        double blockSum = 0.0;
        std::vector<double> blocks; // every completed 100 ms block's mean square
    };

    std::vector<Biquad> antiAlias[2];
    std::array<std::vector<Biquad>, 3> bandChain[2];
    std::array<Meter, 3> meters;
    float slowCoef, fastCoef, peakDecay;
    long long warmup, blockLength, samples = 0;
};
