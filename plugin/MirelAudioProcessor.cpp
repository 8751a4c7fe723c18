#include "plugin/MirelAudioProcessor.h"

#include "dsp/common/Decibels.h"
#include "editor/MirelEditor.h"
#include "plugin/ParameterLayout.h"
#include "plugin/StageAmounts.h"

#include <algorithm>
#include <cmath>

//==============================================================================
MirelAudioProcessor::MirelAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "MIREL_LITE_PARAMS", createParameterLayout())
{
    namespace p = mirel::params;
    const auto guarded = [this](const char* id)
    {
        auto* parameter = parameters.getParameter(id);
        const auto& range = parameter->getNormalisableRange();
        return GuardedValue{parameters.getRawParameterValue(id), range.start, range.end,
                            parameter->convertFrom0to1(parameter->getDefaultValue())};
    };
    loudnessParam = guarded(p::loudness);
    postClipGainParam = guarded(p::postClipGain);
    softCoreParam = guarded(p::softCore);
    ceilingParam = guarded(p::ceiling);
    smileParam = guarded(p::smile);
    spaceParam = guarded(p::space);
    compressionParam = guarded(p::compression);
    punchParam = guarded(p::punch);
    ceilingModeParam = guarded(p::ceilingMode);
    outputModeParam = guarded(p::outputMode);
    focusParam = guarded(p::focus);
    clarityParam = guarded(p::clarity);
}

MirelAudioProcessor::~MirelAudioProcessor() = default;

juce::AudioProcessorEditor* MirelAudioProcessor::createEditor()
{
    return new MirelEditor(*this);
}

bool MirelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

float MirelAudioProcessor::GuardedValue::read() const noexcept
{
    // A host may write a value that is not a number (the framework passes it through): it
    // would reach the drive, the ceiling or a coefficient and make every later sample NaN.
    const float v = value->load();
    if (!std::isfinite(v))
        return fallback;
    return std::clamp(v, minimum, maximum);
}

MirelAudioProcessor::Settings MirelAudioProcessor::readSettings() const noexcept
{
    return {loudnessParam.read(),    postClipGainParam.read(), softCoreParam.read(),    ceilingParam.read(),
            smileParam.read(),       spaceParam.read(),        compressionParam.read(), punchParam.read(),
            ceilingModeParam.read(), outputModeParam.read(),   focusParam.read(),       clarityParam.read()};
}

float MirelAudioProcessor::currentDrive(const Settings& s) noexcept
{
    if (s.outputMode >= 0.5f)
        return 1.0f;
    return mirel::decibelsToGain(s.loudness + s.postClipGain);
}

void MirelAudioProcessor::applySettings(const Settings& s) noexcept
{
    namespace amounts = mirel::amounts;
    glue.setAmount(amounts::fromPercent(s.punch));
    density.setAmount(amounts::fromPercent(s.compression));
    density.setGlueAmount(amounts::fromPercent(s.punch));
    sweetener.setWarmth(amounts::fromPercentPrecise(s.smile));
    sweetener.setClarity(amounts::fromPercentPrecise(s.clarity));
    sweetener.setWidth(amounts::fromPercentPrecise(s.space));
    clarityNets.setClarity(amounts::fromPercent(s.clarity));
    translator.setAmount(amounts::fromPercent(s.focus));

    const bool client = s.outputMode < 0.5f;
    splitClipper.setCeilingDb(s.ceiling);
    splitClipper.setGlueAmount(amounts::fromPercentForClipper(s.punch));
    splitClipper.setEngaged(client);
    splitClipper.setFocus(amounts::fromPercentForClipper(s.focus));
    maximizer.setCeilingDb(s.ceiling);
    maximizer.setTruePeak(s.ceilingMode < 0.5f);
    maximizer.setEngaged(client);
}

