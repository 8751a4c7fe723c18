/*
 * Passes the arguments after the program name to the render command, whose result becomes the exit
 * status.
 */
#include "cli/RenderCommand.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
std::atomic<bool> interrupted{false};

void onSignal(int)
{
    // Just an atomic store, since little else, such as allocating or printing, is allowed in a
    // signal handler.
    interrupted.store(true);
}
} // namespace

int main(int argc, char* argv[])
{
    // An interrupted render stops cleanly and leaves no partial file behind.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    return RenderCommand::run(args, {std::cout, std::cerr, isatty(STDERR_FILENO) != 0}, &interrupted);
}
