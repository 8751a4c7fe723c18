#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/** Shared drawing primitives of the editor: the glass pair that frames every panel
    and card, the liquid tube of the loudness meters and input-health pillars, and the
    grain of the cached backgrounds. */
namespace mirel::nolt
{
namespace colours
{
inline const juce::Colour space{0xff05060bu};
inline const juce::Colour star{0xffa8d8ffu};
inline const juce::Colour violet{0xff7b6cffu};
inline const juce::Colour aqua{0xff38d6c8u};
inline const juce::Colour platinum{0xffe8e8f2u};
inline const juce::Colour rose{0xffffc0c8u};
inline const juce::Colour glassTint{0xff0a0d17u};
} // namespace colours

/** c with its alpha set to a byte, 0 ... 255. */
inline juce::Colour withAlphaByte(juce::Colour c, int alpha)
{
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}

/** The dark glass body under a panel's content: drop shadow, body gradient, inner top
    shadow and, when tint is not transparent, a faint glow of tint along the bottom. */
void glassBase(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour base, float opacity,
               juce::Colour tint);

/** The glass over a panel's content: an upper sheen, the rim (rim at alpha 0x29, or a
    faint white one when rim is transparent) and a thin highlight along the top. */
void glassDome(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour rim);

/** A vertical glass tube with coloured liquid whose surface lies at fillTopY; a
    negative fillTopY, or one at or below a pixel above the inner bottom, draws none. */
void tube(juce::Graphics& g, juce::Rectangle<float> r, float fillTopY, juce::Colour colour);

/** What the grain does to one pixel: lift it toward white by lift, then scale it. */
struct GrainStep
{
    float lift;
    float scale;
};

/** A grain pass over a finished background: every pixel once, rows top to bottom and
    each row left to right. A generator seeded with seed draws u1 and u2 for every pixel,
    transparent ones included, so the pattern does not depend on the picture; step turns
    them into the pixel's change. Each premultiplied channel c of a pixel with alpha a
    becomes trunc(scale * (c + lift * (a - c)) + 0.5), clamped to 0 ... a; transparent
    pixels stay as they are. */
void applyGrain(juce::Image& image, uint32_t seed, GrainStep (*step)(float u1, float u2));
} // namespace mirel::nolt
