#pragma once

#include "cli/RenderTimeline.h"

#include <juce_graphics/juce_graphics.h>

/** Draws a render's timeline off screen: the input's and the output's short-term
    loudness over time above, the gain reduction of the three LOUD stages (clip low,
    clip high, limiter) below, with labelled axes and legends. */
class LoudnessPlot
{
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 720;

    static juce::Image draw(const RenderTimeline& timeline, int width = defaultWidth,
                            int height = defaultHeight);

    /** Encodes the image as PNG into file; returns the one-line reason of a failure or an empty string. */
    static juce::String writePng(const juce::Image& image, const juce::File& file);

    /** Step between time-axis labels so that about eight to twelve labels fit. */
    static double timeStep(double durationSeconds) noexcept;

    /** Depth of the gain-reduction axis: 6 dB, or the smallest of 12, 24, 48 dB that shows the deepest value.
     */
    static float reductionRange(float deepestDb) noexcept;
};
