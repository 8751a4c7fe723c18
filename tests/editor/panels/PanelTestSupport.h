#pragma once

#include "tests/editor/GuiTest.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace panelstest
{
/** A click as the button gets it from the mouse or keyboard: posted, then delivered. */
inline void click(juce::Button& button)
{
    button.triggerClick();
    deliverPendingMessages();
}

/** A mouse event at a position in the component's own coordinates. */
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks, false);
}

/** Paints the component (with its children) into an image at scale 1. */
inline juce::Image render(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

/** Largest channel difference between two colours, alpha included. */
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}
} // namespace panelstest
