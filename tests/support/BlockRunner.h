#pragma once

#include "support/TestSignals.h"

#include <algorithm>
#include <cstddef>
#include <vector>

/** Block-wise processing as a host does it. Header-only templates over the callable, so a
    run allocates nothing of its own and a test can count the allocations of what it calls. */
namespace testsignals
{
/** Visits the frames 0..total-1 in consecutive blocks whose sizes cycle through blockSizes
    (one size: every block that size), the last block cut to what is left: calls
    visit(start, length) for each. A size of zero is visited as an empty block. */
template <typename Visit> void forEachBlock(int total, const std::vector<int>& blockSizes, Visit&& visit)
{
    size_t which = 0;
    for (int start = 0; start < total;)
    {
        const int length = std::min(blockSizes[which++ % blockSizes.size()], total - start);
        visit(start, length);
        start += length;
    }
}

/** Feeds x in place through process(left, right, length, start), in blocks as forEachBlock
    cuts them; start is the block's first frame, so a test can change settings over time. */
template <typename Process>
void processInBlocks(Stereo& x, const std::vector<int>& blockSizes, Process&& process)
{
    forEachBlock(x.size(), blockSizes,
                 [&](int start, int length)
                 { process(x.left.data() + start, x.right.data() + start, length, start); });
}

/** The same on a copy of x, returned. */
template <typename Process>
Stereo runInBlocks(const Stereo& x, const std::vector<int>& blockSizes, Process&& process)
{
    Stereo y = x;
    processInBlocks(y, blockSizes, process);
    return y;
}
} // namespace testsignals
