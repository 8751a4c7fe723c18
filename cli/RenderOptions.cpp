/*
 * Turns the command line into a checked set of options, and holds the usage text and the names,
 * extensions and bit depths of the output formats. The helpers at the top each check one value's
 * text. RenderOptions::parse works in two passes: a loop over the arguments fills in the options
 * and collects the plain names, then the rules that involve several options are checked, once
 * everything is known. The first problem found ends parsing with one message in the result. Later
 * checks rely on earlier steps, as the dither check needs the final format.
 */
#include "cli/RenderOptions.h"

namespace
{
// The digits-only test rules out signs, spaces and fractions, and the limit of six characters
// keeps the number well inside an int. "512" passes, while "0", "-1" and "0000512" are refused. An
// out-of-range number is still stored in result, so callers must look at the return value.
bool parseBlockSize(const juce::String& text, int& result)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > 6)
        return false;
    result = text.getIntValue();
    return result >= 1 && result <= RenderOptions::maxBlockSize;
}

// Compares with formatName, so the spelling accepted is the one printed in messages. The match is
// exact: "WAV24" is refused and leaves result unchanged. A new format has to be added to this list
// as well, or it cannot be chosen.
bool parseFormat(const juce::String& text, RenderOptions::Format& result)
{
    using F = RenderOptions::Format;
    for (auto f : {F::wav24, F::wav32f, F::flac24, F::wav16, F::flac16})
        if (text == RenderOptions::formatName(f))
        {
            result = f;
            return true;
        }
    return false;
}

// Leaves out DitherChoice::automatic on purpose of the option's meaning: "auto" is refused, and
// the automatic choice is made by not giving --dither.
bool parseDither(const juce::String& text, RenderOptions::DitherChoice& result)
{
    using D = RenderOptions::DitherChoice;
    for (auto d : {D::none, D::tpdf, D::shaped})
        if (text == RenderOptions::ditherName(d))
        {
            result = d;
            return true;
        }
    return false;
}

// Same scheme as parseBlockSize, with at most four digits. Zero is refused, so it cannot be used
// to ask for the default number of jobs.
bool parseJobs(const juce::String& text, int& result)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > 4)
        return false;
    result = text.getIntValue();
    return result >= 1 && result <= RenderOptions::maxJobs;
}

// Takes whole hertz only: "48000" can pass, "44.1k" and "44100.0" cannot. Seven digits at most
// keep the conversion from overflowing.
bool parseRate(const juce::String& text, int& result)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > 7)
        return false;
    result = text.getIntValue();
    return result >= RenderOptions::minSampleRate && result <= RenderOptions::maxSampleRate;
}

/** A plain decimal number (no exponent, hexadecimal, inf or nan). */
bool parseDecimal(const juce::String& text, double& result)
{
    // A sign may stand only at the start and there may be one point at most, with at least one
    // digit. So "-9.5", "+3" and ".5" pass, while "1e3", "5-3", "1.2.3" and "-." fail. Without a
    // sign or a point the index searches give -1, which passes both tests.
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly("+-.0123456789") || t.lastIndexOfAnyOf("+-") > 0 ||
        t.indexOfChar('.') != t.lastIndexOfChar('.') || !t.containsAnyOf("0123456789"))
        return false;
    result = t.getDoubleValue();
    return true;
}
} // namespace

