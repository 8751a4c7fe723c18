/*
 * Stands in for a panel with a title and, for the framed kind, an empty glass frame. Given a hub,
 * it registers for ticks and counts them, without asking for a repaint.
 */
#include "editor/PanelPlaceholder.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"

PanelPlaceholder::PanelPlaceholder(juce::String panelTitle, Kind panelKind, MeterHub* hubToFollow)
    : title(std::move(panelTitle)), kind(panelKind), hub(hubToFollow)
{
    // Lets clicks pass through to whatever lies behind.
    setInterceptsMouseClicks(false, false);
    if (hub != nullptr)
        hub->addListener(this);
}

PanelPlaceholder::~PanelPlaceholder()
{
    // The hub is optional, but one that was given must still exist here.
    if (hub != nullptr)
        hub->removeListener(this);
}

void PanelPlaceholder::meterHubTicked()
{
    ++ticks;
}

void PanelPlaceholder::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float headingHeight = std::min(bounds.getHeight(), 50.0f);

    if (kind == Kind::framed)
    {
        // The transparent colours mean no glow at the bottom and the faint white rim.
        nolt::glassBase(g, bounds, 18.0f, nolt::colours::glassTint, 0.9f, juce::Colours::transparentBlack);
        nolt::glassDome(g, bounds, 18.0f, juce::Colours::transparentBlack);
    }

    g.setColour(MirelStyle::Colors::textHeader);
    g.setFont(MirelStyle::sansFont(16.0f, juce::Font::bold).withExtraKerningFactor(0.12f));
    g.drawText(title,
               juce::Rectangle<float>(20.0f, 0.0f, std::max(bounds.getWidth() - 40.0f, 0.0f), headingHeight),
               juce::Justification::centredLeft, true);
}
