/*
 * Runs a programme through the processor block by block and gathers its published readings on the
 * way. render() prepares the processor, clears old readings, then feeds the input followed by
 * enough silence to push the delayed end out. After each block it copies the aligned output, and
 * collectReadings() updates the report's extremes and the current timeline point. finishReport()
 * reads the final meter values once the loop is done. The report and timeline pointers are set at
 * the start of render(), so both helpers depend on it.
 */
#include "cli/ChainRenderer.h"

#include "dsp/loud/LiteMaxProbe.h"

#include <algorithm>
#include <cmath>

namespace
{
// Reads and resets in one atomic step, so a deeper value published in between cannot be lost. Zero
// means no gain change.
float takeDeepest(std::atomic<float>& field) noexcept
{
    return field.exchange(0.0f);
}
} // namespace

ChainRenderer::ChainRenderer(MirelAudioProcessor& p, int block, bool matchOn)
    : processor(p), blockSize(block), match(matchOn)
{
}

juce::String ChainRenderer::render(const Programme& input, juce::AudioBuffer<float>& output,
                                   RenderReport& reportOut, RenderTimeline& timelineOut)
{
    // These point at the caller's objects, which must live until render() returns.
    report = &reportOut;
    timeline = &timelineOut;
    *report = RenderReport();
    *timeline = RenderTimeline();
    health = InputHealthSummary();
    pending = RenderTimeline::Point();

    const double fs = input.sampleRate;
    const int channels = input.numChannels();
    const juce::int64 total = input.numFrames();

    // Host the processor the way a DAW bounce does; every pass starts from the same fresh state.
    processor.setNonRealtime(true);
    processor.setPlayConfigDetails(2, 2, fs, blockSize);
    processor.prepareToPlay(fs, blockSize);
    processor.reset();
    if (match)
        processor.postMatchSwitch(true);

    // Drops whatever an earlier pass or the preparation left behind, which would otherwise be
    // charged to the first block.
    auto& published = processor.published;
    for (auto* field :
         {&published.clarityNetsDeepestDb, &published.glueDeepestDb, &published.densityDeepestDb,
          &published.clipLowDeepestDb, &published.clipHighDeepestDb, &published.limiterDeepestDb})
        field->exchange(0.0f);

    // Asked for after prepareToPlay(), since a processor may set its latency there.
    const int latency = std::max(0, processor.getLatencySamples());
    // The last `latency` frames are zeros that flush the chain; the output's true-peak probe
    // reads half its window behind, so that many more (not kept) let its meters see the last frames.
    const int probeDelay = LiteMaxProbe::numTaps / 2;
    const juce::int64 toFeed = total + latency + probeDelay;

    // The buffer is not cleared; the loop overwrites all of its frames, unless the pass is
    // cancelled, and then the output is incomplete.
    output.setSize(2, (int)total, false, false, true);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 fed = 0, kept = 0;
    const auto intervalFrames = (juce::int64)std::max(1.0, std::round(RenderTimeline::intervalSeconds * fs));
    const double tickFrames = InputHealthSummary::tickSeconds * fs;
    double nextTick = tickFrames;
    // Intervals are measured in output frames, which trail the fed frames by the latency, hence
    // the offset.
    juce::int64 nextInterval = latency + intervalFrames;
    // No real percentage equals -1, so the first block is reported even at 0 percent.
    int lastProgressPercent = -1;

    while (fed < toFeed)
    {
        if (cancelRequested != nullptr && cancelRequested->load())
            return "interrupted";

        const int n = (int)std::min<juce::int64>(blockSize, toFeed - fed);
        // Falls to zero once the input is used up, and the cleared block then carries silence.
        // With 1000 input frames and blocks of 512 the counts are 512, 488, 0.
        const int fromInput = (int)juce::jlimit<juce::int64>(0, n, total - fed);
        block.clear();
        if (fromInput > 0)
        {
            block.copyFrom(0, 0, input.audio, 0, (int)fed, fromInput);
            block.copyFrom(1, 0, input.audio, channels > 1 ? 1 : 0, (int)fed, fromInput);
        }

        // Wraps the first n frames without copying, so a short last block is processed at its true
        // length.
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, n);
        processor.processBlock(view, midi);

        // The first `latency` output frames precede the input's first frame: drop them.
        const int skip = (int)juce::jlimit<juce::int64>(0, n, latency - fed);
        // With a latency of 700 and blocks of 512, the first block is skipped whole, the second
        // skips 188 and keeps 324, and later ones skip nothing. The cap at total leaves out the
        // tail fed for the meters.
        const int keep = (int)std::min<juce::int64>(n - skip, total - kept);
        if (keep > 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom(ch, (int)kept, view, ch, skip, keep);
            kept += keep;
        }
        fed += n;

        // The end of the feed closes the last interval even when it is shorter than the others.
        const bool intervalEnded = fed >= nextInterval || fed >= toFeed;
        collectReadings(std::min(fed - latency, total), intervalEnded);
        if (intervalEnded)
            nextInterval += intervalFrames;

        // One block may span several ticks. The tick length stays fractional so that rounding does
        // not add up over a long programme.
        while ((double)fed >= nextTick)
        {
            health.tick(published);
            nextTick += tickFrames;
        }

        if (onProgress)
        {
            // Whole percents limit the callback to at most 101 calls in a pass, however small the
            // blocks are.
            const int percent = (int)(100 * fed / toFeed);
            if (percent != lastProgressPercent)
            {
                lastProgressPercent = percent;
                onProgress((double)fed / (double)toFeed);
            }
        }
    }

    report->frames = total;
    report->sampleRate = fs;
    report->inputSampleRate = fs;
    report->inputChannels = channels;
    report->blockSize = blockSize;
    report->latencySamples = latency;
    // On by --match, or restored on from a preset.
    report->match = processor.getLoudnessMatch().isOn();
    timeline->durationSeconds = (double)total / fs;
    finishReport();
    return {};
}

