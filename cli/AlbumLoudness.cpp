/*
 * Measures each programme by itself, then pools the stored values of several into album figures.
 * Gating blocks are kept as linear powers, because loudness in dB cannot be averaged directly; the
 * integrated figure averages those powers through two gates, and the range comes from the pooled
 * short-term values. Each measurement has a meter of its own and no state is shared between calls,
 * so tracks can be measured apart and combined afterwards.
 */
#include "cli/AlbumLoudness.h"

#include "metering/LUFSMeter.h"
#include "metering/LoudnessRange.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lufsOffset = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -10.0;
// Blocks of 100 ms in one gating block and in one short-term window.
constexpr uint64_t blocksPerGatingBlock = 4;
constexpr uint64_t blocksPerWindow = 30;
} // namespace

AlbumLoudness::Track AlbumLoudness::measure(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    Track track;
    const int frames = audio.getNumSamples();
    // An empty buffer gives a track with zero seconds and no blocks, which adds nothing when
    // pooled.
    if (frames <= 0 || audio.getNumChannels() < 1)
        return track;
    track.seconds = (double)frames / sampleRate;

    LUFSMeter meter;
    meter.prepare(sampleRate);
    const float* left = audio.getReadPointer(0);
    const float* right = audio.getNumChannels() > 1 ? audio.getReadPointer(1) : nullptr;
    const int blockLength = meter.getBlockLength();
    track.blockPowers.reserve((size_t)(frames / blockLength + 1));
    track.shortTermLufs.reserve((size_t)(frames / blockLength + 1));

    // Fed one 100 ms block at a time: after each, the meter's momentary loudness is the newest
    // gating block and its short-term loudness the newest 3 s window.
    for (int start = 0; start < frames; start += blockLength)
    {
        const int n = std::min(blockLength, frames - start);
        if (right != nullptr)
            meter.processStereo(left + start, right + start, n);
        else
            meter.processMono(left + start, n);
        if (n < blockLength)
            break; // an unfinished block adds nothing
        const uint64_t blocks = meter.getBlocksCompleted();
        // The first three blocks are passed over because the 400 ms window is not full yet. The
        // power undoes the meter's logarithm: -23 LUFS becomes 10^((-23 + 0.691) / 10), about
        // 0.00588.
        if (blocks >= blocksPerGatingBlock && meter.momentaryLufs > absoluteGateLufs)
            track.blockPowers.push_back(std::pow(10.0, ((double)meter.momentaryLufs - lufsOffset) / 10.0));
        if (blocks >= blocksPerWindow)
            track.shortTermLufs.push_back(meter.shortTermLufs);
    }
    return track;
}

float AlbumLoudness::integratedLufs(const std::vector<const Track*>& tracks)
{
    double sum = 0.0;
    size_t count = 0;
    for (const auto* t : tracks)
        for (const double p : t->blockPowers)
        {
            sum += p;
            ++count;
        }
    // The negated test also turns away a NaN sum, and no logarithm of zero is taken.
    if (count == 0 || !(sum > 0.0))
        return (float)absoluteGateLufs;

    // The relative gate lies 10 LU below the mean of the blocks that passed the absolute gate: a
    // mean of -14 LUFS puts it at -24. The mean is the album's, so a quiet track can lose blocks
    // here that it would keep alone.
    const double gate = 10.0 * std::log10(sum / (double)count) + lufsOffset + relativeGateLu;
    const double gatePower = std::pow(10.0, (gate - lufsOffset) / 10.0);
    double gatedSum = 0.0;
    size_t gated = 0;
    for (const auto* t : tracks)
        for (const double p : t->blockPowers)
            if (p >= gatePower)
            {
                gatedSum += p;
                ++gated;
            }
    if (gated == 0)
        return (float)absoluteGateLufs;
    const double lufs = 10.0 * std::log10(gatedSum / (double)gated) + lufsOffset;
    return std::isfinite(lufs) ? (float)std::max(lufs, absoluteGateLufs) : (float)absoluteGateLufs;
}

std::optional<float> AlbumLoudness::rangeLu(const std::vector<const Track*>& tracks)
{
    LoudnessRange range;
    range.prepare();
    for (const auto* t : tracks)
        for (const float v : t->shortTermLufs)
            range.add(v);
    return range.getRangeLu();
}
