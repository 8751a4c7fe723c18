/*
 * Renders an input through the processor into a hidden temporary file beside the destination, and
 * moves it into place only on commit, so a failed render leaves the destination as it was. The
 * order is prepare, then renderPass or searchTarget, then finish, then commit. The steps share
 * three things: prepare fills the input and opens the writer, a pass leaves its audio and figures
 * in pending, and finish writes that audio and publishes its report. Failures travel as non-empty
 * strings, and fail() drops the temporary file on the way out.
 */
#include "cli/RenderSession.h"

#include "cli/Dither.h"
#include "cli/InputLoader.h"
#include "cli/LoudnessTargetSearch.h"
#include "cli/SampleRateConverter.h"
#include "cli/WrittenOutputMeter.h"
#include "metering/LoudnessRangeMeter.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace
{
/** Passes everything to a file stream and remembers whether any write, seek or the
    final flush failed (a full disk, a vanished folder), which the audio writers
    would otherwise not report from their destructors. */
class CheckedFileStream : public juce::OutputStream
{
public:
    // Owns the file stream but only refers to the flag, which must outlive this object because the
    // destructor may still set it.
    CheckedFileStream(std::unique_ptr<juce::FileOutputStream> s, bool& failedFlag)
        : stream(std::move(s)), failed(failedFlag)
    {
    }

    ~CheckedFileStream() override
    {
        // The last buffered bytes may reach the disk only here, so the flag is final only once
        // this stream has been destroyed.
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
    // The flag is sticky: later successes do not clear it, only prepare() does. The return value
    // is the result of this one call, even when an earlier failure still shows in the status.
    bool check(bool ok)
    {
        if (!ok || stream->getStatus().failed())
            failed = true;
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> stream;
    bool& failed;
};
} // namespace

RenderSession::RenderSession(MirelAudioProcessor& p, const RenderOptions& o) : processor(p), options(o) {}

RenderSession::~RenderSession()
{
    // Done explicitly so that the writer's last flush, which may set writeFailed, happens while
    // the members still exist.
    discard();
}

// Can be called repeatedly, also with nothing open. It leaves the input and the pending pass
// alone.
void RenderSession::discard()
{
    // The writer goes first (it still writes to the file); TemporaryFile deletes its file when it goes.
    writer.reset();
    temporary.reset();
}

// Hands the reason back so that callers can write "return fail(...)". The writer is gone
// afterwards, so renderPass() and finish() refuse to run until prepare() succeeds again.
juce::String RenderSession::fail(const juce::String& reason)
{
    discard();
    return reason;
}

// Needs the temporary file to exist already. It returns null for any failure, and prepare() then
// works out which one it was.
std::unique_ptr<juce::AudioFormatWriter> RenderSession::createWriter(double sampleRate)
{
    auto file = std::make_unique<juce::FileOutputStream>(temporary->getFile());
    if (!file->openedOk())
        return nullptr;

    const bool flac =
        options.format == RenderOptions::Format::flac24 || options.format == RenderOptions::Format::flac16;
    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    // bitsOf() gives 0 for the float format, but the WAV writer has to be asked for 32 bits, which
    // it stores as float.
    const int bits =
        options.format == RenderOptions::Format::wav32f ? 32 : RenderOptions::bitsOf(options.format);

    auto stream = std::make_unique<CheckedFileStream>(std::move(file), writeFailed);
    const int quality = flac ? 5 : 0;
    // The writer takes over the stream only if it is created. On null, the unique_ptr still owns
    // the stream and closes the file on return.
    std::unique_ptr<juce::AudioFormatWriter> created(
        format->createWriterFor(stream.get(), sampleRate, 2, bits, {}, quality));
    if (created != nullptr)
        stream.release(); // the writer owns it now
    return created;
}

juce::String RenderSession::render(juce::AudioFormatReader& reader, const juce::File& dest)
{
    if (const auto failure = prepare(reader, dest); failure.isNotEmpty())
        return failure;
    if (options.targetGiven)
    {
        // searchTarget() returns its reason without cleaning up, so it is wrapped in fail() here;
        // prepare() and renderPass() have already done that themselves. finish() needs no target,
        // since the search has stored it in the pending report.
        if (const auto failure = searchTarget(); failure.isNotEmpty())
            return fail(failure);
    }
    else if (const auto failure = renderPass(); failure.isNotEmpty())
        return failure;
    return finish();
}

juce::String RenderSession::prepare(juce::AudioFormatReader& reader, const juce::File& dest)
{
    // Clears everything a previous render left, so one session can serve several renders.
    discard();
    destination = dest;
    report = RenderReport();
    timeline = RenderTimeline();
    writeFailed = false;
    input = Programme();
    pending.reset();

    // Check the input before anything is created.
    inputRate = reader.sampleRate;
    // Phrased as "not within range" so that a NaN rate, for which every comparison is false, is
    // refused too.
    if (!(inputRate >= 1.0 && inputRate <= 1.0e6))
        return fail("input has no usable sample rate (" + juce::String(inputRate) + " Hz)");
    const double rate = options.sampleRate > 0 ? (double)options.sampleRate : inputRate;

    // The temporary file and its writer come first, so that an unwritable destination
    // fails before a long render rather than after it.
    temporary = std::make_unique<juce::TemporaryFile>(destination, juce::TemporaryFile::useHiddenFile);
    writer = createWriter(rate);
    if (writer == nullptr)
    {
        // The tests run from the general to the particular: no folder, then no file created in it,
        // and what remains is a format or rate the writer refused.
        const auto folder = destination.getParentDirectory();
        if (!folder.isDirectory())
            return fail("cannot write " + destination.getFullPathName() + ": folder does not exist");
        if (!temporary->getFile().existsAsFile())
            return fail("cannot write in " + folder.getFullPathName() + " (not writable)");
        return fail("cannot write " + RenderOptions::formatName(options.format) + " at " +
                    juce::String(rate) + " Hz");
    }

    if (const auto failure = InputLoader::load(reader, input, cancelRequested); failure.isNotEmpty())
        return fail(failure);
    inputChannels = input.numChannels();
    // Measured before any conversion, at the input's own rate, because the original samples are
    // replaced below and released in finish(). The result waits in inputRange until then.
    inputRange = LoudnessRangeMeter::measure(input.audio.getReadPointer(0),
                                             inputChannels > 1 ? input.audio.getReadPointer(1) : nullptr,
                                             input.numFrames(), inputRate);

    if (rate != inputRate)
    {
        Programme converted;
        converted.sampleRate = rate;
        const auto failure = SampleRateConverter::convert(input.audio, inputRate, rate, converted.audio);
        if (failure.isNotEmpty())
            return fail("cannot convert " + juce::String(inputRate) + " Hz to " + juce::String(rate) +
                        " Hz: " + failure);
        // The channel count was taken from the original input, so the converted audio has to match
        // it.
        if (converted.numFrames() <= 0 || converted.numChannels() != inputChannels)
            return fail("cannot convert " + juce::String(inputRate) + " Hz to " + juce::String(rate) +
                        " Hz: the converter returned no audio");
        input = std::move(converted);
    }
    return {};
}

// Needs a successful prepare(). As pass 0 of 1, its progress runs over the whole scale.
juce::String RenderSession::renderPass()
{
    if (input.numFrames() <= 0 || writer == nullptr)
        return fail("nothing prepared to render");
    // Freeing the old pass first avoids holding two full-length renders in memory at once.
    pending.reset(); // the previous pass goes before the next one is made
    auto pass = std::make_unique<Pass>();
    if (const auto failure = renderInto(*pass, 0, 1); failure.isNotEmpty())
        return fail(failure);
    pending = std::move(pass);
    return {};
}

// Gives a caller the true peak and overs before finish(), which then does not measure them again.
// Without a pending pass it does nothing.
void RenderSession::measurePassPeaks()
{
    if (pending != nullptr)
        measurePeaks(*pending);
}

// A target passed in replaces the one in the pending report; without it, whatever searchTarget()
// stored there remains. The writer is used up, so a second call fails until prepare() has run
// again.
juce::String RenderSession::finish(const std::optional<RenderReport::Target>& target)
{
    if (pending == nullptr || writer == nullptr)
        return fail("nothing rendered to write");
    auto& pass = *pending;
    const double rate = input.sampleRate;
    measurePeaks(pass);
    pass.report.rangeLu = LoudnessRangeMeter::measure(
        pass.audio.getReadPointer(0), pass.audio.getReadPointer(1), pass.audio.getNumSamples(), rate);
    pass.report.inputRangeLu = inputRange;
    if (target)
        pass.report.target = target;
    // The peak measurement above reads the sample rate from the input, so the input can be
    // released only after it.
    input = Programme(); // not needed any more
    if (const auto failure = writeAll(*writer, pass.audio); failure.isNotEmpty())
        return fail(failure);
    // Closing the writer has to come before the test of writeFailed, because a full disk may show
    // only when the header and the last bytes are written.
    writer.reset(); // finishes the file: header, flush
    if (writeFailed)
        return fail("cannot write " + destination.getFullPathName() + " (disk full or removed?)");

    // Published only once the file is complete, so after a failed write the report stays as
    // prepare() reset it.
    report = pass.report;
    timeline = std::move(pass.timeline);
    report.inputSampleRate = inputRate;
    report.inputChannels = inputChannels;
    report.formatName = RenderOptions::formatName(options.format);
    report.ditherName = RenderOptions::bitsOf(options.format) > 0
                            ? RenderOptions::ditherName(options.effectiveDither())
                            : juce::String();
    return {};
}

// Renders one pass and quantises it, but leaves cleaning up to the caller. Progress is shared
// among the passes: halfway through index 1 of 4 expected passes gives (1 + 0.5) / 4 = 0.375.
juce::String RenderSession::renderInto(Pass& pass, int index, int expectedPasses)
{
    ChainRenderer chain(processor, options.blockSize, options.match);
    chain.cancelRequested = cancelRequested;
    if (onProgress)
        chain.onProgress = [this, index, expectedPasses](double fraction)
        { onProgress(std::min(1.0, (index + fraction) / expectedPasses)); };
    if (const auto failure = chain.render(input, pass.audio, pass.report, pass.timeline);
        failure.isNotEmpty())
        return failure;

    // Quantise as the file will hold the samples, so that what is measured is what is written.
    if (const int bits = RenderOptions::bitsOf(options.format); bits > 0)
    {
        // The mode none still goes through process() below, because the samples must be quantised
        // even without dither.
        Dither::Mode mode = Dither::Mode::none;
        switch (options.effectiveDither())
        {
        case RenderOptions::DitherChoice::tpdf:
            mode = Dither::Mode::tpdf;
            break;
        case RenderOptions::DitherChoice::shaped:
            mode = Dither::Mode::shaped;
            break;
        case RenderOptions::DitherChoice::automatic:
        case RenderOptions::DitherChoice::none:
            break;
        }
        Dither dither;
        // Each pass starts from the same seed, so passes of a search do not differ in how their
        // dither begins.
        dither.prepare(2, bits, mode, ditherSeed);
        dither.process(pass.audio.getArrayOfWritePointers(), 2, pass.audio.getNumSamples());
    }

    pass.report.integratedLufs = WrittenOutputMeter::integratedLufs(pass.audio, input.sampleRate);
    pass.report.outputSamplePeakDb = WrittenOutputMeter::samplePeakDb(pass.audio);
    // True peak and overs are left for measurePeaks(), which also overwrites the sample peak.
    // Clearing the mark matters when a search reuses a Pass for another render.
    pass.peaksMeasured = false;
    return {};
}

// Repeated calls return at once. It needs the input's sample rate, so it must run before finish()
// releases the input.
void RenderSession::measurePeaks(Pass& pass) const
{
    if (pass.peaksMeasured)
        return;
    const auto peaks = WrittenOutputMeter::peaks(pass.audio, input.sampleRate);
    pass.report.outputSamplePeakDb = peaks.samplePeakDb;
    pass.report.truePeakMaxDb = peaks.truePeakMaxDb;
    pass.report.overs = peaks.overs;
    pass.peaksMeasured = true;
}

// Returns the drive the parameter really holds, which can differ from the request because the
// range snaps and limits it. Callers should go on with the returned value.
double RenderSession::setDrive(double driveDb)
{
    auto* drive =
        dynamic_cast<juce::RangedAudioParameter*>(processor.parameters.getParameter(mirel::params::loudness));
    if (drive == nullptr)
        return 0.0;
    drive->beginChangeGesture();
    drive->setValueNotifyingHost(drive->convertTo0to1((float)driveDb));
    drive->endChangeGesture();
    return (double)drive->convertFrom0to1(drive->getValue());
}

// Renders the whole input again and again, changing only the drive, until the search settles. The
// nearest pass ends up in pending even when the target was missed, and the reason is returned
// without calling fail().
juce::String RenderSession::searchTarget()
{
    auto* drive =
        dynamic_cast<juce::RangedAudioParameter*>(processor.parameters.getParameter(mirel::params::loudness));
    if (drive == nullptr)
        return "the processor has no loudness parameter";
    const auto& range = drive->getNormalisableRange();

    auto valueOf = [this](const char* id)
    { return (double)processor.parameters.getRawParameterValue(id)->load(); };
    // Read once, since only the drive changes between passes. The mode decides which kind of peak
    // is held against the ceiling.
    const double ceiling = valueOf(mirel::params::ceiling);
    const bool samplePeakMode = valueOf(mirel::params::ceilingMode) >= 0.5;

    LoudnessTargetSearch search(options.targetLufs, targetToleranceLu, range.start, range.end,
                                range.interval);
    // Two passes are enough however long the search runs: the closest so far and the one being
    // rendered.
    std::unique_ptr<Pass> chosen;
    std::unique_ptr<Pass> current = std::make_unique<Pass>();
    double nextDrive = setDrive(drive->convertFrom0to1(drive->getValue()));

    while (true)
    {
        const int index = search.renders();
        // The search is told this value rather than nextDrive, so that each loudness is paired
        // with the drive that produced it. The expected total below grows with the index, so
        // progress stays within 1 in a long search.
        const double rendered = setDrive(nextDrive);
        if (const auto failure =
                renderInto(*current, index, std::max(LoudnessTargetSearch::plannedRenders, index + 1));
            failure.isNotEmpty())
            return failure;

        const auto& r = current->report;
        LoudnessTargetSearch::Render result;
        result.driveDb = rendered;
        result.lufs = r.integratedLufs;
        // A pass counts as linear while both clippers and the limiter are practically idle: a
        // deepest reading of -0.005 dB passes, -0.3 dB does not.
        result.linear = r.clipLowDb > -0.01f && r.clipHighDb > -0.01f && r.limiterDb > -0.01f;
        if (result.linear)
        {
            // Where the peaks reach the ceiling tells where the curve stops being linear.
            measurePeaks(*current);
            // r refers to the pass itself, so it already shows the peaks just measured. With a
            // ceiling of -1, a peak of -4 and -16 LUFS, the headroom is 3 dB and the
            // peak-to-loudness ratio 12 dB.
            const double peak = samplePeakMode ? r.outputSamplePeakDb : r.truePeakMaxDb;
            result.headroomDb = ceiling - peak;
            result.peakToLoudnessDb = peak - result.lufs;
        }
        else if (index == 0)
        {
            // Beyond the knee already: the input's peak-to-loudness ratio stands in for the chain's.
            const auto inputPeaks = WrittenOutputMeter::peaks(input.audio, input.sampleRate);
            // An input peaking at -0.5 dB with -14.5 LUFS gives a ratio of 14 dB.
            const double peak = samplePeakMode ? inputPeaks.samplePeakDb : inputPeaks.truePeakMaxDb;
            search.setCeiling(ceiling, peak - r.inputIntegratedLufs);
        }

        // Compares distances from the target: at -14 LUFS, a pass at -13.7 displaces one at -14.6.
        // On a tie the earlier pass stays.
        const bool closest =
            chosen == nullptr || std::abs(result.lufs - options.targetLufs) <
                                     std::abs(chosen->report.integratedLufs - options.targetLufs);
        if (closest)
            std::swap(chosen, current);
        // Happens after the first render only, as nothing was chosen before it; later swaps hand
        // back the beaten pass for reuse.
        if (current == nullptr)
            current = std::make_unique<Pass>();
        search.add(result);

        if (search.state() != LoudnessTargetSearch::State::searching)
            break;
        nextDrive = search.nextDrive();
    }
    current.reset();

    // The audio in chosen and the figures in best are picked separately, so both must follow the
    // same idea of "nearest". Otherwise the report would name a drive that the written audio was
    // not rendered with.
    const auto& best = search.best();
    chosen->report.target = RenderReport::Target{options.targetLufs, best.driveDb, search.renders()};
    // The processor's parameters show the drive of the written master.
    setDrive(best.driveDb);
    // Read again after setDrive(), because the last pass rendered may have used another drive than
    // the chosen one.
    chosen->report.parameters = HostParameters::current(processor);
    pending = std::move(chosen);

    const auto nearest = juce::String(best.lufs, 2) + " LUFS at loudness " + (best.driveDb >= 0 ? "+" : "") +
                         juce::String(best.driveDb, 1) + " dB";
    // Only reached lets the render continue. The searching case cannot occur after the loop and is
    // listed to complete the switch.
    switch (search.state())
    {
    case LoudnessTargetSearch::State::reached:
        return {};
    case LoudnessTargetSearch::State::unreachable:
        return "target " + juce::String(options.targetLufs, 1) + " LUFS is out of reach: the nearest is " +
               nearest;
    case LoudnessTargetSearch::State::gaveUp:
    case LoudnessTargetSearch::State::searching:
        break;
    }
    return "target " + juce::String(options.targetLufs, 1) + " LUFS not reached within " +
           juce::String(targetToleranceLu, 1) + " LU in " + juce::String(search.renders()) +
           " renders: the nearest is " + nearest;
}

// Expects stereo audio, and looks for cancellation before each chunk of 65536 frames.
juce::String RenderSession::writeAll(juce::AudioFormatWriter& out, const juce::AudioBuffer<float>& audio)
{
    // Integer formats get the quantised values as exact integers: the framework's float path
    // scales by 2^31 - 1 and shifts, which writes values above half scale one step low.
    const int bits = RenderOptions::bitsOf(options.format);
    constexpr int chunk = 1 << 16;
    std::vector<int> integers[2];
    for (auto& channel : integers)
        channel.resize(bits > 0 ? (size_t)chunk : 0);
    for (int start = 0; start < audio.getNumSamples(); start += chunk)
    {
        if (cancelRequested != nullptr && cancelRequested->load())
            return "interrupted";
        const int n = std::min(chunk, audio.getNumSamples() - start);
        bool ok = false;
        if (bits > 0)
        {
            // For 16 bits, scale is 32768 and top 32767: 0.5 becomes 16384, and 1.0 is clamped to
            // 32767 because +32768 does not fit.
            const double scale = std::ldexp(1.0, bits - 1), top = scale - 1.0;
            const int shift = 32 - bits;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* x = audio.getReadPointer(ch, start);
                for (int i = 0; i < n; ++i)
                {
                    const double k = std::clamp(std::round((double)x[i] * scale), -scale, top);
                    // The writer expects integers aligned to the top of 32 bits, so 16384 becomes
                    // 16384 * 65536 = 1073741824. Multiplying in 64 bits avoids shifting a
                    // negative number.
                    integers[ch][(size_t)i] = (int)((int64_t)k * ((int64_t)1 << shift));
                }
            }
            // The writer finds the end of the channel list by its null pointer.
            const int* channels[3] = {integers[0].data(), integers[1].data(), nullptr};
            ok = out.write(channels, n);
        }
        else
        {
            ok = out.writeFromAudioSampleBuffer(audio, start, n);
        }
        // The flag also catches a stream failure that the writer did not pass on.
        if (!ok || writeFailed)
            return "cannot write " + destination.getFullPathName() + " (disk full or removed?)";
    }
    return {};
}

// Call it only after finish() has succeeded. The test below shows that the temporary file exists,
// not that it is complete, since prepare() already creates it.
juce::String RenderSession::commit()
{
    if (temporary == nullptr || !temporary->getFile().existsAsFile())
        return "nothing rendered to write";

    std::error_code error;
    // Both names are in one folder, so this is a rename within a file system rather than a copy.
    // With the error_code form, failure is reported here instead of thrown.
    std::filesystem::rename(temporary->getFile().getFullPathName().toStdString(),
                            destination.getFullPathName().toStdString(), error);
    if (error)
    {
        const auto reason =
            "cannot replace " + destination.getFullPathName() + ": " + juce::String(error.message());
        discard();
        return reason;
    }
    // The temporary name no longer exists after the rename, so this leaves the new destination
    // file untouched.
    temporary.reset();
    return {};
}
