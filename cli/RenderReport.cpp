/*
 * Turns a finished set of render measurements into an aligned text listing or a nested JSON
 * object. Both functions only read the report's fields, so they can be called in either order and
 * repeatedly. Figures such as PLR, mono loss, streaming gain and codec margin are not stored: each
 * presentation derives them through the same delivery functions, which keeps the two in agreement.
 * The JSON is built from the inside out, with each inner object finished as a string before the
 * root takes it in as a raw value.
 */
#include "cli/RenderReport.h"

#include "cli/ReportFormat.h"

#include <algorithm>
#include <cmath>

namespace delivery = mirel::delivery;

using namespace mirel::reportformat;

namespace
{
/** Collects "key": value pairs of one JSON object, two-space indented. */
class JsonObject
{
public:
    // The level sets only the indentation: level 2 puts the members six spaces in and the closing
    // brace four. The opening brace gets none, because it follows its key on the same line.
    explicit JsonObject(int level)
        : indent(juce::String::repeatedString("  ", level + 1)),
          closeIndent(juce::String::repeatedString("  ", level))
    {
    }

    // The value goes in verbatim, so it must already be valid JSON: a quoted string, a number,
    // null or a finished object. Plain text belongs in str(), which quotes it. Keys are not
    // checked for duplicates; a repeated one would appear twice.
    JsonObject& raw(const char* key, const juce::String& value)
    {
        items.add(indent + jsonString(key) + ": " + value);
        return *this;
    }
    JsonObject& num(const char* key, double v) { return raw(key, jsonNumber(v)); }
    JsonObject& integer(const char* key, juce::int64 v) { return raw(key, juce::String(v)); }
    JsonObject& str(const char* key, const juce::String& v) { return raw(key, jsonString(v)); }
    JsonObject& boolean(const char* key, bool v) { return raw(key, v ? "true" : "false"); }
    JsonObject& optional(const char* key, const std::optional<float>& v) { return raw(key, jsonOptional(v)); }

    // Commas go only between members, since JSON allows none after the last. An object without
    // members still comes out valid, with a blank line between its braces.
    juce::String toString() const { return "{\n" + items.joinIntoString(",\n") + "\n" + closeIndent + "}"; }

private:
    juce::String indent, closeIndent;
    juce::StringArray items;
};
} // namespace

