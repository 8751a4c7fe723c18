/*
 * Feeds planar stereo blocks to a libebur128 state as interleaved floats and reads its meters
 * back. The state accumulates over add() calls, so a reading covers what was fed before it. A
 * reading whose mode flag the constructor was not given fails the running test through gtest.
 */
#include "support/Ebur128Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
double read(int (*get)(ebur128_state*, double*), ebur128_state* state)
{
    // Left in place when the call fails, so the test carries on with a value that floored() turns
    // into -70.
    double value = -HUGE_VAL;
    EXPECT_EQ(get(state, &value), EBUR128_SUCCESS) << "libebur128 has no such reading in this mode";
    return value;
}
} // namespace

Ebur128Reference::Ebur128Reference(double sampleRate, int mode)
    : state(ebur128_init(2, (unsigned long)sampleRate, mode))
{
}

Ebur128Reference::~Ebur128Reference()
{
    ebur128_destroy(&state);
}

void Ebur128Reference::add(const float* left, const float* right, int numFrames)
{
    interleaved.resize((size_t)numFrames * 2);
    for (int i = 0; i < numFrames; ++i)
    {
        // Frame 3 lands at indices 6 (left) and 7 (right).
        interleaved[(size_t)(2 * i)] = left[i];
        interleaved[(size_t)(2 * i + 1)] = right[i];
    }
    // The count is in frames, half the number of floats in the buffer.
    ebur128_add_frames_float(state, interleaved.data(), (size_t)numFrames);
}

double Ebur128Reference::momentary() const
{
    return read(ebur128_loudness_momentary, state);
}

double Ebur128Reference::shortTerm() const
{
    return read(ebur128_loudness_shortterm, state);
}

double Ebur128Reference::integrated() const
{
    return read(ebur128_loudness_global, state);
}

double Ebur128Reference::loudnessRange() const
{
    return read(ebur128_loudness_range, state);
}

double Ebur128Reference::truePeak() const
{
    double best = 0.0;
    for (unsigned int ch = 0; ch < 2; ++ch)
    {
        double peak = 0.0;
        EXPECT_EQ(ebur128_true_peak(state, ch, &peak), EBUR128_SUCCESS);
        best = std::max(best, peak);
    }
    return best;
}

double Ebur128Reference::floored(double lufs)
{
    // -82 and minus infinity both become -70; -23 passes unchanged.
    return std::isfinite(lufs) ? std::max(lufs, -70.0) : -70.0;
}
