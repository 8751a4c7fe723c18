#pragma once

#include <juce_events/juce_events.h>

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
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#endif

/** Pumping the message loop on the test's own (message) thread, as a host's loop would.
    Header-only: any executable that initialises the framework's GUI side can use it. */
namespace testsignals
{
/** Delivers every message already posted (clicks, async updates, due timers), one loop
    step at a time. */
inline void deliverPendingMessages()
{
#if JUCE_MAJOR_VERSION >= 8
    using juce::detail::dispatchNextMessageOnSystemQueue;
#else
    using juce::dispatchNextMessageOnSystemQueue;
#endif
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

/** Runs the message loop for the given time (timers fire as they fall due). */
inline void runMessagesFor(int milliseconds)
{
    runMessagesUntil([] { return false; }, milliseconds);
}
} // namespace testsignals
