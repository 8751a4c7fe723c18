#pragma once

#include "cli/ChainSettings.h"
#include "cli/RenderCommand.h"
#include "cli/RenderOptions.h"

#include <atomic>

/** mirel-render IN... --out-dir DIR: masters every input into the folder with the same settings,
    several files at once, each on a processor of its own (or, with --album, all of them at one
    drive found for the album's loudness), then prints one summary. A file that fails does not
    stop the others; the exit status is then 1. Every check of the command line, duplicate
    output names included, comes before anything is rendered or written. */
class BatchCommand
{
public:
    static int run(const RenderOptions& options, const ChainSettings& settings,
                   RenderCommand::Streams streams, const std::atomic<bool>* cancel = nullptr);

    /** The bar appears once a batch has run this long (when stderr is a terminal). */
    static constexpr double progressDelaySeconds = 1.0;
};
