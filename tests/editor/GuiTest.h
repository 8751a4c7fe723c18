#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

// The framework's own single step of its message loop. None of its public calls serves
// here: runDispatchLoopUntil exists only where modal loops are permitted (this project
// turns them off), and runDispatchLoop returns only after stopDispatchLoop, which also
// makes every later post fail. The step moved into juce::detail in JUCE 8.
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

/** Brings up the framework's GUI side (message manager, fonts, desktop) for one test.
    Rendering into images needs no display. */
class GuiTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

/** Delivers every message already posted (clicks, async updates, due timers), as the
    host's message loop would, one loop step at a time. */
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

/** An empty ARGB image of the given size. */
inline juce::Image blankImage(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

/** True when both images have the same size and the same pixels. */
inline bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

/** Rec. 601 brightness of a pixel, 0 ... 255. */
inline float brightness(juce::Colour c)
{
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}
