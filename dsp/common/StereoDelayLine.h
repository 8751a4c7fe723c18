#pragma once

#include <vector>

/** A fixed delay for a stereo pair, run in blocks: every frame comes out the given
    number of frames after it went in (zeros before the first). The output may be the
    input's own buffers. */
class StereoDelayLine
{
public:
    /** Sets the delay and the longest block taken in one step (longer blocks are taken in
        steps of that length); clears. Allocates. */
    void prepare(int delaySamples, int maxBlockSize);

    /** Clears the history: zeros come out for the next delay frames. */
    void reset() noexcept;

    /** Delays n frames of both channels; out may be in. */
    void process(const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;

    /** Only the input half of process: the frames join the history, nothing comes out. */
    void push(const float* inL, const float* inR, int numSamples) noexcept;

    int getDelay() const noexcept { return delay; }

private:
    /** Writes n frames, n at most the block length, at the write position. */
    void write(const float* inL, const float* inR, int n) noexcept;

    // Each ring holds at least delay + maxBlock frames, so a block can go in before its
    // delayed frames come out without overwriting them: that is what lets out be in.
    std::vector<float> ring[2];
    int mask = 0;
    int writePosition = 0;
    int delay = 0;
    int maxBlock = 1;
};
