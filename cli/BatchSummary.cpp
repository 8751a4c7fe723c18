/*
 * Turns the collected results of a batch into an aligned text table or a JSON document. Both walk
 * the files in their stored order and take a non-empty error as the sign of a failed file, whose
 * report is then not read. The album's figures count as measured once at least one file was
 * written; until then the table says so in words and the JSON gives floor values or null. Nothing
 * here changes the summary, so either form can be asked for repeatedly.
 */
#include "cli/BatchSummary.h"

#include "cli/ReportFormat.h"
#include "metering/DeliveryFigures.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace delivery = mirel::delivery;

using namespace mirel::reportformat;

namespace
{
juce::String signedNumber(double v, int decimals)
{
    // The sign is decided on the rounded text, not on the value, so a small positive drive that
    // prints like zero gets no plus.
    const auto text = number(v, decimals);
    return text.startsWith("-") || text == number(0.0, decimals) ? text : "+" + text;
}

juce::String duration(double seconds)
{
    // Rounds to whole tenths before splitting off the minutes, so the seconds can never print as
    // 60.0: 59.96 s becomes 600 tenths and reads 1:00.0, and 125.34 s becomes 1253 tenths and
    // reads 2:05.3.
    const auto tenths = (juce::int64)std::llround(seconds * 10.0);
    const auto minutes = tenths / 600;
    const double rest = (double)(tenths - minutes * 600) / 10.0;
    return juce::String(minutes) + ":" + (rest < 10.0 ? "0" : "") + juce::String(rest, 1);
}

juce::String peakText(float v)
{
    return delivery::isPeakReading(v) ? number(v, 2) + " dBTP" : juce::String("-");
}

/** Indents every line after the first of a multi-line text. */
juce::String indented(const juce::String& text, const juce::String& indent)
{
    // The first line is left alone because the caller puts its own indent before it. Trimming the
    // end lets a comma follow the closing brace directly.
    return text.trimEnd().replace("\n", "\n" + indent);
}
} // namespace

double BatchSummary::driveOf(const RenderReport& report)
{
    // A report without the loudness parameter gives 0 dB, the same as an undriven one.
    for (const auto& p : report.parameters)
        if (p.id == mirel::params::loudness)
            return p.value;
    return 0.0;
}

juce::String BatchSummary::toText() const
{
    struct Row
    {
        juce::String cells[7];
        juce::String failure;
    };
    std::vector<Row> rows;
    // The headings are an ordinary row, so they take part in the column widths. The order of the
    // seven cells here has to match the indices filled in below.
    rows.push_back({{"file", "duration", "integrated", "LRA", "true peak", "PLR", "drive"}, {}});
    for (const auto& f : files)
    {
        Row row;
        row.cells[0] = juce::File(f.input).getFileName();
        // The other cells stay empty, so a long error text does not widen the numeric columns.
        if (f.error.isNotEmpty())
            row.failure = "failed: " + f.error;
        else
        {
            const auto& r = f.report;
            row.cells[1] = duration(r.durationSeconds());
            row.cells[2] = lufsText(r.integratedLufs);
            row.cells[3] = optionalText(r.rangeLu, 1, " LU");
            row.cells[4] = peakText(r.truePeakMaxDb);
            row.cells[5] =
                optionalText(delivery::peakToLoudnessRatio(r.truePeakMaxDb, r.integratedLufs), 1, " dB");
            row.cells[6] = signedNumber(driveOf(r), 1) + " dB";
        }
        rows.push_back(row);
    }
    Row albumRow;
    albumRow.cells[0] = "album";
    // With nothing written the album fields still hold their defaults, which would look like real
    // measurements in the table.
    if (album.written > 0)
    {
        albumRow.cells[1] = duration(album.durationSeconds);
        albumRow.cells[2] = lufsText(album.integratedLufs);
        albumRow.cells[3] = optionalText(album.rangeLu, 1, " LU");
        albumRow.cells[4] = peakText(album.truePeakMaxDb);
        albumRow.cells[5] =
            optionalText(delivery::peakToLoudnessRatio(album.truePeakMaxDb, album.integratedLufs), 1, " dB");
        albumRow.cells[6] =
            album.target ? signedNumber(album.target->loudnessDb, 1) + " dB" : juce::String("-");
    }
    else
        albumRow.failure = "nothing written";
    rows.push_back(albumRow);

    // Widths come from the longest cell of each column, so all rows must exist before the first
    // line is laid out.
    int widths[7] = {};
    for (const auto& row : rows)
        for (int c = 0; c < 7; ++c)
            widths[c] = std::max(widths[c], row.cells[c].length());

    juce::StringArray lines;
    lines.add("Mirel Nolt batch: " + juce::String(album.written) + " of " + juce::String((int)files.size()) +
              (files.size() == 1 ? " file" : " files") + " written to " + album.folder);
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const auto& row = rows[k];
        // The last row is the album's; a rule as wide as the name column sets it apart from the
        // files.
        if (k + 1 == rows.size())
            lines.add("  " + juce::String::repeatedString("-", widths[0]));
        juce::String line = "  " + row.cells[0].paddedRight(' ', widths[0]);
        if (row.failure.isNotEmpty())
            line += "   " + row.failure;
        else
            for (int c = 1; c < 7; ++c)
                line += "   " + row.cells[c].paddedLeft(' ', widths[c]);
        lines.add(line.trimEnd());
    }
    if (album.target)
        lines.add("  album target " + number(album.target->lufs, 1) + " LUFS: loudness " +
                  signedNumber(album.target->loudnessDb, 1) + " dB for every track, found in " +
                  juce::String(album.target->renders) +
                  (album.target->renders == 1 ? " render" : " renders"));
    if (album.error.isNotEmpty())
        lines.add("  album failed: " + album.error);
    return lines.joinIntoString("\n") + "\n";
}

