#include "metering/TriBandAnalyzer.h"

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

/** Q of the eight sections of a 16th-order Butterworth low-pass. */
constexpr float butterworth16Q[8] = {0.5024193f, 0.5224986f, 0.566944f,  0.6468218f,
                                     0.7881546f, 1.0606776f, 1.7224472f, 5.1011486f};
constexpr float crossoverQ = 0.707f;

float onePoleCoefficient(float seconds, float rate)
{
    return 1.0f - std::exp(-1.0f / (seconds * rate));
}

float levelDbOf(double meanSquare)
{
    return (float)std::max(10.0 * std::log10(meanSquare), -70.0);
}
} // namespace

//==============================================================================
void TriBandAnalyzer::StereoBandMeter::prepare(double fs)
{
    slowCoef = onePoleCoefficient(0.3f, (float)fs);
    fastCoef = onePoleCoefficient(0.02f, (float)fs);
    peakDecay = (float)std::exp(-1.0 / (0.5 * fs));
    warmupLength = (int)std::lround(0.15 * fs);
    blockLength = std::max(1, (int)std::lround(0.1 * fs));
}

void TriBandAnalyzer::StereoBandMeter::reset() noexcept
{
    meanSquare = 0.0f;
    peak = 0.0f;
    levelDb = -70.0f;
    peakDb = -70.0f;
    crestDb = 0.0f;
    level3sDb = -70.0f;
    warmupLeft = warmupLength;
    std::fill(std::begin(blockPowers), std::end(blockPowers), 0.0);
    blockSum = 0.0;
    blockCount = 0;
    blockIndex = 0;
    blocksProduced = 0;
}

void TriBandAnalyzer::StereoBandMeter::updateReadings() noexcept
{
    levelDb = levelDbOf(std::max(meanSquare, 1.0e-12f));
    peakDb = (float)std::max(20.0 * std::log10(std::max(peak, 1.0e-12f)), -70.0);
    crestDb = std::max(peakDb - levelDb, 0.0f);

    // Until the ring has wrapped, its first entries are exactly the blocks completed so far.
    const int n = (int)std::min<int64_t>(blocksProduced, ringBlocks);
    level3sDb = -70.0f;
    if (n >= 1)
    {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += blockPowers[k];
        if (sum > 0.0)
            level3sDb = levelDbOf(sum / n);
    }
}

//==============================================================================
void TriBandAnalyzer::prepare(double newSampleRate)
{
    sampleRate = (std::isfinite(newSampleRate) && newSampleRate >= 1.0) ? newSampleRate : 1.0;
    const double fs = sampleRate;

    // From 88.2 kHz up, the input is first limited to the band a 48 kHz signal can carry,
    // so that the HIGH band reads the same whatever the rate.
    antiAliasEnabled = fs >= 88200.0;
    if (antiAliasEnabled)
    {
        const auto cutoff = (float)std::min(0.45 * fs, 22500.0);
        for (int k = 0; k < antiAliasSections; ++k)
        {
            const auto section = Coefficients::makeLowPass(fs, cutoff, butterworth16Q[k]);
            antiAliasL[k].coefficients = section;
            antiAliasR[k].coefficients = section;
        }
    }

    const auto lowSplit = (float)std::min(0.25 * fs, 120.0);
    const auto highSplit = (float)std::min(0.42 * fs, 4800.0);
    const auto lowPassAtLowSplit = Coefficients::makeLowPass(fs, lowSplit, crossoverQ);
    const auto highPassAtHighSplit = Coefficients::makeHighPass(fs, highSplit, crossoverQ);
    const auto highPassAtLowSplit = Coefficients::makeHighPass(fs, lowSplit, crossoverQ);
    const auto lowPassAtHighSplit = Coefficients::makeLowPass(fs, highSplit, crossoverQ);
    bandFilters[0].coefficients = bandFilters[1].coefficients = lowPassAtLowSplit;
    bandFilters[2].coefficients = bandFilters[3].coefficients = highPassAtHighSplit;
    bandFilters[4].coefficients = bandFilters[5].coefficients = highPassAtLowSplit;
    bandFilters[6].coefficients = bandFilters[7].coefficients = lowPassAtHighSplit;

    for (auto& meter : meters)
        meter.prepare(fs);

    reset();
}

void TriBandAnalyzer::reset()
{
    for (auto& filter : bandFilters)
        filter.reset();
    for (int k = 0; k < antiAliasSections; ++k)
    {
        antiAliasL[k].reset();
        antiAliasR[k].reset();
    }
    for (auto& meter : meters)
        meter.reset();
}

void TriBandAnalyzer::process(const float* left, const float* right, int numSamples)
{
    // The filters run chunk by chunk, which keeps their states in registers; the meters
    // then take the band signals sample by sample.
    float inL[chunkLength], inR[chunkLength];
    float bandL[3][chunkLength], bandR[3][chunkLength];

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min(chunkLength, numSamples - start);
        std::copy(left + start, left + start + n, inL);
        std::copy(right + start, right + start + n, inR);

        if (antiAliasEnabled)
        {
            for (int k = 0; k < antiAliasSections; ++k)
            {
                filterInPlace(antiAliasL[k], inL, n);
                filterInPlace(antiAliasR[k], inR, n);
            }
        }

        for (int b = 0; b < 3; ++b)
        {
            std::copy(inL, inL + n, bandL[b]);
            std::copy(inR, inR + n, bandR[b]);
        }
        filterInPlace(bandFilters[0], bandL[0], n); // LOW
        filterInPlace(bandFilters[1], bandR[0], n);
        filterInPlace(bandFilters[4], bandL[1], n); // MID
        filterInPlace(bandFilters[6], bandL[1], n);
        filterInPlace(bandFilters[5], bandR[1], n);
        filterInPlace(bandFilters[7], bandR[1], n);
        filterInPlace(bandFilters[2], bandL[2], n); // HIGH
        filterInPlace(bandFilters[3], bandR[2], n);

        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < n; ++i)
                meters[b].push(bandL[b][i], bandR[b][i]);
    }

    for (auto& meter : meters)
        meter.updateReadings();
}

void TriBandAnalyzer::filterInPlace(juce::dsp::IIR::Filter<float>& filter, float* samples,
                                    int numSamples) noexcept
{
    float* channels[] = {samples};
    juce::dsp::AudioBlock<float> block(channels, 1, (size_t)numSamples);
    filter.process(juce::dsp::ProcessContextReplacing<float>(block));
}