// RenderCommand prints this to standard output for --help and to the error stream after a parse
// error. The text is written by hand, so defaults, ranges and the parameter list here must be
// changed along with the code they describe.
juce::String RenderOptions::usage()
{
    return "usage: mirel-render IN OUT [options]\n"
           "       mirel-render --demo OUT [options]\n"
           "       mirel-render IN... --out-dir DIR [--jobs N] [--album] [options]\n"
           "\n"
           "Masters IN (WAV, AIFF or FLAC, mono or stereo) into OUT with the Mirel Nolt chain.\n"
           "With --out-dir, masters every IN into DIR/<IN's name without extension>.wav (.flac)\n"
           "with the same settings, several files at once, and prints one summary.\n"
           "\n"
           "options:\n"
           "  --preset FILE    start from settings the plug-in saved: its state (as a host or the\n"
           "                   Standalone saves it), that state as XML, or a .vstpreset\n"
           "  --set ID=VALUE   set a parameter in its own units, e.g. --set loudness=6 --set ceiling=-1\n"
           "                   or --set ceilingMode=\"Sample Peak\" (choices take their index or text)\n"
           "  --block N        block size for processing (default 512)\n"
           "  --format F       wav24 | wav32f | flac24 | wav16 | flac16\n"
           "                   (default: flac24 for a .flac OUT, else wav24)\n"
           "  --dither D       tpdf | shaped | none before quantising (default: tpdf for 16-bit formats,\n"
           "                   none for 24-bit; not with wav32f)\n"
           "  --rate R         convert the input to R Hz before the chain (8000 to 384000)\n"
           "  --target-lufs X  find the loudness drive that gives the written master X LUFS integrated\n"
           "                   (within 0.1 LU; not with --set loudness or --match)\n"
           "  --match          render with MATCH on (output trimmed to the input's loudness)\n"
           "  --save-preset FILE.vstpreset|FILE.xml\n"
           "                   after the render, save the settings used for the plug-in to load\n"
           "  --plot FILE.png  draw loudness and LOUD gain reduction over time\n"
           "  --json           print the report as one JSON object\n"
           "  --quiet          print nothing on success (no progress bar, no text report)\n"
           "  --demo           master a built-in 30-second demo mix instead of IN\n"
           "  --out-dir DIR    master every IN into DIR (created when missing); not with --plot\n"
           "  --jobs N         files rendered at once (default: one per processor core)\n"
           "  --album          with --target-lufs: one drive for every IN, so that the album\n"
           "                   (all of them in a row) is X LUFS and the tracks keep their balance\n"
           "  --help           show this text\n"
           "\n"
           "parameters: loudness postClipGain softCore ceiling smile space compression punch\n"
           "            ceilingMode outputMode focus clarity\n"
           "exit status: 0 done, 1 reading, processing or writing failed (in a batch: any file),\n"
           "             2 bad command line\n";
}

// These names are also what parseFormat accepts, so changing one changes the command line. The
// switch has no default case, which lets compilers warn about a format without a name.
juce::String RenderOptions::formatName(Format format)
{
    switch (format)
    {
    case Format::wav24:
        return "wav24";
    case Format::wav32f:
        return "wav32f";
    case Format::flac24:
        return "flac24";
    case Format::wav16:
        return "wav16";
    case Format::flac16:
        return "flac16";
    }
    return {};
}

// The extension includes its dot. RenderCommand compares it with OUT's name to decide whether to
// print its note about the format.
juce::String RenderOptions::fileExtensionFor(Format format)
{
    return format == Format::flac24 || format == Format::flac16 ? ".flac" : ".wav";
}

// "auto" is for display only, since parseDither does not accept it.
juce::String RenderOptions::ditherName(DitherChoice dither)
{
    switch (dither)
    {
    case DitherChoice::automatic:
        return "auto";
    case DitherChoice::none:
        return "none";
    case DitherChoice::tpdf:
        return "tpdf";
    case DitherChoice::shaped:
        return "shaped";
    }
    return {};
}

// Zero means floating point, where there is no integer quantising. Both effectiveDither and the
// --dither check in parse depend on that meaning.
int RenderOptions::bitsOf(Format format) noexcept
{
    switch (format)
    {
    case Format::wav16:
    case Format::flac16:
        return 16;
    case Format::wav24:
    case Format::flac24:
        return 24;
    case Format::wav32f:
        return 0;
    }
    return 0;
}

// An explicit choice wins. Otherwise 16-bit formats get TPDF, and the others none: wav16 gives
// tpdf, flac24 gives none, and wav32f, with 0 bits, gives none too.
RenderOptions::DitherChoice RenderOptions::effectiveDither() const noexcept
{
    if (dither != DitherChoice::automatic)
        return dither;
    return bitsOf(format) == 16 ? DitherChoice::tpdf : DitherChoice::none;
}

