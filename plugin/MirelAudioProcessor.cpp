#include "plugin/MirelAudioProcessor.h"

#include "dsp/common/Decibels.h"
#include "editor/MirelEditor.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
int nextPowerOfTwoAbove(int value)
{
    int size = 1;
    while (size <= value)
        size <<= 1;
    return size;
}

float limitTrim(float trimDb) noexcept
{
    // A trim that is not a number would silence or corrupt the output; treat it as none.
    if (!std::isfinite(trimDb))
        return 0.0f;
    return std::clamp(trimDb, -60.0f, 12.0f);
}
} // namespace

//==============================================================================
void MirelAudioProcessor::DelayPair::resize(int minimumExclusive)
{
    const int size = nextPowerOfTwoAbove(std::max(minimumExclusive, 0));
    for (auto& r : ring)
        r.assign((size_t)size, 0.0f);
    mask = size - 1;
    write = 0;
}

void MirelAudioProcessor::DelayPair::clear() noexcept
{
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    write = 0;
}

namespace
{
/** Runs of n slots of a ring of the given size from a position, wrapping round:
    fn(slot, offset in the block, length). */
template <typename Fn> void forRingRuns(int size, int position, int n, Fn&& fn)
{
    for (int done = 0; done < n;)
    {
        const int run = std::min(n - done, size - position);
        fn(position, done, run);
        done += run;
        position = 0;
    }
}
} // namespace

void MirelAudioProcessor::DelayPair::process(const float* inL, const float* inR, float* outL, float* outR,
                                             int numSamples, int delay) noexcept
{
    // The frame-by-frame read-then-write, done as block copies: a frame reads what was written
    // `lag` frames earlier (a delay of 0 reads the slot about to be overwritten, one ring ago).
    const int size = mask + 1;
    const int lag = ((delay - 1) & mask) + 1;
    const float* in[] = {inL, inR};
    float* out[] = {outL, outR};

    const int fromRing = std::min(lag, numSamples);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* r = ring[ch].data();
        forRingRuns(size, (write - lag) & mask, fromRing,
                    [&](int slot, int offset, int run)
                    { std::copy(r + slot, r + slot + run, out[ch] + offset); });
        std::copy(in[ch], in[ch] + (numSamples - fromRing), out[ch] + fromRing);
    }
    push(inL, inR, numSamples);
}

void MirelAudioProcessor::DelayPair::push(const float* inL, const float* inR, int numSamples) noexcept
{
    const int size = mask + 1;
    const int kept = std::min(numSamples, size);
    const float* in[] = {inL, inR};
    for (int ch = 0; ch < 2; ++ch)
    {
        float* r = ring[ch].data();
        const float* newest = in[ch] + (numSamples - kept);
        forRingRuns(size, (write + numSamples - kept) & mask, kept,
                    [&](int slot, int offset, int run)
                    { std::copy(newest + offset, newest + offset + run, r + slot); });
    }
    write = (write + numSamples) & mask;
}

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

