#pragma once

#include <juce_graphics/juce_graphics.h>

/** Shared drawing primitives of the editor: the glass pair that frames every panel
    and card, and the liquid tube of the loudness meters and input-health pillars. */
namespace nolt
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
} // namespace nolt