// Section headings are added to the list directly, while readings go through line(), which pads
// the label to 20 characters. A label of 20 or more would run into its value; "streaming -14 |
// -16" has 19.
juce::String RenderReport::toText() const
{
    juce::StringArray lines;
    auto line = [&lines](const juce::String& label, const juce::String& value)
    { lines.add("  " + label.paddedRight(' ', 20) + value); };

    const auto channels = inputChannels == 1 ? juce::String("mono") : juce::String("stereo");
    lines.add("Mirel Nolt render");
    // A report whose input rate was not filled in falls back to the rendered rate, so the output
    // line then shows no conversion.
    const double inputRate = inputSampleRate > 0.0 ? inputSampleRate : sampleRate;
    line("input", inputPath + "  (" + channels + ", " + juce::String((int)std::lround(inputRate)) + " Hz, " +
                      number(durationSeconds(), 2) + " s)");
    // The rate is repeated here only after a conversion: 96000 Hz in and 48000 Hz out adds ",
    // 48000 Hz".
    line("output", outputPath + "  (" + formatName +
                       (ditherName.isNotEmpty() ? ", dither " + ditherName : juce::String()) +
                       (inputRate != sampleRate ? ", " + juce::String((int)std::lround(sampleRate)) + " Hz"
                                                : juce::String()) +
                       ")");
    // The lower bound of 1 keeps an unset rate from dividing by zero. As an example, 480 samples
    // at 48000 Hz give 10.0 ms.
    line("block / latency", juce::String(blockSize) + " samples / " + juce::String(latencySamples) +
                                " samples (" +
                                number(1000.0 * latencySamples / std::max(sampleRate, 1.0), 1) + " ms)");

    juce::StringArray settings;
    for (const auto& p : parameters)
        settings.add(p.id + " " + (p.choiceText.isNotEmpty() ? p.choiceText : number(p.value, 2)));
    line("settings", settings.joinIntoString(", "));
    if (match)
        line("match", "on, trim " + number(matchTrimDb, 1) + " dB");
    // From 0.05 up, one decimal can show a nonzero gain, so 0.3 gets a plus sign and 0.04 does
    // not. Negative values bring their own minus.
    if (target)
        line("target", number(target->lufs, 1) + " LUFS: loudness " +
                           (target->loudnessDb >= 0.05 ? "+" : "") + number(target->loudnessDb, 1) +
                           " dB, found in " + juce::String(target->renders) +
                           (target->renders == 1 ? " render" : " renders"));

    lines.add("Loudness");
    line("integrated", lufsText(integratedLufs) + "   (input " + lufsText(inputIntegratedLufs) + ")");
    line("short-term", lufsText(shortTermLufs) + "   max " + lufsText(shortTermMaxLufs) + "   mono " +
                           lufsText(monoShortTermLufs));
    line("momentary", lufsText(momentaryLufs));
    line("range (LRA)",
         optionalText(rangeLu, 1, " LU") + "   (input " + optionalText(inputRangeLu, 1, " LU") + ")");

    lines.add("Peaks");
    line("sample peak", outputSamplePeakDb > delivery::noReadingDb ? number(outputSamplePeakDb, 2) + " dBFS"
                                                                   : juce::String("-"));
    line("true-peak max",
         (delivery::isPeakReading(truePeakMaxDb) ? number(truePeakMaxDb, 2) + " dBTP" : juce::String("-")) +
             "   overs " + juce::String(overs));
    line("PLR", optionalText(delivery::peakToLoudnessRatio(truePeakMaxDb, integratedLufs), 1, " dB"));

    lines.add("Delivery");
    line("mono loss", optionalText(delivery::monoLoss(shortTermLufs, monoShortTermLufs), 1, " LU"));
    const auto s14 = delivery::streamingGain(integratedLufs, delivery::streamingTargetsLufs[0]),
               s16 = delivery::streamingGain(integratedLufs, delivery::streamingTargetsLufs[1]);
    // Only s14 is tested before both are read, so this relies on streamingGain() answering for
    // both targets or for neither. If its answer ever depends on the target, s16 needs its own
    // test.
    line("streaming -14 | -16", s14 ? number(*s14, 1) + " | " + number(*s16, 1) + " dB" : juce::String("-"));
    const auto excess = delivery::codecExcess(truePeakMaxDb);
    // An excess of exactly 0 still counts as OK; 0.4 gives "LOW +0.4 dB".
    line("codec margin", !excess
                             ? juce::String("-")
                             : (*excess <= 0.0f ? juce::String("OK") : "LOW +" + number(*excess, 1) + " dB"));

    lines.add("Input health (band vs mix, 3 s)");
    for (int k = 0; k < 3; ++k)
    {
        const auto& b = bands[k];
        const auto t = InputHealthSummary::target(k);
        const auto zone =
            ("zone " + number(t.zoneLowDb, 1) + " .. " + number(t.zoneHighDb, 1)).paddedRight(' ', 22);
        // A band without a valid reading keeps its column widths, with a dash here and blanks for
        // the crest, so the zone and verdict columns stay aligned.
        const auto position =
            (b.valid ? number(b.positionDb, 1) + " dB" : juce::String("-")).paddedLeft(' ', 9);
        // The padding works in two steps: "CF 9.5 dB" is filled to 13 characters before "(min
        // 8.0)" is added, and the whole is filled to 24 below, where the verdict begins.
        const auto crest =
            (b.valid ? "CF " + number(b.crestDb, 1) + " dB" : juce::String()).paddedRight(' ', 13) + "(min " +
            number(t.minCrestDb, 1) + ")";
        line(InputHealthSummary::bandName(k),
             position + "   " + zone + crest.paddedRight(' ', 24) + mirel::trizone::verdictText(b.verdict));
    }

    lines.add("Gain stages (deepest over the file)");
    line("glue", number(glueDb, 1) + " dB");
    // This stage is a lift, so it gets a plus sign to set it apart from the reductions around it.
    line("density lift", (densityLiftDb >= 0.05f ? "+" : "") + number(densityLiftDb, 1) + " dB");
    line("clarity nets", number(clarityNetsDb, 1) + " dB");
    line("clip low", number(clipLowDb, 1) + " dB");
    line("clip high", number(clipHighDb, 1) + " dB");
    line("limiter", number(limiterDb, 1) + " dB");

    return lines.joinIntoString("\n") + "\n";
}