void MirelAudioProcessor::postMatchSwitch(bool on) noexcept
{
    matchActive.store(on);
    matchState.store(on ? 2 : 0);
    matchRequest.store(on ? 1 : -1);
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

void MirelAudioProcessor::setLoudParameters(const Settings& s) noexcept
{
    splitClipper.setParameters(s.ceiling, s.punch, s.outputMode, s.focus);
    maximizer.setParameters(s.ceiling, s.ceilingMode, s.outputMode);
}

void MirelAudioProcessor::applyMatchTrimAtOnce(float trimDb) noexcept
{
    matchSmoother.setCurrentAndTargetValue(mirel::decibelsToGain(trimDb));
    appliedMatchTrimDb = trimDb;
    matchTrimDb.store(trimDb);
}

//==============================================================================
void MirelAudioProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    const double fs = newSampleRate;
    maxBlockSamples = std::max(1, samplesPerBlock);

    const auto settings = readSettings();
    driveSmoother.reset(fs, 0.03);
    driveSmoother.setCurrentAndTargetValue(currentDrive(settings));

    // The MATCH trim survives preparation: a restore not yet taken wins over the running trim.
    matchSmoother.reset(fs, 0.05);
    bool haveTrim = false;
    float trim = 0.0f;
    if (matchRequest.load() == 2)
    {
        haveTrim = pendingMatchActive.load();
        trim = pendingMatchTrimDb.load();
    }
    else
    {
        haveTrim = matchActive.load();
        trim = matchTrimDb.load();
    }

    if (haveTrim)
    {
        applyMatchTrimAtOnce(limitTrim(trim));
        matchState.store(2);
        matchActive.store(true);
        matchGainEngaged = true;
    }
    else
    {
        applyMatchTrimAtOnce(0.0f);
        matchState.store(0);
        matchActive.store(false);
        matchGainEngaged = false;
    }
    matchRequest.store(0);
    pendingMatchTrimDb.store(0.0f);
    pendingMatchActive.store(false);

    matchHopSamples = matchHopCountdown = std::max(16, (int)std::lround(fs / 250.0));
    matchSilenceSamples = 0;
    matchResync = false;

    // Stages, in signal order.
    inputConditioner.prepare(fs);
    triBand.prepare(fs);
    glue.prepare(fs, settings.punch);
    density.prepare(fs, settings.compression, settings.punch);
    sweetener.prepare(fs, settings.smile, settings.clarity, settings.space);
    clarityNets.prepare(fs, settings.clarity);
    translator.prepare(fs, settings.focus);
    setLoudParameters(settings);
    splitClipper.prepare(fs, maxBlockSamples);
    maximizer.prepare(fs);
    limiterDelay = maximizer.getLookahead();

    outputStatistics.prepare(fs);
    for (auto* meter : {&inputMeter, &outputPreMatchMeter, &outputMeter, &monoMeter})
        meter->prepare(fs);

    monoScratch.assign((size_t)maxBlockSamples, 0.0f);
    for (auto& channel : scratch)
        channel.assign((size_t)maxBlockSamples, 0.0f);
    lastMeteringChunks.clear();
    lastMeteringChunks.reserve((size_t)(maxBlockSamples / 16 + 2));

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
    deltaDelay.resize(limiterDelay);
    dryDelay.resize(totalLatency);
    bypassDelay.resize(totalLatency);

    outputStatistics.resetStatistics();

    sampleRate = fs;
    setLatencySamples(totalLatency);
}

void MirelAudioProcessor::reset()
{
    if (!(sampleRate > 0.0))
        return;

    const auto settings = readSettings();
    inputConditioner.reset();
    triBand.reset();
    glue.reset(settings.punch);
    density.reset(settings.compression, settings.punch);
    sweetener.reset(settings.smile, settings.clarity, settings.space);
    clarityNets.reset(settings.clarity);
    translator.reset(settings.focus);
    setLoudParameters(settings);
    splitClipper.reset();
    maximizer.reset();
    outputStatistics.reset();
    for (auto* meter : {&inputMeter, &outputPreMatchMeter, &outputMeter, &monoMeter})
        meter->reset();

    driveSmoother.setCurrentAndTargetValue(currentDrive(settings));

    if (matchActive.load())
    {
        appliedMatchTrimDb = matchTrimDb.load();
        matchState.store(2);
        matchSmoother.setCurrentAndTargetValue(mirel::decibelsToGain(appliedMatchTrimDb));
    }
    else
    {
        applyMatchTrimAtOnce(0.0f);
        matchState.store(0);
    }
    matchGainEngaged = matchActive.load() || appliedMatchTrimDb != 0.0f;

    // The framework's buffers skip the clear when they are already marked clear.
    dryBuffer.clear();
    deltaBuffer.clear();
    dryDelay.clear();
    bypassDelay.clear();
    deltaDelay.clear();

    published.resetToStartValues();
    matchHopCountdown = matchHopSamples;
    matchSilenceSamples = 0;
    matchResync = false;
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

    float* const channels[2] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
    for (int start = 0; start < numSamples; start += maxBlockSamples)
    {
        const int n = std::min(maxBlockSamples, numSamples - start);
        bypassDelay.process(channels[0] + start, channels[1] + start, scratch[0].data(), scratch[1].data(), n,
                            totalLatency);
        for (int ch = 0; ch < 2; ++ch)
            std::copy(scratch[ch].data(), scratch[ch].data() + n, channels[ch] + start);
    }
}

