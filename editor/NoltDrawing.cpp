/*
 * Paints a layered glass look from translucent gradients, and roughens a finished image with
 * seeded noise. glassBase and glassDome are the two halves of one panel: the caller draws the
 * first, then the content, then the second, with the same rectangle and corner so that their edges
 * meet. Both, like tube, clip to a rounded path inside a scope, and the clip ends with that scope.
 * applyGrain works on the pixels of an image instead of a graphics context. No state is kept
 * between calls.
 */
#include "editor/NoltDrawing.h"

#include "editor/NoltRandom.h"

#include <algorithm>

namespace mirel::nolt
{
namespace
{
const juce::Colour black = juce::Colours::black;
const juce::Colour white = juce::Colours::white;

juce::Path roundedRect(juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle(r, corner);
    return p;
}
} // namespace

void glassBase(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour base, float opacity,
               juce::Colour tint)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // The shadow reaches one pixel past r on each side, so it has to be drawn before the clip
    // below cuts everything to r. A panel of zero width still gets it, as a strip 2 pixels wide.
    g.setColour(withAlphaByte(black, 0x8c));
    g.fillRoundedRectangle({x - 1.0f, y - 1.0f, std::max(w + 2.0f, 0.0f), std::max(h + 2.0f, 0.0f)},
                           corner + 1.0f);

    if (w <= 0.0f || h <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(roundedRect(r, corner));

    // withAlpha replaces the alpha of base instead of multiplying it: at opacity 0.72 the top
    // starts at 0.92 * 0.72 = 0.66, whatever alpha base came with.
    g.setGradientFill(juce::ColourGradient::vertical(base.withAlpha(0.92f * opacity), y,
                                                     juce::Colour(0xff05070cu).withAlpha(opacity), y + h));
    g.fillRect(r);

    g.setGradientFill(
        juce::ColourGradient::vertical(withAlphaByte(black, 0x73), y, withAlphaByte(black, 0), y + 10.0f));
    g.fillRect(juce::Rectangle<float>(x, y, w, 10.0f));

    if (!tint.isTransparent())
    {
        g.setGradientFill(juce::ColourGradient::vertical(withAlphaByte(tint, 0), y + h - 18.0f,
                                                         withAlphaByte(tint, 0x12), y + h));
        g.fillRect(juce::Rectangle<float>(x, y + h - 18.0f, w, 18.0f));
    }
}

void glassDome(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour rim)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    if (w > 0.0f && h > 0.0f)
    {
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(roundedRect(r, corner));
        // The ellipse spans y - 0.58h to y + 0.42h, and the gradient fades out at that same lower
        // edge, so the sheen has no hard line at its lowest point.
        g.setGradientFill(juce::ColourGradient::vertical(withAlphaByte(white, 0x16), y,
                                                         withAlphaByte(white, 0), y + 0.42f * h));
        g.fillEllipse(x - 0.12f * w, y - 0.58f * h, 1.24f * w, h);
    }

    g.setColour(rim.isTransparent() ? withAlphaByte(white, 0x14) : withAlphaByte(rim, 0x29));
    // The inset of half a pixel puts the 1 pixel stroke just inside r; centred on the edge of r,
    // half of it would fall outside.
    g.drawRoundedRectangle({x + 0.5f, y + 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)}, corner,
                           1.0f);

    // The line stops 0.6 * corner short of each side to keep off the rounded corners: a card 240
    // wide with corner 12 gets 225.6 pixels, starting at x + 7.2.
    const float highlightWidth = w - 1.2f * corner;
    if (highlightWidth > 0.0f)
    {
        juce::ColourGradient highlight(withAlphaByte(white, 0), x, 0.0f, withAlphaByte(white, 0), x + w, 0.0f,
                                       false);
        highlight.addColour(0.5, withAlphaByte(white, 0x42));
        g.setGradientFill(highlight);
        g.fillRect(juce::Rectangle<float>(x + 0.6f * corner, y + 1.0f, highlightWidth, 1.0f));
    }
}

