#pragma once

#include <vector>

/** Readings of a render over time, one point per interval of output time. */
struct RenderTimeline
{
    struct Point
    {
        double seconds = 0.0;              ///< output time at the end of the interval
        float inputShortTermLufs = -70.0f; ///< the aligned input's short-term loudness
        float outputShortTermLufs = -70.0f;
        float clipLowDb = 0.0f; ///< deepest readings within the interval (<= 0)
        float clipHighDb = 0.0f;
        float limiterDb = 0.0f;
    };

    static constexpr double intervalSeconds = 0.1;

    std::vector<Point> points;
    double durationSeconds = 0.0;
};