juce::String BatchSummary::toJson() const
{
    const juce::String item = "    ", field = "      ";
    juce::StringArray entries;
    for (const auto& f : files)
    {
        // A written file contributes its whole report object; a failed one gets a small object
        // with its paths and the error, so a reader can tell them apart by the error key.
        if (f.error.isEmpty())
            entries.add(item + indented(f.report.toJson(), item));
        else
            entries.add(item + "{\n" + field + "\"input\": " + jsonString(f.input) + ",\n" + field +
                        "\"output\": " + jsonString(f.output) + ",\n" + field +
                        "\"error\": " + jsonString(f.error) + "\n" + item + "}");
    }

    const juce::String albumIndent = "    ";
    juce::String target = "null";
    if (album.target)
        target = "{\n" + albumIndent + "  \"lufs\": " + jsonNumber(album.target->lufs) + ",\n" + albumIndent +
                 "  \"loudnessDb\": " + jsonNumber(album.target->loudnessDb) + ",\n" + albumIndent +
                 "  \"renders\": " + juce::String(album.target->renders) + "\n" + albumIndent + "}";

    // Without a written file the loudness and peak fields hold the delivery floor values and the
    // optional ones null. The keys are present either way, so the document keeps its shape.
    const bool measured = album.written > 0;
    juce::StringArray a;
    a.add(albumIndent + "\"outputFolder\": " + jsonString(album.folder));
    a.add(albumIndent + "\"written\": " + juce::String(album.written));
    a.add(albumIndent + "\"failed\": " + juce::String(album.failed));
    a.add(albumIndent + "\"durationSeconds\": " + jsonNumber(album.durationSeconds));
    a.add(albumIndent + "\"integratedLufs\": " +
          (measured ? jsonNumber(album.integratedLufs) : jsonNumber(delivery::loudnessFloorLufs)));
    a.add(albumIndent + "\"rangeLu\": " + jsonOptional(measured ? album.rangeLu : std::nullopt));
    a.add(albumIndent +
          "\"truePeakMaxDbtp\": " + jsonNumber(measured ? album.truePeakMaxDb : delivery::noReadingDb));
    a.add(albumIndent + "\"plrDb\": " +
          jsonOptional(measured ? delivery::peakToLoudnessRatio(album.truePeakMaxDb, album.integratedLufs)
                                : std::nullopt));
    a.add(albumIndent + "\"target\": " + target);
    a.add(albumIndent +
          "\"error\": " + (album.error.isNotEmpty() ? jsonString(album.error) : juce::String("null")));

    // An empty list is written as [] on one line; otherwise the entries start on a line of their
    // own and the bracket closes below them.
    return "{\n  \"files\": [" +
           (entries.isEmpty() ? juce::String() : "\n" + entries.joinIntoString(",\n") + "\n  ") +
           "],\n  \"album\": {\n" + a.joinIntoString(",\n") + "\n  }\n}\n";
}