void MirelAudioProcessor::processPiece(float* left, float* right, int n, const Settings& settings) noexcept
{
    takeMatchRequest();

    if (resetStatsRequest.exchange(false))
    {
        outputMeter.reset();
        monoMeter.reset();
        outputStatistics.resetStatistics();
    }

    inputConditioner.process(left, right, n);

    // Keep the conditioned input, delayed by the plug-in latency, in step with the output.
    dryDelay.process(left, right, dryBuffer.getWritePointer(0), dryBuffer.getWritePointer(1), n,
                     totalLatency);

    if (!matchActive.load())
        matchSmoother.setTargetValue(1.0f);

    triBand.process(left, right, n);
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = triBand.getBand(b);
        published.bandLevelDb[b].store(band.levelDb);
        published.bandCrestDb[b].store(band.crestDb);
        published.bandLevel3sDb[b].store(band.level3sDb);
    }

    // BUS section.
    glue.process(left, right, n, settings.punch);
    density.process(left, right, n, settings.compression, settings.punch);
    sweetener.process(left, right, n, settings.smile, settings.clarity, settings.space);
    clarityNets.process(left, right, n, settings.clarity);
    translator.process(left, right, n, settings.focus);

    // LOUD section: drive, band-split clipper with final clip, limiter.
    driveSmoother.setTargetValue(currentDrive(settings));
    driveSmoother.applyTo(left, right, n);

    float* deltaL = deltaBuffer.getWritePointer(0);
    float* deltaR = deltaBuffer.getWritePointer(1);
    setLoudParameters(settings);
    splitClipper.process(left, right, n, deltaL, deltaR);
    maximizer.process(left, right, n);
    maximizer.bandLimitDelta(deltaL, deltaR, n);

    // DELTA: what the LOUD section removed from its driven, aligned input.
    {
        float* delayedL = scratch[0].data();
        float* delayedR = scratch[1].data();
        deltaDelay.process(deltaL, deltaR, delayedL, delayedR, n, limiterDelay);
        for (int i = 0; i < n; ++i)
        {
            deltaL[i] = delayedL[i] - left[i];
            deltaR[i] = delayedR[i] - right[i];
        }
    }

    outputStatistics.publishGainReadings(clarityNets.clarityNetsDb, glue.glueGainReductionDb,
                                         density.densityLiftDb, splitClipper.clipLowDb,
                                         splitClipper.clipHighDb, maximizer.limiterDb);

    runMeteringWalk(left, right, n);
    settleMatchGain();
    outputStatistics.publishLoudness(inputMeter, outputMeter, monoMeter);
    outputStatistics.scanTruePeak(left, right, n);

    if (deltaListen.load())
    {
        std::copy(deltaL, deltaL + n, left);
        std::copy(deltaR, deltaR + n, right);
    }
}

//==============================================================================
void MirelAudioProcessor::takeMatchRequest() noexcept
{
    const int request = matchRequest.exchange(0);
    if (request == 0)
        return;

    if (request == -1)
    {
        appliedMatchTrimDb = 0.0f;
        matchTrimDb.store(0.0f);
        matchSmoother.setTargetValue(1.0f);
        matchActive.store(false);
        matchState.store(0);
        matchGainEngaged = true;
    }
    else if (request == 1)
    {
        appliedMatchTrimDb = 0.0f;
        matchTrimDb.store(0.0f);
        matchSmoother.setTargetValue(1.0f);
        matchActive.store(true);
        matchState.store(2);
        matchGainEngaged = true;
    }
    else if (request == 2)
    {
        const bool active = pendingMatchActive.load();
        applyMatchTrimAtOnce(limitTrim(pendingMatchTrimDb.load()));
        matchActive.store(active);
        matchState.store(active ? 1 : 0);
        matchGainEngaged = active;
    }
    else
    {
        return;
    }

    matchSilenceSamples = 0;
    matchResync = false;
}

