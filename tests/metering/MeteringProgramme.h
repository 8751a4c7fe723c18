#pragma once

#include "support/TestSignals.h"

#include <cmath>

namespace meteringtest
{
/** Pink noise with a loud start, a fade to silence long enough for the filters to decay
    to nothing, and a quieter restart: the readings pass through every state. */
struct Programme
{
    testsignals::Signal left, right;

    Programme(double fs, double seconds)
    {
        const int n = (int)(fs * seconds);
        left = testsignals::pinkNoise(n, 0.2, 3);
        right = testsignals::pinkNoise(n, 0.2, 4);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / fs;
            const float g = t < 2.0   ? 1.0f
                            : t < 3.0 ? (float)std::pow(1.0e-4, t - 2.0)
                            : t < 4.5 ? 0.0f
                                      : 0.3f;
            left[(size_t)i] *= g;
            right[(size_t)i] *= g;
        }
    }
    int size() const { return (int)left.size(); }
};
} // namespace meteringtest
