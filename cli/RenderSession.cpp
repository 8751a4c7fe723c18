#include "cli/RenderSession.h"

#include "dsp/loud/LiteMaxProbe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
/** Passes everything to a file stream and remembers whether any write, seek or the
    final flush failed (a full disk, a vanished folder), which the audio writers
    would otherwise not report from their destructors. */
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream(std::unique_ptr<juce::FileOutputStream> s, bool& failedFlag)
        : stream(std::move(s)), failed(failedFlag)
    {
    }

    ~CheckedFileStream() override
    {
        stream->flush();
        if (stream->getStatus().failed())
            failed = true;
    }

    void flush() override
    {
        stream->flush();
        if (stream->getStatus().failed())
            failed = true;
    }

    bool setPosition(juce::int64 position) override { return check(stream->setPosition(position)); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool write(const void* data, size_t numBytes) override { return check(stream->write(data, numBytes)); }

private:
    bool check(bool ok)
    {
        if (!ok || stream->getStatus().failed())
            failed = true;
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> stream;
    bool& failed;
};

float takeDeepest(std::atomic<float>& field) noexcept
{
    return field.exchange(0.0f);
}
} // namespace

RenderSession::RenderSession(MirelAudioProcessor& p, const RenderOptions& o) : processor(p), options(o) {}

RenderSession::~RenderSession()
{
    discard();
}

void RenderSession::discard()
{
    // TemporaryFile deletes its file when it goes.
    temporary.reset();
}

juce::String RenderSession::fail(const juce::String& reason)
{
    discard();
    return reason;
}

std::unique_ptr<juce::AudioFormatWriter> RenderSession::createWriter(double sampleRate)
{
    auto file = std::make_unique<juce::FileOutputStream>(temporary->getFile());
    if (!file->openedOk())
        return nullptr;

    std::unique_ptr<juce::AudioFormat> format;
    int bits = 24;
    if (options.format == RenderOptions::Format::flac24)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
    {
        format = std::make_unique<juce::WavAudioFormat>();
        bits = options.format == RenderOptions::Format::wav32f ? 32 : 24;
    }

    auto stream = std::make_unique<CheckedFileStream>(std::move(file), writeFailed);
    const int quality = options.format == RenderOptions::Format::flac24 ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), sampleRate, 2, bits, {}, quality));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}

juce::String RenderSession::render(juce::AudioFormatReader& reader, const juce::File& dest)
{
    destination = dest;
    report = RenderReport();
    timeline = RenderTimeline();
    health = InputHealthSummary();
    pending = RenderTimeline::Point();
    writeFailed = false;

    const double fs = reader.sampleRate;
    const int channels = (int)reader.numChannels;
    const juce::int64 total = reader.lengthInSamples;
    const int blockSize = options.blockSize;

    if (!(fs >= 1.0 && fs <= 1.0e6))
        return fail("input has no usable sample rate (" + juce::String(fs) + " Hz)");
    if (channels < 1)
        return fail("input has no audio channels");
    if (channels > 2)
        return fail("input has " + juce::String(channels) +
                    " channels; only mono and stereo files can be mastered");
    if (total <= 0)
        return fail("input holds no audio frames");

    temporary = std::make_unique<juce::TemporaryFile>(destination, juce::TemporaryFile::useHiddenFile);
    auto writer = createWriter(fs);
    if (writer == nullptr)
    {
        const auto folder = destination.getParentDirectory();
        if (!folder.isDirectory())
            return fail("cannot write " + destination.getFullPathName() + ": folder does not exist");
        if (!temporary->getFile().existsAsFile())
            return fail("cannot write in " + folder.getFullPathName() + " (not writable)");
        return fail("cannot write " + RenderOptions::formatName(options.format) + " at " + juce::String(fs) +
                    " Hz");
    }

    // Host the processor the way a DAW bounce does.
    processor.setNonRealtime(true);
    processor.setPlayConfigDetails(2, 2, fs, blockSize);
    processor.prepareToPlay(fs, blockSize);
    if (options.match)
        processor.postMatchSwitch(true);

    auto& published = processor.published;
    for (auto* field :
         {&published.clarityNetsDeepestDb, &published.glueDeepestDb, &published.densityDeepestDb,
          &published.clipLowDeepestDb, &published.clipHighDeepestDb, &published.limiterDeepestDb})
        field->exchange(0.0f);

    const int latency = std::max(0, processor.getLatencySamples());
    // The last `latency` frames are zeros that flush the chain; the output's true-peak probe
    // reads half its window behind, so that many more (not written) let it see the last frames.
    const int probeDelay = LiteMaxProbe::numTaps / 2;
    const juce::int64 toFeed = total + latency + probeDelay;

    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 fed = 0, written = 0;
    float samplePeak = 0.0f;
    const auto intervalFrames = (juce::int64)std::max(1.0, std::round(RenderTimeline::intervalSeconds * fs));
    const double tickFrames = InputHealthSummary::tickSeconds * fs;
    double nextTick = tickFrames;
    juce::int64 nextInterval = latency + intervalFrames;
    int lastProgressPercent = -1;

    while (fed < toFeed)
    {
        if (cancelRequested != nullptr && cancelRequested->load())
            return fail("interrupted");

        const int n = (int)std::min<juce::int64>(blockSize, toFeed - fed);
        const int fromInput = (int)juce::jlimit<juce::int64>(0, n, total - fed);
        block.clear();
        if (fromInput > 0)
        {
            float* channelData[2] = {block.getWritePointer(0), block.getWritePointer(1)};
            if (!reader.read(channelData, channels, fed, fromInput))
                return fail("cannot read input at frame " + juce::String(fed));
            if (channels == 1)
                block.copyFrom(1, 0, block, 0, 0, fromInput);
        }

        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, n);
        processor.processBlock(view, midi);

        // The first `latency` output frames precede the input's first frame: drop them.
        const int skip = (int)juce::jlimit<juce::int64>(0, n, latency - fed);
        const int keep = (int)std::min<juce::int64>(n - skip, total - written);
        if (keep > 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                samplePeak = std::max(samplePeak, view.getMagnitude(ch, skip, keep));
            if (!writer->writeFromAudioSampleBuffer(view, skip, keep) || writeFailed)
                return fail("cannot write " + destination.getFullPathName() + " (disk full or removed?)");
            written += keep;
        }
        fed += n;

        const bool intervalEnded = fed >= nextInterval || fed >= toFeed;
        collectReadings(std::min(fed - latency, total), intervalEnded);
        if (intervalEnded)
            nextInterval += intervalFrames;

        while ((double)fed >= nextTick)
        {
            health.tick(published);
            nextTick += tickFrames;
        }

        if (onProgress)
        {
            const int percent = (int)(100 * fed / toFeed);
            if (percent != lastProgressPercent)
            {
                lastProgressPercent = percent;
                onProgress((double)fed / (double)toFeed);
            }
        }
    }

    writer.reset(); // finishes the file: header, flush
    if (writeFailed)
        return fail("cannot write " + destination.getFullPathName() + " (disk full or removed?)");

    report.frames = total;
    report.sampleRate = fs;
    report.inputChannels = channels;
    report.blockSize = blockSize;
    report.latencySamples = latency;
    report.formatName = RenderOptions::formatName(options.format);
    report.match = options.match;
    report.outputSamplePeakDb =
        samplePeak > 0.0f ? std::max(-100.0f, 20.0f * std::log10(samplePeak)) : -100.0f;
    timeline.durationSeconds = (double)total / fs;
    finishReport();
    return {};
}