void ChainRenderer::collectReadings(juce::int64 outputFrames, bool intervalEnded)
{
    auto& p = processor.published;
    auto& r = *report;
    // Take the six deepest readings after every block, as the editor's hub does per frame.
    const float nets = takeDeepest(p.clarityNetsDeepestDb);
    const float glue = takeDeepest(p.glueDeepestDb);
    const float density = takeDeepest(p.densityDeepestDb);
    const float clipLow = takeDeepest(p.clipLowDeepestDb);
    const float clipHigh = takeDeepest(p.clipHighDeepestDb);
    const float limiter = takeDeepest(p.limiterDeepestDb);

    // The same reading feeds two extremes: the report's for the whole pass and, for the clippers
    // and the limiter, the pending point's for the current interval.
    r.clarityNetsDb = std::min(r.clarityNetsDb, nets);
    r.glueDb = std::min(r.glueDb, glue);
    // The density reading is negated into a positive lift, so its extreme is a maximum: -3 counts
    // as 3 dB.
    r.densityLiftDb = std::max(r.densityLiftDb, -density);
    r.clipLowDb = std::min(r.clipLowDb, clipLow);
    r.clipHighDb = std::min(r.clipHighDb, clipHigh);
    r.limiterDb = std::min(r.limiterDb, limiter);

    pending.clipLowDb = std::min(pending.clipLowDb, clipLow);
    pending.clipHighDb = std::min(pending.clipHighDb, clipHigh);
    pending.limiterDb = std::min(pending.limiterDb, limiter);

    // An empty programme has no output frames and so adds no point.
    if (intervalEnded && outputFrames > 0)
    {
        pending.seconds = (double)outputFrames / processor.getSampleRate();
        // Loudness is the value at the interval's end, whereas the gain figures are the deepest
        // within it.
        pending.inputShortTermLufs = p.inputShortTermLufs.load();
        pending.outputShortTermLufs = p.outputShortTermLufs.load();
        timeline->points.push_back(pending);
        pending = RenderTimeline::Point();
    }
}

void ChainRenderer::finishReport()
{
    const auto& p = processor.published;
    auto& r = *report;
    // These meters are read after the flushing silence has gone through, so momentary and
    // short-term values describe the end of the feed, not the loudest moment.
    r.momentaryLufs = p.outputMomentaryLufs.load();
    r.shortTermLufs = p.outputShortTermLufs.load();
    r.shortTermMaxLufs = p.shortTermMaxLufs.load();
    r.integratedLufs = p.outputIntegratedLufs.load();
    r.monoShortTermLufs = p.monoShortTermLufs.load();
    r.inputShortTermLufs = p.inputShortTermLufs.load();
    r.inputIntegratedLufs = processor.getInputMeter().integratedLufs;
    r.truePeakMaxDb = p.truePeakMaxDb.load();
    r.overs = p.oversCount.load();
    r.matchTrimDb = processor.getLoudnessMatch().getTrimDb();
    r.parameters = HostParameters::current(processor);
    for (int k = 0; k < 3; ++k)
        r.bands[k] = health.band(k);
}
