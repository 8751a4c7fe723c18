/*
 * Renders a panel background into an offscreen image when its size or pixel scale has changed, and
 * otherwise just stretches the kept image onto the target. A re-render runs the painter and then
 * post on a software image, then converts the result to the native type for the blits.
 */
#include "editor/NoltSurface.h"

#include <cmath>

namespace mirel::nolt
{
void Surface::draw(juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter,
                   const PostProcess& post)
{
    const int w = area.getWidth();
    const int h = area.getHeight();
    const float s = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);

    if (!cache.isValid() || w != width || h != height || std::abs(s - scale) > 0.01f)
    {
        width = w;
        height = h;
        scale = s;

        const int imageWidth = std::max(1, juce::roundToInt(static_cast<float>(w) * s));
        const int imageHeight = std::max(1, juce::roundToInt(static_cast<float>(h) * s));
        juce::Image image(juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());

        {
            // The enclosing scope ends this context before post touches the pixels.
            juce::Graphics ig(image);
            // Scaling by the rounded size instead of s makes the painter fill the image exactly:
            // width 101 at scale 1.25 gives 126 pixels and a factor of 126 / 101.
            ig.addTransform(juce::AffineTransform::scale(
                w > 0 ? static_cast<float>(imageWidth) / static_cast<float>(w) : 1.0f,
                h > 0 ? static_cast<float>(imageHeight) / static_cast<float>(h) : 1.0f));
            painter(ig, juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)));
        }

        if (post)
            post(image);

        cache = juce::NativeImageType().convert(image);
    }

    // A panel squeezed to nothing shows nothing (and must not blit with a zero scale).
    if (w > 0 && h > 0 && !g.isClipEmpty())
        g.drawImageTransformed(cache, juce::AffineTransform::scale(
                                          static_cast<float>(w) / static_cast<float>(cache.getWidth()),
                                          static_cast<float>(h) / static_cast<float>(cache.getHeight())));
}
} // namespace mirel::nolt