void RenderSession::collectReadings(juce::int64 outputFrames, bool intervalEnded)
{
    auto& p = processor.published;
    // Take the six deepest readings after every block, as the editor's hub does per frame.
    const float nets = takeDeepest(p.clarityNetsDeepestDb);
    const float glue = takeDeepest(p.glueDeepestDb);
    const float density = takeDeepest(p.densityDeepestDb);
    const float clipLow = takeDeepest(p.clipLowDeepestDb);
    const float clipHigh = takeDeepest(p.clipHighDeepestDb);
    const float limiter = takeDeepest(p.limiterDeepestDb);

    report.clarityNetsDb = std::min(report.clarityNetsDb, nets);
    report.glueDb = std::min(report.glueDb, glue);
    report.densityLiftDb = std::max(report.densityLiftDb, -density);
    report.clipLowDb = std::min(report.clipLowDb, clipLow);
    report.clipHighDb = std::min(report.clipHighDb, clipHigh);
    report.limiterDb = std::min(report.limiterDb, limiter);

    pending.clipLowDb = std::min(pending.clipLowDb, clipLow);
    pending.clipHighDb = std::min(pending.clipHighDb, clipHigh);
    pending.limiterDb = std::min(pending.limiterDb, limiter);

    if (intervalEnded && outputFrames > 0)
    {
        pending.seconds = (double)outputFrames / processor.getSampleRate();
        pending.inputShortTermLufs = p.inputShortTermLufs.load();
        pending.outputShortTermLufs = p.outputShortTermLufs.load();
        timeline.points.push_back(pending);
        pending = RenderTimeline::Point();
    }
}

void RenderSession::finishReport()
{
    const auto& p = processor.published;
    report.momentaryLufs = p.outputMomentaryLufs.load();
    report.shortTermLufs = p.outputShortTermLufs.load();
    report.shortTermMaxLufs = p.shortTermMaxLufs.load();
    report.integratedLufs = p.outputIntegratedLufs.load();
    report.monoShortTermLufs = p.monoShortTermLufs.load();
    report.inputShortTermLufs = p.inputShortTermLufs.load();
    report.inputIntegratedLufs = processor.getInputMeter().integratedLufs;
    report.truePeakMaxDb = p.truePeakMaxDb.load();
    report.overs = p.oversCount.load();
    report.matchTrimDb = processor.getLoudnessMatch().getTrimDb();
    report.parameters = HostParameters::current(processor);
    for (int k = 0; k < 3; ++k)
        report.bands[k] = health.band(k);
}

juce::String RenderSession::commit()
{
    if (temporary == nullptr || !temporary->getFile().existsAsFile())
        return "nothing rendered to write";

    std::error_code error;
    std::filesystem::rename(temporary->getFile().getFullPathName().toStdString(),
                            destination.getFullPathName().toStdString(), error);
    if (error)
    {
        const auto reason =
            "cannot replace " + destination.getFullPathName() + ": " + juce::String(error.message());
        discard();
        return reason;
    }
    temporary.reset();
    return {};
}
