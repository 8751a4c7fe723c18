#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Reduces floating-point audio to a fixed-point word length (e.g. 16 bits for delivery), with
    optional dither so that the quantisation error becomes a steady noise independent of the signal
    instead of distortion that follows it.

    - none: rounding to the nearest step, no dither.
    - tpdf: triangular dither (the sum of two independent uniform values of +-0.5 LSB) added before
      rounding; the total error is white with a variance of 1/4 LSB^2 (0.5 LSB rms), whatever the signal.
    - shaped: the same dither with error feedback: the error of every sample (dither included) is fed
      back through the filter 1.2 z^-1 - 0.5 z^-2, so the added noise is the white error times
      1 - 1.2 z^-1 + 0.5 z^-2. That pair of zeros (radius 0.71) sits near 3.5 kHz at 44.1 and 48 kHz,
      where hearing is most sensitive: about 11 dB less noise from 1 to 5 kHz and 10 dB less at low
      frequencies than plain TPDF, about 8 dB more above 15 kHz, 0.82 LSB rms in total. The gain is
      kept modest on purpose: no output sample lies more than about 4 LSB from its input, so peaks
      barely move.

    The results are exact multiples of 2^-(bits-1). To write them to a file of that word length
    unchanged, give the writer integers (k * 2^(32-bits), through AudioFormatWriter::write): its float
    path scales by 2^31 - 1 and then truncates, which lands positive values above half scale one step
    low (JUCE 7).

    Every channel has its own dither generator, seeded from the seed and the channel's index, so a
    render is reproducible and the channels' noises are independent. Only prepare() allocates. */
class Dither
{
public:
    enum class Mode
    {
        none,
        tpdf,
        shaped
    };

    /** bits from 2 to 24 (others are clamped into that range). */
    void prepare(int numChannels, int bits, Mode mode, juce::uint32 seed);
    /** Restarts every channel's dither sequence from the seed and clears the error feedback. */
    void reset();
    /** Quantises in place to `bits` (values become k / 2^(bits-1), clamped to the format's range
        [-1, 1 - 2^-(bits-1)]), adding the dither first. Channels beyond those prepared are left
        untouched; NaN counts as 0. */
    void process(float* const* channels, int numChannels, int numFrames);

private:
    struct Channel
    {
        uint64_t random = 0;
        double error1 = 0.0, error2 = 0.0; // the last two samples' total errors, in LSB
    };

    template <Mode mode> void processChannel(Channel& state, float* samples, int numFrames) const noexcept;

    std::vector<Channel> channelStates;
    Mode mode = Mode::none;
    juce::uint32 seed = 0;
    double scale = 32768.0; // steps per unit, 2^(bits-1)
};
