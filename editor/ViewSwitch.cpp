/*
 * Draws a two-position pill and turns mouse releases into a state change. One flag holds the state
 * for both painting and hit testing. The program and the user change it by separate paths, and
 * only the user's path notifies the owner, so an owner can call setState from its callback without
 * starting a loop.
 */
#include "editor/ViewSwitch.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"

void ViewSwitch::setState(bool shouldShowMonitoring)
{
    if (monitoring == shouldShowMonitoring)
        return;
    monitoring = shouldShowMonitoring;
    repaint();
}

void ViewSwitch::paint(juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced(1.0f);
    const float corner = r.getHeight() / 2.0f;
    mirel::nolt::glassBase(g, r, corner, juce::Colour(0xff0b0e18u), 0.9f, juce::Colours::transparentBlack);
    mirel::nolt::glassDome(g, r, corner, juce::Colours::transparentBlack);

    const float halfW = r.getWidth() / 2.0f;
    // The thumb keeps 2 px clear within its half. At a width of 202, halfW is 100 and the thumb
    // spans 3 to 99 or 103 to 199.
    const juce::Rectangle<float> thumb(monitoring ? 3.0f + halfW : 3.0f, 3.0f, halfW - 4.0f,
                                       r.getHeight() - 4.0f);
    const float thumbCorner = (r.getHeight() - 4.0f) / 2.0f;
    mirel::nolt::glassBase(g, thumb, thumbCorner, mirel::nolt::colours::star, 0.18f,
                           mirel::nolt::colours::star);
    mirel::nolt::glassDome(g, thumb, thumbCorner, mirel::nolt::colours::star);

    const juce::Colour selected(0xffe6f4ffu);
    g.setFont(mirel::style::sansFont(9.5f, juce::Font::bold).withExtraKerningFactor(0.1f));
    g.setColour(monitoring ? mirel::style::palette::textLabel : selected);
    g.drawText("CONTROLS", juce::Rectangle<float>(1.0f, 1.0f, halfW, r.getHeight()),
               juce::Justification::centred, false);
    g.setColour(monitoring ? selected : mirel::style::palette::textLabel);
    g.drawText("MONITORING", juce::Rectangle<float>(halfW + 1.0f, 1.0f, halfW, r.getHeight()),
               juce::Justification::centred, false);
}

void ViewSwitch::mouseUp(const juce::MouseEvent& e)
{
    // A drag that ends outside the switch is a cancelled press.
    if (e.x < 0 || e.y < 0 || e.x >= getWidth() || e.y >= getHeight())
        return;

    // The middle pixel belongs to the right half: at a width of 202, x = 101 selects MONITORING.
    const bool requested = e.x >= getWidth() / 2;
    if (requested == monitoring)
        return;

    // Stored before the callback runs, so getState() already returns the new value inside it.
    monitoring = requested;
    repaint();
    // Calling an empty std::function would throw, so the callback is optional.
    if (onChange)
        onChange(monitoring);
}
