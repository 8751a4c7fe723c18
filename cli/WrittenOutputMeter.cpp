/*
 * Measures a finished buffer with meters created afresh in each call, so no state carries over
 * from one measurement to the next. Loudness and true peak are fed in chunks of at most 4096
 * frames, while the sample peak comes from one scan of the whole buffer.
 */
#include "cli/WrittenOutputMeter.h"

#include "dsp/loud/LiteMaxProbe.h"
#include "metering/LUFSMeter.h"
#include "metering/OutputStatistics.h"
#include "metering/PublishedMeters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int chunk = 4096;
}

float WrittenOutputMeter::integratedLufs(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    LUFSMeter meter;
    meter.prepare(sampleRate);
    const int n = audio.getNumSamples();
    const float* left = audio.getReadPointer(0);
    // With one channel the index is 0, so a mono buffer is measured as two equal channels; at
    // least one channel must exist.
    const float* right = audio.getReadPointer(std::min(1, audio.getNumChannels() - 1));
    for (int start = 0; start < n; start += chunk)
        meter.processStereo(left + start, right + start, std::min(chunk, n - start));
    return meter.integratedLufs;
}

float WrittenOutputMeter::samplePeakDb(const juce::AudioBuffer<float>& audio)
{
    const float peak = audio.getMagnitude(0, audio.getNumSamples());
    // A peak of 0.5 gives about -6.0 dB; digital silence, whose logarithm is not finite, reads
    // -100.
    return peak > 0.0f ? std::max(-100.0f, 20.0f * std::log10(peak)) : -100.0f;
}

WrittenOutputMeter::Peaks WrittenOutputMeter::peaks(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    PublishedMeters record;
    OutputStatistics statistics(record);
    statistics.prepare(sampleRate);
    statistics.reset();

    const int n = audio.getNumSamples();
    const float* left = audio.getReadPointer(0);
    const float* right = audio.getReadPointer(std::min(1, audio.getNumChannels() - 1));
    for (int start = 0; start < n; start += chunk)
        statistics.scanTruePeak(left + start, right + start, std::min(chunk, n - start));
    // The probe reports half its window late: silence after the end brings out the last frames.
    const std::vector<float> silence((size_t)LiteMaxProbe::delay, 0.0f);
    statistics.scanTruePeak(silence.data(), silence.data(), (int)silence.size());

    Peaks result;
    result.samplePeakDb = samplePeakDb(audio);
    // Read only after the silence has gone through, so a peak at the very end counts.
    result.truePeakMaxDb = record.truePeakMaxDb.load();
    result.overs = record.oversCount.load();
    return result;
}
