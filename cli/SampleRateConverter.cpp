#include "cli/SampleRateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
juce::String hz(double rate)
{
    return juce::String(rate, rate == std::floor(rate) ? 0 : 3) + " Hz";
}

/** Silence fed before the first frame and after the last, at least this many input frames. */
constexpr juce::int64 minimumPadding = 1024;

/** The shortest input span that maps onto a whole number of output frames (e.g. 320 frames at
    96 kHz are 147 at 44.1 kHz), for whole rates; 0 when there is none of a usable length. */
juce::int64 unitOf(double fromRate, double toRate, juce::int64& outputFrames)
{
    outputFrames = 0;
    const double limit = 1 << 30;
    if (fromRate != std::floor(fromRate) || toRate != std::floor(toRate) || fromRate > limit ||
        toRate > limit)
        return 0;
    const auto from = (juce::int64)fromRate, to = (juce::int64)toRate;
    const auto g = std::gcd(from, to);
    if (from / g > (1 << 16))
        return 0;
    outputFrames = to / g;
    return from / g;
}
} // namespace

juce::String SampleRateConverter::convert(const juce::AudioBuffer<float>& input, double fromRate,
                                          double toRate, juce::AudioBuffer<float>& output)
{
    const auto failure = [&](const juce::String& why)
    {
        output.setSize(0, 0);
        return "cannot convert from " + hz(fromRate) + " to " + hz(toRate) + ": " + why;
    };
    if (!(fromRate > 0.0 && toRate > 0.0 && std::isfinite(fromRate) && std::isfinite(toRate)))
        return failure("sample rates must be positive");

    const int channels = input.getNumChannels();
    const int frames = input.getNumSamples();
    const double exactLength = (double)frames * toRate / fromRate;
    if (exactLength > (double)std::numeric_limits<int>::max() - 1.0)
        return failure("the result would be too long");
    const int outFrames = (int)std::llround(exactLength);

    if (fromRate == toRate)
    {
        output.makeCopyOf(input);
        return {};
    }

    output.setSize(channels, outFrames);
    output.clear();
    if (channels == 0 || frames == 0 || outFrames == 0)
        return {};

    // soxr removes its filters' delay itself: output frame m sits at input time m / toRate. Its
    // first stage, though, treats what precedes the first frame as absent rather than silent, so
    // the first few output frames would miss part of their filter's response. Silence of a whole
    // number of units before the input fixes that (its output frames are dropped, a whole number
    // too, so nothing moves), and silence after it lets the last frames ring out the same way; the
    // tail is then flushed and the result cut to its exact length.
    juce::int64 unitOut = 0;
    const juce::int64 unitIn = unitOf(fromRate, toRate, unitOut);
    const juce::int64 leadUnits = unitIn > 0 ? (minimumPadding + unitIn - 1) / unitIn : 0;
    const juce::int64 leadIn = leadUnits * unitIn, leadOut = leadUnits * unitOut;
    const juce::int64 tailIn = std::max(leadIn, minimumPadding);
    const juce::int64 totalIn = leadIn + frames + tailIn;
    const juce::int64 totalOut = leadOut + outFrames;

    soxr_error_t error = nullptr;
    const auto io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    const auto runtime = soxr_runtime_spec(1);
    std::unique_ptr<soxr, void (*)(soxr_t)> resampler(
        soxr_create(fromRate, toRate, (unsigned)channels, &error, &io, &quality, &runtime), soxr_delete);
    if (resampler == nullptr || error != nullptr)
        return failure(juce::String(soxr_strerror(error)));

    // The output frames of the leading silence go to a scratch buffer, the rest straight to the result.
    juce::AudioBuffer<float> lead(channels, (int)std::max<juce::int64>(1, leadOut));
    const std::vector<float> silence(4096, 0.0f);
    std::vector<const float*> in((size_t)channels);
    std::vector<float*> out((size_t)channels);
    juce::int64 fed = 0, written = 0;
    int stalls = 0;
    while (written < totalOut)
    {
        size_t length = 0;
        const bool inputEnded = fed >= totalIn;
        if (!inputEnded)
        {
            const bool inInput = fed >= leadIn && fed < leadIn + frames;
            length = inInput ? (size_t)(leadIn + frames - fed)
                             : (size_t)std::min<juce::int64>((juce::int64)silence.size(),
                                                             (fed < leadIn ? leadIn : totalIn) - fed);
            for (int ch = 0; ch < channels; ++ch)
                in[(size_t)ch] = inInput ? input.getReadPointer(ch, (int)(fed - leadIn)) : silence.data();
        }
        const bool inLead = written < leadOut;
        for (int ch = 0; ch < channels; ++ch)
            out[(size_t)ch] = inLead ? lead.getWritePointer(ch, (int)written)
                                     : output.getWritePointer(ch, (int)(written - leadOut));

        size_t used = 0, made = 0;
        error = soxr_process(resampler.get(), inputEnded ? nullptr : in.data(), length,
                             inputEnded ? nullptr : &used, out.data(),
                             (size_t)((inLead ? leadOut : totalOut) - written), &made);
        if (error != nullptr)
            return failure(juce::String(soxr_strerror(error)));
        if (inputEnded && made == 0)
            break; // nothing more to come: the rest stays silent
        if (used == 0 && made == 0 && ++stalls > 8)
            return failure("the converter made no progress");
        fed += (juce::int64)used;
        written += (juce::int64)made;
    }
    return {};
}
