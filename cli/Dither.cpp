#include "cli/Dither.h"

#include <algorithm>
#include <cmath>

// Stand-in until the dither is built: plain rounding to the format's steps, whatever the mode.
void Dither::prepare(int, int numBits, Mode, juce::uint32)
{
    bits = numBits;
}

void Dither::reset() {}

void Dither::process(float* const* channels, int numChannels, int numFrames)
{
    const double scale = std::ldexp(1.0, bits - 1);
    const double lowest = -scale, highest = scale - 1.0;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
        {
            const double k = std::clamp(std::nearbyint((double)channels[ch][i] * scale), lowest, highest);
            channels[ch][i] = (float)(k / scale);
        }
}
