#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace mirel::nolt
{
/** A panel background rendered once into an offscreen image at the display's pixel
    scale and blitted on every later repaint. It renders again only when the size
    changes or the scale moves by more than 0.01; whatever else the painter reads
    takes effect at the next re-render. */
class Surface
{
public:
    using Painter = std::function<void(juce::Graphics&, juce::Rectangle<float>)>;
    using PostProcess = std::function<void(juce::Image&)>;

    /** Draws the background of the area's size at the origin. The painter draws in
        panel coordinates; post, when set, runs over the finished pixels. */
    void draw(juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter, const PostProcess& post);

private:
    juce::Image cache;
    int width = 0, height = 0;
    float scale = 1.0f;
};
} // namespace mirel::nolt