RenderOptions::Parsed RenderOptions::parse(const juce::StringArray& args)
{
    Parsed result;
    auto& o = result.options;
    // File names are only collected in the loop, because their meaning depends on --demo and
    // --out-dir, which may come after them.
    juce::StringArray positional;
    bool optionsEnded = false;
    bool jobsGiven = false;

    // Returns a copy of the result with the message set, so each failure can leave parse in one
    // statement. The options read so far stay in it, but they are not to be used once error is
    // set.
    auto fail = [&result](const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        juce::String arg = args[i];

        // A lone "-" counts as a file name, and after "--" so does everything else. This is how a
        // file whose name begins with a dash can be given.
        if (optionsEnded || !arg.startsWith("-") || arg == "-")
        {
            positional.add(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Options with a value accept both "--opt value" and "--opt=value".
        juce::String name = arg, inlineValue;
        bool hasInlineValue = false;
        // Splits at the first '=' only, so "--set=loudness=6" becomes the name "--set" with the
        // value "loudness=6". Single-dash arguments are not split.
        if (arg.startsWith("--") && arg.containsChar('='))
        {
            name = arg.upToFirstOccurrenceOf("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf("=", false, false);
            hasInlineValue = true;
        }

        // Takes the next argument as it stands, even with a leading dash, so that "--target-lufs
        // -9" works. Advancing the loop's own index keeps the value from being read again as an
        // option or a file name. It returns false only when the arguments have run out, so an
        // empty value has to be caught by the caller.
        auto takeValue = [&](juce::String& value) -> bool
        {
            if (hasInlineValue)
            {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        // A flag given a value, such as "--json=yes", does not match and ends up as an unknown
        // option.
        auto isFlag = [&](const char* flag) { return name == flag && !hasInlineValue; };

        if (isFlag("--help") || isFlag("-h"))
            o.help = true;
        else if (isFlag("--demo"))
            o.demo = true;
        else if (isFlag("--json"))
            o.json = true;
        else if (isFlag("--quiet"))
            o.quiet = true;
        else if (isFlag("--match"))
            o.match = true;
        else if (name == "--set")
        {
            juce::String assignment;
            if (!takeValue(assignment))
                return fail("--set needs ID=VALUE");
            if (!assignment.containsChar('='))
                return fail("--set needs ID=VALUE, got '" + assignment + "'");
            // Splits at the first '=' and trims both sides, so "ceiling = -1" gives the ID
            // "ceiling" and the value "-1". Whether the ID exists is not checked here. Repeated
            // settings are all kept, in command-line order.
            Setting s{assignment.upToFirstOccurrenceOf("=", false, false).trim(),
                      assignment.fromFirstOccurrenceOf("=", false, false).trim()};
            if (s.id.isEmpty())
                return fail("--set needs a parameter ID before '=', got '" + assignment + "'");
            o.settings.push_back(s);
        }
        else if (name == "--block")
        {
            juce::String value;
            if (!takeValue(value))
                return fail("--block needs a number of samples");
            if (!parseBlockSize(value, o.blockSize))
                return fail("--block needs a whole number from 1 to " + juce::String(maxBlockSize) +
                            ", got '" + value + "'");
        }
        else if (name == "--format")
        {
            juce::String value;
            if (!takeValue(value))
                return fail("--format needs wav24, wav32f, flac24, wav16 or flac16");
            if (!parseFormat(value, o.format))
                return fail("unknown format '" + value + "' (use wav24, wav32f, flac24, wav16 or flac16)");
            // Remembered so that a .flac name for OUT does not override a format the user chose.
            o.formatGiven = true;
        }
        else if (name == "--dither")
        {
            juce::String value;
            if (!takeValue(value))
                return fail("--dither needs tpdf, shaped or none");
            if (!parseDither(value, o.dither))
                return fail("unknown dither '" + value + "' (use tpdf, shaped or none)");
        }
        else if (name == "--rate")
        {
            juce::String value;
            if (!takeValue(value))
                return fail("--rate needs a sample rate in Hz");
            if (!parseRate(value, o.sampleRate))
                return fail("--rate needs a whole number of Hz from " + juce::String(minSampleRate) + " to " +
                            juce::String(maxSampleRate) + ", got '" + value + "'");
        }
        else if (name == "--target-lufs")
        {
            juce::String value;
            if (!takeValue(value))
                return fail("--target-lufs needs a loudness in LUFS");
            // Both limits are themselves allowed. The text is tested first, so the range is
            // compared only with a number that was really read.
            if (!parseDecimal(value, o.targetLufs) || o.targetLufs < minTargetLufs ||
                o.targetLufs > maxTargetLufs)
                return fail("--target-lufs needs a number of LUFS from " + juce::String((int)minTargetLufs) +
                            " to " + juce::String((int)maxTargetLufs) + ", got '" + value + "'");
            // A separate flag marks the option as used, so no loudness value has to be set aside
            // to mean "no target".
            o.targetGiven = true;
        }
        else if (name == "--preset")
        {
            if (!takeValue(o.presetPath) || o.presetPath.isEmpty())
                return fail("--preset needs a file name");
        }
        else if (name == "--save-preset")
        {
            if (!takeValue(o.savePresetPath) || o.savePresetPath.isEmpty())
                return fail("--save-preset needs a file name");
            // The ending decides which kind of preset RenderCommand writes, so any other name is
            // refused before work starts. Case does not matter.
            if (!o.savePresetPath.endsWithIgnoreCase(".vstpreset") &&
                !o.savePresetPath.endsWithIgnoreCase(".xml"))
                return fail("--save-preset writes a .vstpreset or an .xml file, not '" + o.savePresetPath +
                            "'");
        }
        else if (name == "--plot")
        {
            if (!takeValue(o.plotPath) || o.plotPath.isEmpty())
                return fail("--plot needs a file name");
        }
        else if (name == "--out-dir")
        {
            if (!takeValue(o.outDir) || o.outDir.isEmpty())
                return fail("--out-dir needs a folder");
        }
        else if (name == "--jobs")
        {
            juce::String value;
            if (!takeValue(value))
                return fail("--jobs needs a number of files");
            if (!parseJobs(value, o.jobs))
                return fail("--jobs needs a whole number from 1 to " + juce::String(maxJobs) + ", got '" +
                            value + "'");
            // Needed after the loop, where --jobs without --out-dir is refused even if the number
            // given equals the default.
            jobsGiven = true;
        }
        else if (isFlag("--album"))
            o.album = true;
        else
            return fail("unknown option '" + arg + "'");
    }

    // Comes before the checks on file names, so "--help" works alone. A malformed or unknown
    // option elsewhere on the line has already failed in the loop.
    if (o.help)
        return result;

    // In a batch, all plain names are inputs, and the options that belong to a single render are
    // refused. The branches after it refuse the batch-only options before they sort names into IN
    // and OUT.
    if (o.isBatch())
    {
        if (o.demo)
            return fail("--demo writes OUT; it cannot be used with --out-dir");
        if (o.plotPath.isNotEmpty())
            return fail("--plot draws one file's render; it cannot be used with --out-dir");
        if (o.savePresetPath.isNotEmpty())
            return fail("--save-preset saves one render's settings; it cannot be used with --out-dir");
        if (positional.isEmpty())
            return fail("--out-dir needs at least one IN");
        o.inputPaths = positional;
        for (const auto& in : o.inputPaths)
            if (in.isEmpty())
                return fail("an IN is empty");
    }
    else if (jobsGiven)
        return fail("--jobs needs --out-dir (a batch of files)");
    else if (o.album)
        return fail("--album needs --out-dir DIR and the album's files");
    else if (o.demo)
    {
        if (positional.size() != 1)
            return fail(positional.isEmpty() ? "--demo needs OUT" : "--demo takes only OUT, no input file");
        o.outputPath = positional[0];
    }
    else
    {
        if (positional.size() < 2)
            return fail(positional.isEmpty() ? "missing IN and OUT" : "missing OUT");
        if (positional.size() > 2)
            return fail("too many file names: '" + positional[2] + "' (several inputs need --out-dir DIR)");
        o.inputPath = positional[0];
        o.outputPath = positional[1];
    }

    // An empty argument still counts as a name, so the counts above let it through. Batches are
    // exempt because they leave outputPath empty.
    if (!o.isBatch() && o.outputPath.isEmpty())
        return fail("OUT is empty");

    // Has to follow the assignment of outputPath and precede the dither check. "out.flac" alone
    // becomes flac24, while "out.flac" with "--format wav16" stays wav16. In a batch the path is
    // empty and the format stays as it is.
    if (!o.formatGiven && o.outputPath.endsWithIgnoreCase(".flac"))
        o.format = Format::flac24;

    // Any explicit choice is refused for wav32f, "none" included, because only the automatic
    // setting passes this test.
    if (o.dither != DitherChoice::automatic && bitsOf(o.format) == 0)
        return fail("--dither needs an integer format (wav16, flac16, wav24 or flac24), not " +
                    formatName(o.format));
    if (o.targetGiven)
    {
        // Looks only at --set entries. A loudness that comes from a --preset file is not refused
        // here.
        for (const auto& s : o.settings)
            if (s.id == "loudness")
                return fail("--target-lufs chooses the loudness drive itself; leave out --set loudness");
        if (o.match)
            return fail("--target-lufs cannot be used with --match (MATCH trims the output back to the "
                        "input's loudness)");
    }
    else if (o.album)
        return fail("--album needs --target-lufs X (the album's integrated loudness)");

    return result;
}
