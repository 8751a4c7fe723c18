#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <ostream>

/** mirel-render from command line to exit status: parses the options, sets the
    parameters, checks the files, renders, draws the plot, replaces the outputs
    and prints the report. Exit status 0 done, 1 reading, processing or writing
    failed, 2 bad command line. */
class RenderCommand
{
public:
    struct Streams
    {
        std::ostream& out;
        std::ostream& err;
        bool errIsTerminal = false;
    };

    static int run(const juce::StringArray& args, Streams streams, const std::atomic<bool>* cancel = nullptr);

    static constexpr int exitOk = 0;
    static constexpr int exitFailed = 1;
    static constexpr int exitUsage = 2;

    /** Inputs at least this long get a progress bar (when stderr is a terminal). */
    static constexpr double progressMinimumSeconds = 20.0;
};
