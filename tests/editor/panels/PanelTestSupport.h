#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace juce
{
// The framework's own step of its message loop (the loop itself is not built into the
// plug-in); a test uses it to deliver posted clicks and timer callbacks.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace panels_test
{
/** Brings up the framework's GUI side for one test; drawing into images needs no display. */
class GuiFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

/** Delivers every message already posted (clicks, async updates). */
inline void deliverPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

/** Runs the message loop until done() holds or the time runs out; true when it held. */
inline bool runMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        deliverPendingMessages();
        juce::Thread::sleep(1);
    }
    return true;
}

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
} // namespace panels_test
