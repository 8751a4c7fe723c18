#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's shared style: the panel palette, the fonts and the heading of a
    framed well. Free helpers without state. */
namespace mirel::style
{
namespace palette
{
inline const juce::Colour background{0xff08080cu};
inline const juce::Colour moduleBg{0xff0f0f14u};
inline const juce::Colour textHeader{0xfff0f0f5u};
inline const juce::Colour textLabel{0xff9a9aabu};
inline const juce::Colour lowBlue{0xff77bbffu};
inline const juce::Colour midGreen{0xff77ffbbu};
inline const juce::Colour highRed{0xffff7788u};
inline const juce::Colour trackDark{0xff1a1a1eu};
} // namespace palette

/** "Helvetica Neue" at the height, plain (0) or bold (juce::Font::bold). */
juce::Font sansFont(float height, int styleFlags);

/** "Helvetica Neue" Light; the height is clamped to 0.1 ... 10000. */
juce::Font lightFont(float height);

/** "Menlo"; callers ask for 13 bold and set their own height and style on the result. */
juce::Font monoFont(float height, int styleFlags);

/** The heading of a framed well: an accent tick, the title on the left and, when
    given, the subtitle on the right. */
void drawWellTitle(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title,
                   const juce::String& subtitle, juce::Colour accent);
} // namespace mirel::style
