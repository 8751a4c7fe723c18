/*
 * Hands out the editor's fonts and paints the heading of a framed well. The font helpers forward
 * to the shared MirelTypefaces object, so whichever is called first creates it. The heading takes
 * its own fonts the same way and positions everything from the rectangle's top corners.
 */
#include "editor/MirelStyle.h"

#include "editor/MirelTypefaces.h"

namespace mirel::style
{
juce::Font sansFont(float height, int styleFlags)
{
    return MirelTypefaces::get().sans(height, styleFlags);
}

juce::Font lightFont(float height)
{
    return MirelTypefaces::get().light(juce::jlimit(0.1f, 10000.0f, height));
}

juce::Font monoFont(float height, int styleFlags)
{
    return MirelTypefaces::get().mono(height, styleFlags);
}

void drawWellTitle(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title,
                   const juce::String& subtitle, juce::Colour accent)
{
    g.setColour(accent);
    g.fillRect(juce::Rectangle<float>(r.getX() + 10.0f, r.getY() + 7.0f, 2.0f, 9.0f));

    g.setColour(accent.withAlpha(static_cast<juce::uint8>(0xd9)));
    g.setFont(sansFont(9.5f, juce::Font::bold).withExtraKerningFactor(0.13f));
    g.drawText(title, juce::Rectangle<float>(r.getX() + 17.0f, r.getY() + 5.0f, 260.0f, 14.0f),
               juce::Justification::centredLeft, false);

    // The box ends 10 px inside the right edge. It stays clear of the title's box, which ends 277
    // px from the left, while the well is at least 487 wide.
    if (subtitle.isNotEmpty())
    {
        g.setColour(palette::textLabel.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.setFont(sansFont(9.5f, juce::Font::plain).withExtraKerningFactor(0.06f));
        g.drawText(subtitle, juce::Rectangle<float>(r.getRight() - 210.0f, r.getY() + 5.0f, 200.0f, 14.0f),
                   juce::Justification::centredRight, false);
    }
}
} // namespace mirel::style
