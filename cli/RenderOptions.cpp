#include "cli/RenderOptions.h"

namespace
{
bool parseBlockSize(const juce::String& text, int& result)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > 6)
        return false;
    result = text.getIntValue();
    return result >= 1 && result <= RenderOptions::maxBlockSize;
}

bool parseFormat(const juce::String& text, RenderOptions::Format& result)
{
    for (auto f :
         {RenderOptions::Format::wav24, RenderOptions::Format::wav32f, RenderOptions::Format::flac24})
        if (text == RenderOptions::formatName(f))
        {
            result = f;
            return true;
        }
    return false;
}
} // namespace

juce::String RenderOptions::usage()
{
    return "usage: mirel-render IN OUT [options]\n"
           "       mirel-render --demo OUT [options]\n"
           "\n"
           "Masters IN (WAV, AIFF or FLAC, mono or stereo) into OUT with the Mirel Nolt chain.\n"
           "\n"
           "options:\n"
           "  --set ID=VALUE   set a parameter in its own units, e.g. --set loudness=6 --set ceiling=-1\n"
           "                   or --set ceilingMode=\"Sample Peak\" (choices take their index or text)\n"
           "  --block N        block size for processing (default 512)\n"
           "  --format F       wav24 | wav32f | flac24 (default: flac24 for a .flac OUT, else wav24)\n"
           "  --match          render with MATCH on (output trimmed to the input's loudness)\n"
           "  --plot FILE.png  draw loudness and LOUD gain reduction over time\n"
           "  --json           print the report as one JSON object\n"
           "  --quiet          print nothing on success (no progress bar, no text report)\n"
           "  --demo           master a built-in 30-second demo mix instead of IN\n"
           "  --help           show this text\n"
           "\n"
           "parameters: loudness postClipGain softCore ceiling smile space compression punch\n"
           "            ceilingMode outputMode focus clarity\n"
           "exit status: 0 done, 1 reading, processing or writing failed, 2 bad command line\n";
}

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
    }
    return {};
}

juce::String RenderOptions::fileExtensionFor(Format format)
{
    return format == Format::flac24 ? ".flac" : ".wav";
}

RenderOptions::Parsed RenderOptions::parse(const juce::StringArray& args)
{
    Parsed result;
    auto& o = result.options;
    juce::StringArray positional;
    bool optionsEnded = false;

    auto fail = [&result](const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        juce::String arg = args[i];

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
        if (arg.startsWith("--") && arg.containsChar('='))
        {
            name = arg.upToFirstOccurrenceOf("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf("=", false, false);
            hasInlineValue = true;
        }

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
                return fail("--format needs wav24, wav32f or flac24");
            if (!parseFormat(value, o.format))
                return fail("unknown format '" + value + "' (use wav24, wav32f or flac24)");
            o.formatGiven = true;
        }
        else if (name == "--plot")
        {
            if (!takeValue(o.plotPath) || o.plotPath.isEmpty())
                return fail("--plot needs a file name");
        }
        else
            return fail("unknown option '" + arg + "'");
    }

    if (o.help)
        return result;

    if (o.demo)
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
            return fail("too many file names: '" + positional[2] + "'");
        o.inputPath = positional[0];
        o.outputPath = positional[1];
    }

    if (o.outputPath.isEmpty())
        return fail("OUT is empty");

    if (!o.formatGiven && o.outputPath.endsWithIgnoreCase(".flac"))
        o.format = Format::flac24;

    return result;
}