void tube(juce::Graphics& g, juce::Rectangle<float> r, float fillTopY, juce::Colour colour)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float c = w / 2.0f;

    g.setColour(withAlphaByte(black, 0x99));
    g.fillRoundedRectangle({x - 1.0f, y - 1.0f, std::max(w + 2.0f, 0.0f), std::max(h + 2.0f, 0.0f)},
                           c + 1.0f);

    g.setColour(juce::Colour(0xeb070910u));
    g.fillRoundedRectangle(r, c);

    // The wall takes 12% of the width but at least 1.5 pixels: a tube 8 wide gets 1.5 on each
    // side, which leaves 5 for the liquid.
    const float e = std::max(0.12f * w, 1.5f);
    const float iw = std::max(w - 2.0f * e, 0.0f);
    const float ih = std::max(h - 2.0f * e, 0.0f);
    const float innerTop = y + e;
    const float innerBottom = y + e + ih;

    if (fillTopY >= 0.0f && fillTopY < innerBottom - 1.0f && iw > 0.0f)
    {
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(roundedRect({x + e, innerTop, iw, ih}, iw / 2.0f));
        // A surface above the inner top is pulled down to it, so the meniscus of a full tube stays
        // inside the clip.
        const float ft = std::max(innerTop, fillTopY);
        const juce::Rectangle<float> liquid(x + e, ft, iw, innerBottom - ft);

        // Glow just above the surface.
        g.setGradientFill(juce::ColourGradient::vertical(withAlphaByte(colour, 0), ft - 14.0f,
                                                         withAlphaByte(colour, 0x29), ft));
        g.fillRect(juce::Rectangle<float>(x + e, ft - 14.0f, iw, 14.0f));

        // The liquid: dark edges, a brighter column left of the middle.
        auto shade = [&](float k) { return withAlphaByte(colour.withMultipliedBrightness(k), 0xf2); };
        // Both end points share one y, so the shading varies only across the tube and does not
        // depend on the fill level.
        juce::ColourGradient body(shade(0.16f), x + e, 0.0f, shade(0.16f), x + e + iw, 0.0f, false);
        body.addColour(0.22, shade(0.55f));
        body.addColour(
            0.4, withAlphaByte(colour.withMultipliedBrightness(0.85f).interpolatedWith(white, 0.08f), 0xf2));
        body.addColour(0.62, shade(0.55f));
        g.setGradientFill(body);
        g.fillRect(liquid);

        // Depth towards the bottom.
        g.setGradientFill(juce::ColourGradient::vertical(withAlphaByte(black, 0), ft,
                                                         withAlphaByte(black, 0x59), innerBottom));
        g.fillRect(liquid);

        // Meniscus.
        juce::Path meniscus;
        // The ends at ft + 1.2 and the control point at ft + 2.6 put the middle of the curve at ft
        // + 1.9, a sag of 0.7 pixels.
        meniscus.startNewSubPath(x + e, ft + 1.2f);
        meniscus.quadraticTo(x + e + iw / 2.0f, ft + 2.6f, x + e + iw, ft + 1.2f);
        g.setColour(withAlphaByte(colour.interpolatedWith(white, 0.35f), 0xd9));
        g.strokePath(meniscus,
                     juce::PathStrokeType(1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Glass over the liquid.
    juce::ColourGradient glass(withAlphaByte(white, 0), x, 0.0f, withAlphaByte(white, 0), x + w, 0.0f, false);
    glass.addColour(0.12, withAlphaByte(white, 0));
    glass.addColour(0.27, withAlphaByte(white, 0x1a));
    glass.addColour(0.45, withAlphaByte(white, 0));
    g.setGradientFill(glass);
    g.fillRoundedRectangle({x, y + 2.0f, w, std::max(h - 4.0f, 0.0f)}, c);

    // The straight part between the round ends is h - w, since c is half the width. It is zero for
    // a tube no taller than it is wide, and the two streaks below then disappear.
    const float highlightHeight = std::max(h - 2.0f * c, 0.0f);
    g.setColour(withAlphaByte(white, 0x4c));
    g.fillRect(juce::Rectangle<float>(x + 0.27f * w, y + c, 1.0f, highlightHeight));
    g.setColour(withAlphaByte(white, 0x0f));
    g.fillRect(juce::Rectangle<float>(x + 0.82f * w, y + c, 1.0f, highlightHeight));

    g.setColour(withAlphaByte(white, 0x1a));
    g.drawRoundedRectangle({x + 0.5f, y + 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)}, c, 1.0f);
}

void applyGrain(juce::Image& image, uint32_t seed, GrainStep (*step)(float u1, float u2))
{
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    Lcg random(seed);

    for (int py = 0; py < pixels.height; ++py)
    {
        for (int px = 0; px < pixels.width; ++px)
        {
            // Both draws come before the alpha test, so pixel (px, py) gets numbers 2 * (py *
            // width + px) and the one after it: at width 100, pixel (3, 1) gets 206 and 207,
            // counted from 0.
            const float u1 = random.next();
            const float u2 = random.next();

            // The cast relies on the image being in ARGB format; other formats lay out their
            // pixels differently.
            auto* pixel = reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(px, py));
            const int a = pixel->getAlpha();
            if (a == 0)
                continue;

            const GrainStep change = step(u1, u2);
            // In premultiplied form white is c = a, and a channel above a is not a valid colour.
            // With a = 200, c = 100 and lift 0.1, scale 1 gives 110, while scale 2 gives 220 and
            // is held at 200.
            auto grain = [&](int c)
            {
                const int v = static_cast<int>(
                    change.scale * (static_cast<float>(c) + change.lift * static_cast<float>(a - c)) + 0.5f);
                return static_cast<juce::uint8>(juce::jlimit(0, a, v));
            };
            pixel->setARGB(static_cast<juce::uint8>(a), grain(pixel->getRed()), grain(pixel->getGreen()),
                           grain(pixel->getBlue()));
        }
    }
}
} // namespace mirel::nolt
