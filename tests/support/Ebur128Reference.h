#pragma once

#include "support/TestSignals.h"

#include <ebur128.h>

#include <vector>

/** libebur128, the tests' independent loudness and true-peak reference, fed two channels.
    The readings are libebur128's own (minus infinity where it has none); floored() gives
    them the meter's floor of -70. */
class Ebur128Reference
{
public:
    /** mode: the EBUR128_MODE_* flags of the readings wanted. */
    Ebur128Reference(double sampleRate, int mode);
    ~Ebur128Reference();
    Ebur128Reference(const Ebur128Reference&) = delete;
    Ebur128Reference& operator=(const Ebur128Reference&) = delete;

    void add(const float* left, const float* right, int numFrames);
    void add(const testsignals::Stereo& x) { add(x.left.data(), x.right.data(), x.size()); }

    double momentary() const;
    double shortTerm() const;
    double integrated() const;
    double loudnessRange() const;
    /** The larger channel's true peak (linear). */
    double truePeak() const;

    static double floored(double lufs);

private:
    ebur128_state* state;
    std::vector<float> interleaved;
};
