#pragma once

#include "support/BlockRunner.h"
#include "support/TestSignals.h"

#include <cmath>
#include <vector>

/** Stereo signals, block-wise processing and measurements for the BUS dynamics tests. */
namespace dyntest
{
using testsignals::concat;
using testsignals::Signal;
using testsignals::Stereo;

/** Constant-power stereo tone: left sine, right cosine, each of the given peak amplitude. */
/** A knob's percentage as the amount a stage takes; the tests speak in the knobs' units. */
inline float amountOf(float percent)
{
    return percent * 0.01f;
}

inline Stereo quadratureTone(double frequency, double rate, int n, double amplitude)
{
    return {testsignals::sine(frequency, rate, n, amplitude),
            testsignals::sine(frequency, rate, n, amplitude, M_PI / 2)};
}

/** The same tone on both channels (mono), or with the right channel inverted (side only). */
inline Stereo monoTone(double frequency, double rate, int n, double amplitude, bool sideOnly = false)
{
    auto s = testsignals::sine(frequency, rate, n, amplitude);
    auto r = s;
    if (sideOnly)
        for (auto& v : r)
            v = -v;
    return {s, r};
}

inline Stereo silence(int n)
{
    return {Signal((size_t)n, 0.0f), Signal((size_t)n, 0.0f)};
}

inline Stereo scaled(Stereo s, double gainDb)
{
    const auto g = (float)std::pow(10.0, gainDb / 20.0);
    for (auto* ch : {&s.left, &s.right})
        for (auto& v : *ch)
            v *= g;
    return s;
}

using testsignals::processInBlocks;

/** Level change in dB from in to out over [start, end), both channels together. */
double gainDb(const Stereo& in, const Stereo& out, int start, int end);

/** Gain that maps in to out at sample i (from the larger-magnitude channel), in dB. */
double sampleGainDb(const Stereo& in, const Stereo& out, int i);

/** True when out is in multiplied by one gain per frame, the same for both channels. */
bool sameGainOnBothChannels(const Stereo& in, const Stereo& out, double tolerance = 2.0e-6);

bool allFinite(const Stereo& s);
bool identical(const Stereo& a, const Stereo& b);
} // namespace dyntest
