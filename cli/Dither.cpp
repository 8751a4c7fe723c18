#include "cli/Dither.h"

#include <algorithm>
#include <cmath>

namespace
{
// Error feedback of the shaped mode: noise transfer 1 - 1.2 z^-1 + 0.5 z^-2.
constexpr double feedback1 = 1.2;
constexpr double feedback2 = -0.5;

uint64_t splitMix(uint64_t x) noexcept
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

/** xorshift64*: a uniform value in [0, 1) from the top 53 bits. */
double nextUniform(uint64_t& state) noexcept
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (double)((state * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53;
}
} // namespace

void Dither::prepare(int numChannels, int bits, Mode newMode, juce::uint32 newSeed)
{
    jassert(bits >= 2 && bits <= 24);
    channelStates.assign((size_t)std::max(0, numChannels), Channel());
    mode = newMode;
    seed = newSeed;
    scale = std::ldexp(1.0, std::clamp(bits, 2, 24) - 1);
    reset();
}

void Dither::reset()
{
    for (size_t ch = 0; ch < channelStates.size(); ++ch)
    {
        auto& c = channelStates[ch];
        c.random = splitMix(((uint64_t)seed << 32) | (uint64_t)ch);
        if (c.random == 0) // xorshift's one fixed point
            c.random = 1;
        c.error1 = c.error2 = 0.0;
    }
}

void Dither::process(float* const* channels, int numChannels, int numFrames)
{
    jassert(numChannels <= (int)channelStates.size());
    const int n = std::min(numChannels, (int)channelStates.size());
    for (int ch = 0; ch < n; ++ch)
    {
        auto& state = channelStates[(size_t)ch];
        switch (mode)
        {
        case Mode::none:
            processChannel<Mode::none>(state, channels[ch], numFrames);
            break;
        case Mode::tpdf:
            processChannel<Mode::tpdf>(state, channels[ch], numFrames);
            break;
        case Mode::shaped:
            processChannel<Mode::shaped>(state, channels[ch], numFrames);
            break;
        }
    }
}

template <Dither::Mode m>
void Dither::processChannel(Channel& state, float* samples, int numFrames) const noexcept
{
    const double top = scale - 1.0;
    const double step = 1.0 / scale; // a power of two: q * step is exact
    for (int i = 0; i < numFrames; ++i)
    {
        const float in = samples[i];
        // Far beyond full scale the result is the same; the bound keeps the arithmetic finite.
        const double x = std::isnan(in) ? 0.0 : std::clamp((double)in, -2.0, 2.0) * scale;
        double target = x, dither = 0.0;
        if constexpr (m != Mode::none)
            dither = nextUniform(state.random) - nextUniform(state.random);
        if constexpr (m == Mode::shaped)
            target = x - (feedback1 * state.error1 + feedback2 * state.error2);

        const double q = std::floor(target + dither + 0.5);
        if constexpr (m == Mode::shaped)
        {
            // The error before clamping stays within 1.5 LSB, so the feedback cannot run away.
            state.error2 = state.error1;
            state.error1 = q - target;
        }
        samples[i] = (float)(std::clamp(q, -scale, top) * step);
    }
}
