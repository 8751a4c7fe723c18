/*
 * Runs the command for one file or the demo, and hands batches to BatchCommand. Control goes
 * through in stages, each returning an exit status at its first failure: parse options, apply
 * settings to a processor, check every path, open a reader, render, prepare the extra files, put
 * the outputs in place, report. The checks come first so that a bad path is refused before the
 * render's work. Plot and preset are first written to temporary files, and those are moved to
 * their final names only after the session has committed the master.
 */
#include "cli/RenderCommand.h"

#include "cli/BatchCommand.h"
#include "cli/DemoMix.h"
#include "cli/FilePaths.h"
#include "cli/ChainSettings.h"
#include "cli/InputLoader.h"
#include "cli/LoudnessPlot.h"
#include "cli/PresetFile.h"
#include "cli/RenderOptions.h"
#include "cli/RenderSession.h"
#include "plugin/MirelAudioProcessor.h"
#include "plugin/ParameterLayout.h"

#include <filesystem>

namespace
{
using FilePaths::isSpecialFile;
using FilePaths::resolve;
using FilePaths::sameFile;

/** A one-line bar on stderr, redrawn in place. */
void drawProgress(std::ostream& err, double fraction)
{
    // The fraction must lie between 0 and 1, since a larger one would make the count of dots
    // negative before its cast to size_t. At 0.5 the bar has 20 hashes, 20 dots and "50%".
    constexpr int width = 40;
    const int filled = (int)(fraction * width);
    err << "\rmastering [" << std::string((size_t)filled, '#') << std::string((size_t)(width - filled), '.')
        << "] " << (int)(fraction * 100.0) << "%" << std::flush;
}
} // namespace

