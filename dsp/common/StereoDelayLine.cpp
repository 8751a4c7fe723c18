/*
 * Delays a stereo pair by copying whole runs into and out of two power-of-two rings, one per
 * channel, that share a single write position. prepare has to come first, since it sizes the
 * rings. write leaves the position where it was, and process and push advance it once both
 * channels are in, so calls to the two can be mixed over one history.
 */
#include "dsp/common/StereoDelayLine.h"

#include <algorithm>

namespace
{
/** Runs of n slots of a ring of the given size from a position, wrapping round:
    fn(slot, offset in the block, length). */
template <typename Fn> void forRingRuns(int size, int position, int n, Fn&& fn)
{
    for (int done = 0; done < n;)
    {
        // With size 8, position 6 and n 5, the runs are 2 slots from slot 6, then 3 from slot 0.
        const int run = std::min(n - done, size - position);
        fn(position, done, run);
        done += run;
        position = 0;
    }
}
} // namespace

void StereoDelayLine::prepare(int delaySamples, int maxBlockSize)
{
    delay = std::max(delaySamples, 0);
    maxBlock = std::max(maxBlockSize, 1);
    int size = 1;
    // A power of two lets "& mask" do the wrapping: delay 5 and block 4 need 9 frames and get 16.
    while (size < delay + maxBlock)
        size <<= 1;
    for (auto& r : ring)
        r.assign((size_t)size, 0.0f);
    mask = size - 1;
    writePosition = 0;
}

void StereoDelayLine::reset() noexcept
{
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    writePosition = 0;
}

void StereoDelayLine::write(const float* inL, const float* inR, int n) noexcept
{
    const int size = mask + 1;
    const float* in[] = {inL, inR};
    for (int ch = 0; ch < 2; ++ch)
    {
        float* r = ring[ch].data();
        const float* x = in[ch];
        forRingRuns(size, writePosition, n,
                    [&](int slot, int offset, int run)
                    { std::copy(x + offset, x + offset + run, r + slot); });
    }
}

void StereoDelayLine::process(const float* inL, const float* inR, float* outL, float* outR,
                              int numSamples) noexcept
{
    const int size = mask + 1;
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int n = std::min(maxBlock, numSamples - start);
        // In first, then out from delay frames back: the ring holds delay + n frames.
        write(inL + start, inR + start, n);
        float* out[] = {outL + start, outR + start};
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* r = ring[ch].data();
            float* y = out[ch];
            // writePosition still marks this block's first frame here, so it may only advance
            // afterwards. With size 16, position 2 and delay 5, reading starts at -3 & 15 = 13.
            forRingRuns(size, (writePosition - delay) & mask, n,
                        [&](int slot, int offset, int run)
                        { std::copy(r + slot, r + slot + run, y + offset); });
        }
        writePosition = (writePosition + n) & mask;
    }
}

void StereoDelayLine::push(const float* inL, const float* inR, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int n = std::min(maxBlock, numSamples - start);
        write(inL + start, inR + start, n);
        writePosition = (writePosition + n) & mask;
    }
}