//==============================================================================
void MirelAudioProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    const double fs = newSampleRate;
    maxBlockSamples = std::max(1, samplesPerBlock);

    const auto settings = readSettings();
    driveSmoother.reset(fs, 0.03);
    driveSmoother.setCurrentAndTargetValue(currentDrive(settings));

    // The MATCH trim survives preparation.
    loudnessMatch.prepare(fs);

    // Stages, in signal order.
    applySettings(settings);
    inputConditioner.prepare(fs, maxBlockSamples);
    triBand.prepare(fs);
    glue.prepare(fs, maxBlockSamples);
    density.prepare(fs, maxBlockSamples);
    sweetener.prepare(fs, maxBlockSamples);
    clarityNets.prepare(fs, maxBlockSamples);
    translator.prepare(fs, maxBlockSamples);
    splitClipper.prepare(fs, maxBlockSamples);
    maximizer.prepare(fs, maxBlockSamples);
    limiterDelay = maximizer.getLookahead();

    outputStatistics.prepare(fs);
    for (auto* meter : {&inputMeter, &outputPreMatchMeter, &outputMeter, &monoMeter})
        meter->prepare(fs);

    monoScratch.assign((size_t)maxBlockSamples, 0.0f);

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != maxBlockSamples)
    {
        dryBuffer.setSize(2, maxBlockSamples);
        dryBuffer.clear();
    }
    if (deltaBuffer.getNumChannels() != 2 || deltaBuffer.getNumSamples() != maxBlockSamples)
    {
        deltaBuffer.setSize(2, maxBlockSamples);
        deltaBuffer.clear();
    }

    totalLatency = splitClipper.getOsLatency() + limiterDelay;
    deltaDelay.prepare(limiterDelay, maxBlockSamples);
    dryDelay.prepare(totalLatency, maxBlockSamples);
    bypassDelay.prepare(totalLatency, maxBlockSamples);

    outputStatistics.resetStatistics();

    sampleRate = fs;
    setLatencySamples(totalLatency);
}

void MirelAudioProcessor::reset()
{
    if (!(sampleRate > 0.0))
        return;

    const auto settings = readSettings();
    applySettings(settings);
    inputConditioner.reset();
    triBand.reset();
    glue.reset();
    density.reset();
    sweetener.reset();
    clarityNets.reset();
    translator.reset();
    splitClipper.reset();
    maximizer.reset();
    outputStatistics.reset();
    for (auto* meter : {&inputMeter, &outputPreMatchMeter, &outputMeter, &monoMeter})
        meter->reset();

    driveSmoother.setCurrentAndTargetValue(currentDrive(settings));

    loudnessMatch.reset();

    // The framework's buffers skip the clear when they are already marked clear.
    dryBuffer.clear();
    deltaBuffer.clear();
    dryDelay.reset();
    bypassDelay.reset();
    deltaDelay.reset();

    published.resetToStartValues();
}

//==============================================================================
bool MirelAudioProcessor::takesBlock(const juce::AudioBuffer<float>& buffer) const noexcept
{
    // Before the first prepareToPlay nothing is sized: a block that comes that early (a
    // host out of order) goes back untouched instead of reaching unsized buffers.
    return buffer.getNumChannels() == 2 && buffer.getNumSamples() > 0 && dryBuffer.getNumChannels() == 2;
}

void MirelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    if (!takesBlock(buffer))
        return;
    const int numSamples = buffer.getNumSamples();

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);

    // The input history that host bypass plays from, kept while processing too, so that
    // bypass comes in with the input exactly one latency back.
    bypassDelay.push(left, right, numSamples);

    // One reading of the parameters for the whole block.
    const auto settings = readSettings();

    // Oversized host blocks are processed in pieces of the prepared size, never truncated.
    for (int start = 0; start < numSamples; start += maxBlockSamples)
        processPiece(left + start, right + start, std::min(maxBlockSamples, numSamples - start), settings);
}

void MirelAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework's default would pass the input through at once, ahead of where the
    // host's latency compensation expects it: switching bypass would jump in time. Delayed
    // by the latency, the bypassed signal stays in step with everything else.
    if (!takesBlock(buffer))
        return;
    const int numSamples = buffer.getNumSamples();

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    bypassDelay.process(left, right, left, right, numSamples);
}

void MirelAudioProcessor::processPiece(float* left, float* right, int n, const Settings& settings) noexcept
{
    if (resetStatsRequest.exchange(false))
    {
        outputMeter.reset();
        monoMeter.reset();
        outputStatistics.resetStatistics();
    }

    applySettings(settings);
    inputConditioner.process(left, right, n);

    // Keep the conditioned input, delayed by the plug-in latency, in step with the output.
    dryDelay.process(left, right, dryBuffer.getWritePointer(0), dryBuffer.getWritePointer(1), n);

    triBand.process(left, right, n);
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = triBand.getBand(b);
        published.bandLevelDb[b].store(band.levelDb);
        published.bandCrestDb[b].store(band.crestDb);
        published.bandLevel3sDb[b].store(band.level3sDb);
    }

    // BUS section.
    glue.process(left, right, n);
    density.process(left, right, n);
    sweetener.process(left, right, n);
    clarityNets.process(left, right, n);
    translator.process(left, right, n);

    // LOUD section: drive, band-split clipper with final clip, limiter.
    driveSmoother.setTargetValue(currentDrive(settings));
    driveSmoother.applyTo(left, right, n);

    float* deltaL = deltaBuffer.getWritePointer(0);
    float* deltaR = deltaBuffer.getWritePointer(1);
    splitClipper.process(left, right, n, deltaL, deltaR);
    maximizer.process(left, right, n);
    maximizer.bandLimitDelta(deltaL, deltaR, n);

    // DELTA: what the LOUD section removed from its driven, aligned input.
    deltaDelay.process(deltaL, deltaR, deltaL, deltaR, n);
    for (int i = 0; i < n; ++i)
    {
        deltaL[i] -= left[i];
        deltaR[i] -= right[i];
    }

    outputStatistics.publishGainReadings(
        clarityNets.getReadings().deepestCutDb, glue.getReadings().gainReductionDb,
        density.getReadings().liftDb, splitClipper.getReadings().lowClipDb,
        splitClipper.getReadings().highClipDb, maximizer.getReadings().gainDb);

    runMeteringWalk(left, right, n);
    outputStatistics.publishLoudness(inputMeter, outputMeter, monoMeter);
    outputStatistics.scanTruePeak(left, right, n);

    if (deltaListen.load())
    {
        std::copy(deltaL, deltaL + n, left);
        std::copy(deltaR, deltaR + n, right);
    }
}

//==============================================================================
void MirelAudioProcessor::runMeteringWalk(float* left, float* right, int numSamples) noexcept
{
    // MATCH walks the piece on its hop grid and applies its gain; the four meters run side
    // by side over each chunk and hand MATCH the two readings it follows.
    const float* dryL = dryBuffer.getReadPointer(0);
    const float* dryR = dryBuffer.getReadPointer(1);
    loudnessMatch.process(
        left, right, numSamples,
        [&](int start, int len, const float* preL, const float* preR)
        {
            const float* l = left + start;
            const float* r = right + start;
            // A piece never exceeds maxBlockSamples, the length of monoScratch.
            float* mono = monoScratch.data();
            for (int i = 0; i < len; ++i)
                mono[i] = 0.5f * (l[i] + r[i]);

            const LUFSMeter::Feed feeds[] = {{&inputMeter, dryL + start, dryR + start},
                                             {&outputPreMatchMeter, preL, preR},
                                             {&outputMeter, l, r},
                                             {&monoMeter, mono, nullptr}};
            LUFSMeter::processJointly(feeds, 4, len);
            return LoudnessMatch::Readings{inputMeter.shortTermLufs, outputPreMatchMeter.shortTermLufs};
        });
}

//==============================================================================
// This creates new instances of the plug-in.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MirelAudioProcessor();
}
