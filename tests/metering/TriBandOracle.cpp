/*
 * Computes reference readings for three bands one sample at a time. The constructor designs the
 * filters and time constants for one sample rate; push runs a stereo sample through them, updates
 * each band's meter and closes a block every 100 ms; readings converts the meters to decibels
 * without changing them. Filter states, meters and the sample count carry over between pushes, so
 * samples must arrive in order.
 */
#include "TriBandOracle.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
using Design = juce::dsp::IIR::ArrayCoefficients<float>;

float levelDbOf(double meanSquare)
{
    return (float)std::max(10.0 * std::log10(meanSquare), -70.0);
}
} // namespace

float TriBandOracle::Biquad::operator()(float x)
{
    const float y = b0 * x + s1;
    // Needs s2 from the previous sample, so it has to come before the line that overwrites s2.
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

TriBandOracle::TriBandOracle(double fs)
{
    // Skips c[3], the a0 term, which JUCE's low-pass and high-pass designs already normalise to 1.
    const auto biquad = [](const std::array<float, 6>& c) { return Biquad{c[0], c[1], c[2], c[4], c[5]}; };
    // Section k of 8 has Q = 1 / (2 cos((2k - 1) pi / 32)); k = 1 gives 0.5024.
    const float q16[8] = {0.5024193f, 0.5224986f, 0.566944f,  0.6468218f,
                          0.7881546f, 1.0606776f, 1.7224472f, 5.1011486f};
    // The caps keep both splits below half the sample rate: at 8 kHz highSplit becomes 3360 Hz.
    const auto lowSplit = (float)std::min(0.25 * fs, 120.0);
    const auto highSplit = (float)std::min(0.42 * fs, 4800.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        if (fs >= 88200.0)
            for (const float q : q16)
                antiAlias[ch].push_back(
                    biquad(Design::makeLowPass(fs, (float)std::min(0.45 * fs, 22500.0), q)));
        bandChain[ch][0] = {biquad(Design::makeLowPass(fs, lowSplit, 0.707f))};
        bandChain[ch][1] = {biquad(Design::makeHighPass(fs, lowSplit, 0.707f)),
                            biquad(Design::makeLowPass(fs, highSplit, 0.707f))};
        bandChain[ch][2] = {biquad(Design::makeHighPass(fs, highSplit, 0.707f))};
    }
    slowCoef = 1.0f - std::exp(-1.0f / (0.3f * (float)fs));
    fastCoef = 1.0f - std::exp(-1.0f / (0.02f * (float)fs));
    peakDecay = (float)std::exp(-1.0 / (0.5 * fs));
    warmup = std::lround(0.15 * fs);
    // At least 1, because push takes the sample count modulo this length.
    blockLength = std::max(1L, std::lround(0.1 * fs));
}

void TriBandOracle::push(float left, float right)
{
    float x[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch)
        for (auto& section : antiAlias[ch])
            x[ch] = section(x[ch]);

    const float coef = samples < warmup ? fastCoef : slowCoef;
    for (size_t b = 0; b < 3; ++b)
    {
        float y[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            y[ch] = x[ch];
            for (auto& section : bandChain[ch][b])
                y[ch] = section(y[ch]);
        }
        const double ms = 0.5 * ((double)y[0] * y[0] + (double)y[1] * y[1]);
        auto& m = meters[b];
        const float s = (float)ms;
        // The channels are combined before the peak hold: 0.1 on one and silence on the other give
        // 0.0707, not 0.1.
        const float a = std::sqrt(s);
        m.meanSquare += coef * (s - m.meanSquare);
        m.peak = a > m.peak ? a : a + (m.peak - a) * peakDecay;
        m.blockSum += ms;
    }

    ++samples;
    if (samples % blockLength == 0)
    {
        for (auto& m : meters)
        {
            m.blocks.push_back(m.blockSum / (double)blockLength);
            m.blockSum = 0.0;
        }
        // Filter states that have decayed to the order of 1e-8 are cleared at block ends.
        for (int ch = 0; ch < 2; ++ch)
        {
            for (auto* chain : {&antiAlias[ch], &bandChain[ch][0], &bandChain[ch][1], &bandChain[ch][2]})
                for (auto& section : *chain)
                    for (float* state : {&section.s1, &section.s2})
                        if (std::fabs(*state) <= 1.0e-8f)
                            *state = 0.0f;
        }
    }
}

TriBandOracle::Readings TriBandOracle::readings(int band) const
{
    const auto& m = meters[(size_t)band];
    Readings r;
    r.levelDb = levelDbOf(std::max(m.meanSquare, 1.0e-12f));
    r.peakDb = (float)std::max(20.0 * std::log10(std::max(m.peak, 1.0e-12f)), -70.0);
    r.crestDb = std::max(r.peakDb - r.levelDb, 0.0f);
    r.level3sDb = -70.0f;
    // Before 30 blocks exist the average covers those there are; count never exceeds the size, so
    // the start index cannot wrap below zero.
    const size_t count = std::min<size_t>(m.blocks.size(), 30);
    double sum = 0.0;
    for (size_t k = m.blocks.size() - count; k < m.blocks.size(); ++k)
        sum += m.blocks[k];
    if (count > 0 && sum > 0.0)
        r.level3sDb = levelDbOf(sum / (double)count);
    return r;
}
