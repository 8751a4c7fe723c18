#pragma once

#include <array>
#include <cstddef>
#include <vector>

/** Stereo oversampler made of cascaded 2x half-band equiripple FIR stages, with the
    latency rounded up to whole host samples by a first-order Thiran all-pass.

    It computes what juce::dsp::Oversampling<float> computes for the same stages with
    integer latency on (same filter designs, gain, polyphase arrangement and fractional
    delay), up to float rounding, and reports the same latency. The work is organised
    for speed: each stage evaluates only the nonzero taps of its polyphase branch,
    folds the symmetric taps, computes several consecutive outputs of both channels
    at once as vector lanes, and keeps its history in front of the block instead of
    shifting a state buffer every sample. */
class HalfBandOversampler
{
public:
    /** One 2x stage: normalised transition widths and stopband amplitudes (dB) of its
        up- and down-sampling filters. */
    struct StageDesign
    {
        float transitionUp, stopbandUpDb, transitionDown, stopbandDownDb;
    };

    /** Designs the stages (first = nearest the host rate) and sizes every buffer for
        blocks of up to maxBlockSize host samples. Clears the state. */
    void prepare(const std::vector<StageDesign>& designs, int maxBlockSize);
    void reset() noexcept;

    /** Upsamples n host samples per channel (n at most the prepared block size).
        Returns the two oversampled channels, n * getFactor() samples each; the caller
        may modify them in place before calling processDown with the same n. */
    std::array<float*, 2> processUp(const float* left, const float* right, int n) noexcept;

    /** Downsamples the oversampled channels of the last processUp into n host samples. */
    void processDown(float* left, float* right, int n) noexcept;

    int getFactor() const noexcept { return factor; }

    /** Latency of up plus down in host samples: a whole number once prepared. */
    float getLatencyInSamples() const noexcept { return latency; }

private:
    /** Both channels in one allocation, channel 1 a fixed stride behind channel 0, so
        one index reaches the same sample of both. */
    struct StereoBuffer
    {
        std::vector<float> data;
        int stride = 0;

        void allocate(std::size_t lengthPerChannel);
        void clear() noexcept;
        float* channel(int ch) noexcept { return data.data() + ch * stride; }
    };

    /** One 2x stage. A half-band filter of order 4m + 2 has zeros at every other tap
        except its centre, 0.5: the up stage's even output phase is a symmetric sum of
        m + 1 folded input pairs, its odd phase the input delayed by m samples; the down
        stage sums its even input samples the same way and adds half the odd ones,
        delayed by m + 1 samples. */
    struct Stage
    {
        std::vector<float> upTaps;   // 2 h[2j], j = 0..m (the up path's gain of 2 folded in)
        std::vector<float> downTaps; // h[2j]
        int upSpan = 0;              // order / 2: input samples from the oldest to the newest tap
        int downSpan = 0;
        // Per channel: the history a block needs (span samples), then the block.
        StereoBuffer upInput, downEven, downOdd;
    };

    std::vector<Stage> stages;
    // The last up stage's output, handed to the caller; on the way down each stage
    // leaves its output here for the next one.
    StereoBuffer oversampled;
    int factor = 1;
    int maxBlock = 0;
    float latency = 0.0f;

    // Fractional delay after the last down stage (y = x[n-1] + alpha (x[n] - y[n-1])).
    bool useFractionalDelay = false;
    float thiranAlpha = 0.0f;
    float thiranIn[2] = {0.0f, 0.0f};
    float thiranOut[2] = {0.0f, 0.0f};
};