void MirelAudioProcessor::runMeteringWalk(float* left, float* right, int numSamples) noexcept
{
    const float* dryL = dryBuffer.getReadPointer(0);
    const float* dryR = dryBuffer.getReadPointer(1);
    lastMeteringChunks.clear();

    for (int start = 0; start < numSamples;)
    {
        const int len = std::min(numSamples - start, matchHopCountdown);
        if (lastMeteringChunks.size() < lastMeteringChunks.capacity())
            lastMeteringChunks.push_back(len);

        float* l = left + start;
        float* r = right + start;

        // The pre-match meter reads the output before the MATCH gain; while the gain is
        // engaged that is a copy taken before it is applied.
        const float* preL = l;
        const float* preR = r;
        if (matchGainEngaged)
        {
            std::copy(l, l + len, scratch[0].data());
            std::copy(r, r + len, scratch[1].data());
            preL = scratch[0].data();
            preR = scratch[1].data();
            matchSmoother.applyTo(l, r, len);
        }

        // A piece never exceeds maxBlockSamples, the length of monoScratch.
        float* mono = monoScratch.data();
        for (int i = 0; i < len; ++i)
            mono[i] = 0.5f * (l[i] + r[i]);

        // The four meters run side by side over the chunk.
        const LUFSMeter::Feed feeds[] = {{&inputMeter, dryL + start, dryR + start},
                                         {&outputPreMatchMeter, preL, preR},
                                         {&outputMeter, l, r},
                                         {&monoMeter, mono, nullptr}};
        LUFSMeter::processJointly(feeds, 4, len);

        matchHopCountdown -= len;
        if (matchHopCountdown <= 0)
        {
            updateMatchTarget(matchHopSamples);
            matchHopCountdown = matchHopSamples;
        }
        start += len;
    }
}

void MirelAudioProcessor::settleMatchGain() noexcept
{
    if (matchGainEngaged && !matchActive.load() && !matchSmoother.isSmoothing() &&
        std::fabs(matchSmoother.getCurrentValue() - 1.0f) < 1.0e-7f)
        matchGainEngaged = false;
}

void MirelAudioProcessor::updateMatchTarget(int samples) noexcept
{
    if (!matchActive.load())
        return;

    const float in = inputMeter.shortTermLufs;
    const float out = outputPreMatchMeter.shortTermLufs;

    if (in <= -69.0f || out <= -69.0f)
    {
        if (in <= -69.0f && out <= -69.0f)
        {
            matchSilenceSamples += std::max(samples, 0);
            if (matchSilenceSamples >= (int64_t)(std::max(sampleRate, 1.0) * 5.0))
                matchResync = true;
        }
        else
        {
            matchSilenceSamples = 0;
        }
        matchState.store(2);
        return;
    }

    matchSilenceSamples = 0;
    const float target = std::clamp(in - out, -60.0f, 12.0f);
    float trim;
    if (matchResync)
    {
        trim = target;
        matchResync = false;
    }
    else
    {
        const double follow = 1.0 - std::exp(-(double)samples / (2.0 * std::max(sampleRate, 1.0)));
        trim =
            std::clamp((float)(appliedMatchTrimDb + (target - appliedMatchTrimDb) * follow), -60.0f, 12.0f);
    }

    appliedMatchTrimDb = trim;
    matchTrimDb.store(trim);
    matchSmoother.setTargetValue(mirel::decibelsToGain(trim));
    matchState.store(1);
}

//==============================================================================
// This creates new instances of the plug-in.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MirelAudioProcessor();
}
