/*
 * Cuts the incoming audio at the meter's 100 ms block ends and hands each fresh short-term value
 * to the histogram once 30 blocks have completed. framesIntoBlock carries the position inside a
 * block from one call to the next, so it is cleared together with the meter. prepare() must come
 * first, because the histogram ignores values until it is allocated.
 */
#include "metering/LoudnessRangeMeter.h"

#include <algorithm>

namespace
{
// Blocks of 100 ms in one short-term window.
constexpr uint64_t blocksPerWindow = 30;
} // namespace

void LoudnessRangeMeter::prepare(double sampleRate)
{
    meter.prepare(sampleRate);
    range.prepare();
    reset();
}

void LoudnessRangeMeter::reset() noexcept
{
    meter.reset();
    range.reset();
    framesIntoBlock = 0;
}

void LoudnessRangeMeter::process(const float* left, const float* right, int numFrames) noexcept
{
    const int blockLength = meter.getBlockLength();
    // The feed is cut at the meter's block ends, so that every short-term value is read.
    for (int done = 0; done < numFrames;)
    {
        // With 4410-frame blocks, a first call of 10000 frames runs as 4410, 4410 and 1180.
        const int n = std::min(numFrames - done, blockLength - framesIntoBlock);
        const uint64_t before = meter.getBlocksCompleted();
        if (right != nullptr)
            meter.processStereo(left + done, right + done, n);
        else
            meter.processMono(left + done, n);
        done += n;
        framesIntoBlock = (framesIntoBlock + n) % blockLength;

        const uint64_t blocks = meter.getBlocksCompleted();
        // A piece that ends inside a block leaves the count unchanged; adding then would enter the
        // previous value twice.
        if (blocks != before && blocks >= blocksPerWindow)
            range.add(meter.shortTermLufs);
    }
}

std::optional<float> LoudnessRangeMeter::measure(const float* left, const float* right, int64_t numFrames,
                                                 double sampleRate)
{
    LoudnessRangeMeter m;
    m.prepare(sampleRate);
    constexpr int chunk = 1 << 16;
    for (int64_t done = 0; done < numFrames;)
    {
        const int n = (int)std::min<int64_t>(chunk, numFrames - done);
        m.process(left + done, right != nullptr ? right + done : nullptr, n);
        done += n;
    }
    return m.getRangeLu();
}