// Bad options, settings and path clashes give exitUsage, while failures in reading, rendering or
// writing give exitFailed. Diagnostics go to io.err and only the usage text for --help and the
// report go to io.out, so that the output can be piped.
int RenderCommand::run(const juce::StringArray& args, Streams io, const std::atomic<bool>* cancel)
{
    // Hands the status back so that a failed check can print its reason and leave run in one
    // return statement.
    auto error = [&io](int status, const juce::String& reason)
    {
        io.err << "mirel-render: " << reason << "\n";
        return status;
    };

    const auto parsed = RenderOptions::parse(args);
    if (!parsed.ok())
    {
        io.err << "mirel-render: " << parsed.error << "\n\n" << RenderOptions::usage();
        return exitUsage;
    }
    const auto& options = parsed.options;
    if (options.help)
    {
        io.out << RenderOptions::usage();
        return exitOk;
    }
    // ChainSettings reports through the string passed in, so it has to be tested before the
    // settings are used. They are built ahead of the batch branch because both modes take them.
    juce::String settingsError;
    const ChainSettings settings(options, settingsError);
    if (settingsError.isNotEmpty())
        return error(exitUsage, settingsError);
    if (options.isBatch())
        return BatchCommand::run(options, settings, io, cancel);

    // The session below renders through this same processor, so the settings must be in it before
    // the session starts.
    MirelAudioProcessor processor;
    if (const auto bad = settings.applyTo(processor); bad.isNotEmpty())
        return error(exitUsage, bad);

    const auto output = resolve(options.outputPath);
    // An empty File stands for "not asked for" in input, plot and savePreset. That is why the
    // comparisons with input below are skipped for the demo, and why plot and savePreset are
    // tested against juce::File() before use.
    const auto input = options.demo ? juce::File() : resolve(options.inputPath);
    const auto plot = options.plotPath.isNotEmpty() ? resolve(options.plotPath) : juce::File();
    const auto savePreset =
        options.savePresetPath.isNotEmpty() ? resolve(options.savePresetPath) : juce::File();

    if (output.isDirectory())
        return error(exitUsage, "OUT is a folder: " + output.getFullPathName());
    if (isSpecialFile(output))
        return error(exitUsage, "OUT is not a regular file: " + output.getFullPathName());
    // The format follows --format (or a .flac name), never other extensions: say so when the
    // name suggests something else, so that a file named .mp3 or .aiff holding WAV is no surprise.
    if (const auto expected = RenderOptions::fileExtensionFor(options.format);
        !options.quiet && !output.hasFileExtension(expected))
        io.err << "mirel-render: note: " << output.getFileName() << " is written as "
               << RenderOptions::formatName(options.format) << " (" << expected << " data)\n";
    if (!options.demo && sameFile(input, output))
        return error(exitUsage, "OUT is the input file; choose another name");
    if (plot != juce::File())
    {
        if (plot.isDirectory())
            return error(exitUsage, "the plot file is a folder: " + plot.getFullPathName());
        if (isSpecialFile(plot))
            return error(exitUsage, "the plot file is not a regular file: " + plot.getFullPathName());
        if (sameFile(plot, output) || (!options.demo && sameFile(plot, input)))
            return error(exitUsage, "the plot file must differ from IN and OUT");
        // Checked before the render, which may take a while, rather than after it.
        if (!plot.getParentDirectory().isDirectory())
            return error(exitFailed, "cannot write " + plot.getFullPathName() + ": folder does not exist");
    }

    if (savePreset != juce::File())
    {
        if (savePreset.isDirectory())
            return error(exitUsage, "the preset to save is a folder: " + savePreset.getFullPathName());
        if (isSpecialFile(savePreset))
            return error(exitUsage,
                         "the preset to save is not a regular file: " + savePreset.getFullPathName());
        if (sameFile(savePreset, output) || (!options.demo && sameFile(savePreset, input)) ||
            (plot != juce::File() && sameFile(savePreset, plot)))
            return error(exitUsage, "the preset to save must differ from IN, OUT and the plot file");
        if (!savePreset.getParentDirectory().isDirectory())
            return error(exitFailed,
                         "cannot write " + savePreset.getFullPathName() + ": folder does not exist");
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (options.demo)
        reader = DemoMix::createReader();
    else
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        if (const auto failure = InputLoader::open(input, formats, reader); failure.isNotEmpty())
            return error(exitFailed, failure);
    }
    if (reader == nullptr)
        return error(exitFailed, "cannot create the demo mix");

    RenderSession session(processor, options);
    session.cancelRequested = cancel;
    // A reader without a sample rate counts as 0 seconds, which avoids a division by zero and
    // leaves the bar off. At 44100 Hz, 882000 samples make exactly 20 seconds, just enough for a
    // bar.
    const double seconds =
        reader->sampleRate > 0 ? (double)reader->lengthInSamples / reader->sampleRate : 0.0;
    const bool showProgress = io.errIsTerminal && !options.quiet && seconds >= progressMinimumSeconds;
    if (showProgress)
        session.onProgress = [&io](double fraction) { drawProgress(io.err, fraction); };

    const auto failure = session.render(*reader, output);
    // Blanks the bar before anything else is printed, the failure message included. The widest
    // bar, at 100%, takes 57 columns, so 60 spaces cover it.
    if (showProgress)
        io.err << "\r" << std::string(60, ' ') << "\r" << std::flush;
    if (failure.isNotEmpty())
        return error(exitFailed, failure);

    // The plot goes through a temporary file as well, so that both outputs appear only together.
    std::unique_ptr<juce::TemporaryFile> plotTemp;
    if (plot != juce::File())
    {
        // The temporary file is created beside its target, so the later rename stays on one
        // volume. If run returns early, the TemporaryFile's destructor deletes it.
        plotTemp = std::make_unique<juce::TemporaryFile>(plot, juce::TemporaryFile::useHiddenFile);
        const auto plotFailure =
            LoudnessPlot::writePng(LoudnessPlot::draw(session.getTimeline()), plotTemp->getFile());
        if (plotFailure.isNotEmpty()) // named after the plot, not its hidden temporary file
            return error(exitFailed,
                         plotFailure.replace(plotTemp->getFile().getFullPathName(), plot.getFullPathName()));
    }

    // The settings the master was rendered with (with --target-lufs, the drive found), as the
    // processor saves them for a host.
    std::unique_ptr<juce::TemporaryFile> presetTemp;
    if (savePreset != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        presetTemp = std::make_unique<juce::TemporaryFile>(savePreset, juce::TemporaryFile::useHiddenFile);
        // The option parser accepts only names ending in .vstpreset or .xml, so the fallback
        // mainly serves to unwrap the optional.
        const auto kind = PresetFile::kindForName(savePreset.getFileName()).value_or(PresetFile::Kind::xml);
        if (const auto presetFailure = PresetFile::write(presetTemp->getFile(), state, kind);
            presetFailure.isNotEmpty())
            return error(exitFailed, presetFailure.replace(presetTemp->getFile().getFullPathName(),
                                                           savePreset.getFullPathName()));
    }

    // Reached only when the master, the plot and the preset have all been produced, so a failed
    // plot or preset returns without committing the master.
    if (const auto commitFailure = session.commit(); commitFailure.isNotEmpty())
        return error(exitFailed, commitFailure);
    for (const auto& [temp, target] :
         {std::pair{plotTemp.get(), plot}, std::pair{presetTemp.get(), savePreset}})
    {
        // A null pointer means that this output was not asked for.
        if (temp == nullptr)
            continue;
        // With an error_code, rename reports a failure as a value instead of throwing, and its
        // message can go into the one-line error.
        std::error_code renameError;
        std::filesystem::rename(temp->getFile().getFullPathName().toStdString(),
                                target.getFullPathName().toStdString(), renameError);
        if (renameError)
            return error(exitFailed,
                         "cannot write " + target.getFullPathName() + ": " + renameError.message());
    }

    auto report = session.getReport();
    report.inputPath = options.demo ? juce::String("demo") : input.getFullPathName();
    report.outputPath = output.getFullPathName();

    // JSON is tested first, so --json prints its report even together with --quiet.
    if (options.json)
        io.out << report.toJson();
    else if (!options.quiet)
        io.out << report.toText();
    io.out.flush();
    return exitOk;
}
