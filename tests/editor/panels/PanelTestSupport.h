#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

// One step of the framework's message loop, as its own loop takes it.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
using juce::detail::dispatchNextMessageOnSystemQueue;
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
using juce::dispatchNextMessageOnSystemQueue;
#endif

namespace panels_test
{
/** Brings up the framework's GUI side for one test; drawing into images needs no display. */
class GuiFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

/** Delivers every message already posted (clicks, async updates, due timers). The
    framework's public loop cannot be left and entered again (its stop also ends all
    later posting), so this takes the loop's single steps. */
inline void deliverPendingMessages()
{
    for (int i = 0; i < 1000 && dispatchNextMessageOnSystemQueue(true); ++i)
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