// The fixed keys are written in every case, with null where the dither, target or codec verdict
// does not apply, so a reader can rely on their presence. Renaming a key breaks the scripts that
// read it.
juce::String RenderReport::toJson() const
{
    JsonObject params(2);
    for (const auto& p : parameters)
    {
        const auto key = p.id.toStdString();
        // The JSON type depends on the parameter: a choice is written as its text, anything else
        // as a number.
        if (p.choiceText.isNotEmpty())
            params.str(key.c_str(), p.choiceText);
        else
            params.num(key.c_str(), p.value);
    }

    // The input's short-term loudness appears only in the JSON; the text listing leaves it out.
    JsonObject loudness(2);
    loudness.num("momentaryLufs", momentaryLufs)
        .num("shortTermLufs", shortTermLufs)
        .num("shortTermMaxLufs", shortTermMaxLufs)
        .num("integratedLufs", integratedLufs)
        .num("monoShortTermLufs", monoShortTermLufs)
        .num("inputIntegratedLufs", inputIntegratedLufs)
        .num("inputShortTermLufs", inputShortTermLufs)
        .optional("rangeLu", rangeLu)
        .optional("inputRangeLu", inputRangeLu);

    JsonObject truePeak(2);
    truePeak.num("maxDbtp", truePeakMaxDb)
        .integer("overs", overs)
        .optional("plrDb", delivery::peakToLoudnessRatio(truePeakMaxDb, integratedLufs));

    const auto excess = delivery::codecExcess(truePeakMaxDb);
    // The codec verdict and its excess come from one optional, so they are present or absent
    // together.
    JsonObject deliveryFigures(2);
    deliveryFigures.optional("monoLossLu", delivery::monoLoss(shortTermLufs, monoShortTermLufs))
        .optional("streamingGainMinus14Db",
                  delivery::streamingGain(integratedLufs, delivery::streamingTargetsLufs[0]))
        .optional("streamingGainMinus16Db",
                  delivery::streamingGain(integratedLufs, delivery::streamingTargetsLufs[1]))
        .raw("codecMargin", !excess ? juce::String("null") : jsonString(*excess <= 0.0f ? "OK" : "LOW"))
        .optional("codecExcessDb", excess);

    JsonObject health(2);
    for (int k = 0; k < 3; ++k)
    {
        const auto& b = bands[k];
        const auto t = InputHealthSummary::target(k);
        JsonObject band(3);
        // Position and crest are withheld for an invalid band, so that its stored numbers are not
        // taken for measurements. The target zone and the active seconds are written either way.
        band.optional("positionDb", b.valid ? std::optional<float>(b.positionDb) : std::nullopt)
            .optional("crestDb", b.valid ? std::optional<float>(b.crestDb) : std::nullopt)
            .num("zoneLowDb", t.zoneLowDb)
            .num("zoneHighDb", t.zoneHighDb)
            .num("minCrestDb", t.minCrestDb)
            .num("activeSeconds", b.activeSeconds)
            .str("verdict", mirel::trizone::verdictText(b.verdict));
        const auto key = juce::String(InputHealthSummary::bandName(k)).toLowerCase().toStdString();
        health.raw(key.c_str(), band.toString());
    }

    JsonObject stages(2);
    stages.num("clarityNetsDb", clarityNetsDb)
        .num("glueDb", glueDb)
        .num("densityLiftDb", densityLiftDb)
        .num("clipLowDb", clipLowDb)
        .num("clipHighDb", clipHighDb)
        .num("limiterDb", limiterDb);

    // Stays the bare word null unless a loudness search filled in the target.
    juce::String targetJson = "null";
    if (target)
    {
        JsonObject t(1);
        t.num("lufs", target->lufs).num("loudnessDb", target->loudnessDb).integer("renders", target->renders);
        targetJson = t.toString();
    }

    JsonObject root(0);
    // Members appear in the order of these calls. A whole rate passes through an integer, so
    // 44100.0 is written as 44100, while a fractional one keeps its decimals. The match trim is
    // withheld when match is off, which tells "off" apart from a trim of 0 dB.
    root.str("input", inputPath)
        .str("output", outputPath)
        .str("format", formatName)
        .raw("dither", ditherName.isNotEmpty() ? jsonString(ditherName) : juce::String("null"))
        .num("durationSeconds", durationSeconds())
        .integer("frames", frames)
        .raw("sampleRate", sampleRate == std::floor(sampleRate) ? juce::String((juce::int64)sampleRate)
                                                                : jsonNumber(sampleRate))
        .raw("inputSampleRate", inputSampleRate == std::floor(inputSampleRate)
                                    ? juce::String((juce::int64)inputSampleRate)
                                    : jsonNumber(inputSampleRate))
        .integer("inputChannels", inputChannels)
        .integer("blockSize", blockSize)
        .integer("latencySamples", latencySamples)
        .boolean("match", match)
        .optional("matchTrimDb", match ? std::optional<float>(matchTrimDb) : std::nullopt)
        .raw("target", targetJson)
        .raw("parameters", params.toString())
        .num("outputSamplePeakDbfs", outputSamplePeakDb)
        .raw("loudness", loudness.toString())
        .raw("truePeak", truePeak.toString())
        .raw("delivery", deliveryFigures.toString())
        .raw("inputHealth", health.toString())
        .raw("gainStages", stages.toString());
    return root.toString() + "\n";
}
