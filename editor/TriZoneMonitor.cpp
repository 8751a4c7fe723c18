/*
 * Draws three level pillars from band readings that the processor publishes. Each timer tick loads
 * the published values, smooths them into the band states and requests a repaint only if something
 * drawn has changed. Painting works from those stored states and never reads the processor, so a
 * repaint for another reason does not advance the smoothing. Text, verdict and colours come from
 * the shared panel rules, while this code owns the layout and the tube's scale.
 */
#include "editor/TriZoneMonitor.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "editor/PanelText.h"
#include "editor/ReadingRules.h"
#include "plugin/MirelAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace palette = mirel::style::palette;

// The smoothing factors in BandReading apply per tick, so a different interval also changes how
// fast the readings rise and settle.
constexpr int timerIntervalMs = 41;

using mirel::nolt::withAlphaByte;

juce::Font lightAt(float height)
{
    // The kerning factor is proportional to the font height, so the letter spacing scales with the
    // requested size.
    return mirel::style::lightFont(13.0f).withExtraKerningFactor(0.06f).withHeight(height);
}
} // namespace

TriZoneMonitor::TriZoneMonitor(MirelAudioProcessor& p) : processor(p)
{
    setTooltip(
        "Input Health: each band's level relative to the loudness of the mix (3 s), so the reading does not "
        "depend on your fader. Green zone: the band's usual share in commercial releases. CF: crest factor; "
        "CRUSHED when the band has lost its peaks.");
    startTimer(timerIntervalMs);
}

TriZoneMonitor::~TriZoneMonitor()
{
    // Ends the callbacks before the members they use are destroyed; the Timer base is destroyed
    // only after them.
    stopTimer();
}

juce::String TriZoneMonitor::formatDb(float v)
{
    return mirel::paneltext::formatDb(v);
}

void TriZoneMonitor::timerCallback()
{
    const auto& published = processor.published;
    // Loaded once so that all three bands are measured against the same mix loudness within a
    // tick.
    const float mix = published.inputShortTermLufs.load();
    // The list is rebuilt on each tick with four entries per band, in a fixed order, so that
    // entries can be compared with those of the tick before.
    drawn.clear();
    for (size_t k = 0; k < bands.size(); ++k)
    {
        auto& band = bands[k];
        band.update(published.bandLevelDb[k].load(), published.bandLevel3sDb[k].load(),
                    published.bandCrestDb[k].load(), mix);
        // Validity is listed separately because a band that loses its reading keeps its old
        // levels; without this entry the change to a dash would not show up in the list.
        drawn.add(band.valid);
        for (const float value : {band.nowDb, band.positionDb, band.crestDb})
            drawn.add(value);
    }

    // Smoothing still settling moves the readings, so it repaints until they rest.
    if (drawn.changed())
        repaint();
}

void TriZoneMonitor::paint(juce::Graphics& g)
{
    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());
    // The heading takes at most 50 px and gives way to the real height when the component is
    // shorter.
    const float heading = std::min(H, 50.0f);
    const juce::Rectangle<float> headingArea(20.0f, 0.0f, std::max(W - 40.0f, 0.0f), heading);

    g.setColour(palette::textHeader);
    g.setFont(mirel::style::sansFont(16.0f, juce::Font::bold).withExtraKerningFactor(0.12f));
    g.drawText("INPUT HEALTH", headingArea, juce::Justification::centredLeft, true);
    g.setColour(palette::textLabel);
    g.setFont(lightAt(10.0f));
    g.drawText("BAND vs MIX", headingArea, juce::Justification::centredRight, true);

    juce::Rectangle<float> area(15.0f, heading + 5.0f, std::max(W - 30.0f, 0.0f),
                                std::max(H - heading - 10.0f, 0.0f));
    // Taken before the first removeFromLeft, which shrinks the area. A width of 300 leaves 270
    // after the margins, so each pillar gets 90.
    const float third = area.getWidth() / 3.0f;
    drawZonePillar(g, area.removeFromLeft(third), "LOW", "<120 Hz", bands[0], mirel::trizone::low);
    drawZonePillar(g, area.removeFromLeft(third), "MID", "120-4.8k", bands[1], mirel::trizone::mid);
    drawZonePillar(g, area.removeFromLeft(third), "HIGH", ">4.8 kHz", bands[2], mirel::trizone::high);
}

void TriZoneMonitor::drawZonePillar(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& name,
                                    const juce::String& range, const BandState& s,
                                    const mirel::trizone::BandTarget& t) const
{
    const float x = r.getX();
    // Leaves 6 px free on either side: a 90 px column has 78 px of content.
    const float aw = std::max(r.getWidth() - 12.0f, 0.0f);
    auto rows = r.withX(x + 6.0f).withWidth(aw);

    // Rows are cut from the outside in, and the tube gets what is left. The fixed rows and gaps
    // take 96 px, so a height of 340 leaves a tube of 244. When space runs short the tube
    // disappears first, then the rows cut last. Since the bottom rows are cut upwards, the status
    // lies lowest, with crest and value above it.
    auto nameRow = rows.removeFromTop(std::min(rows.getHeight(), 18.0f));
    auto rangeRow = rows.removeFromTop(std::min(rows.getHeight(), 14.0f));
    auto statusRow = rows.removeFromBottom(std::min(rows.getHeight(), 22.0f));
    auto crestRow = rows.removeFromBottom(std::min(rows.getHeight(), 16.0f));
    auto valueRow = rows.removeFromBottom(std::min(rows.getHeight(), 18.0f));
    rows.removeFromBottom(std::min(rows.getHeight(), 4.0f));
    rows.removeFromTop(std::min(rows.getHeight(), 4.0f));
    const auto tubeArea = rows;

    g.setColour(palette::textHeader);
    g.setFont(
        mirel::style::sansFont(16.0f, juce::Font::bold).withExtraKerningFactor(0.12f).withHeight(13.0f));
    g.drawText(name, nameRow, juce::Justification::centred, false);
    g.setColour(palette::textLabel);
    g.setFont(lightAt(10.0f));
    g.drawText(range, rangeRow, juce::Justification::centred, false);

    // Judged on the 3-second position, not on the fast level that the tube shows, so the verdict
    // stays steadier than the tube.
    const auto verdict = mirel::readingrules::bandVerdict(s.valid, s.positionDb, s.crestDb, t);
    const auto sc = verdict.colour;
    // Matched by its text, so this literal has to stay the same as the wording verdictText gives
    // for a perfect band.
    const bool perfect = s.valid && verdict.text == "PERFECT";

    // The tube's scale: -30 dB on its bottom edge, +6 dB on its top edge.
    const float tx = x + 6.0f + (aw - 20.0f) / 2.0f;
    const float ty = tubeArea.getY();
    const float th = tubeArea.getHeight();
    // Maps dB to a y coordinate, which grows downwards. -12 dB gives 18 / 36 = 0.5, the middle of
    // the tube; values outside -30 to +6 stop at its edges.
    auto yOf = [&](float v) { return ty + th - juce::jlimit(0.0f, 1.0f, (v + 30.0f) / 36.0f) * th; };
    const float zoneTop = yOf(t.zoneHighDb);
    const float zoneBottom = yOf(t.zoneLowDb);

    // The glow is painted before the tube so that it lies behind it, centred on the target zone
    // and fading to nothing at a radius of 46 px.
    if (perfect)
    {
        const juce::Point<float> centre(tx + 10.0f, (zoneTop + zoneBottom) / 2.0f);
        g.setGradientFill(juce::ColourGradient(withAlphaByte(sc, 0x0f), centre.x, centre.y,
                                               withAlphaByte(sc, 0), centre.x + 46.0f, centre.y, true));
        g.fillEllipse(centre.x - 46.0f, centre.y - 46.0f, 92.0f, 92.0f);
    }

    // Without a reading -1 is passed instead of a position, because nowDb still holds the last
    // level from before the pause.
    mirel::nolt::tube(g, {tx, ty, 20.0f, th}, s.valid ? yOf(s.nowDb) : -1.0f, sc);

    g.setColour(withAlphaByte(palette::midGreen, 0x1a));
    // The zone tint goes over the tube, inset by 1 px on each side; the two limit lines below
    // stick out 4 px beyond it.
    g.fillRect(juce::Rectangle<float>(tx + 1.0f, zoneTop, 18.0f, zoneBottom - zoneTop));
    g.setColour(withAlphaByte(palette::midGreen, 0x73));
    // Rounding puts the 1 px line on a whole pixel row, so it is not blurred over two at normal
    // scale.
    g.fillRect(juce::Rectangle<float>(tx - 4.0f, std::round(zoneTop), 28.0f, 1.0f));
    g.fillRect(juce::Rectangle<float>(tx - 4.0f, std::round(zoneBottom), 28.0f, 1.0f));

    g.setColour(withAlphaByte(palette::midGreen, 0x8c));
    g.setFont(mirel::style::monoFont(8.0f, juce::Font::bold));
    const float labelX = std::trunc(tx + 26.0f);
    // The label box is 10 px high and starts 5 px above the limit, which centres the text on its
    // line.
    g.drawText(formatDb(t.zoneHighDb),
               juce::Rectangle<float>(labelX, std::trunc(zoneTop) - 5.0f, 28.0f, 10.0f),
               juce::Justification::centredLeft, false);
    g.drawText(formatDb(t.zoneLowDb),
               juce::Rectangle<float>(labelX, std::trunc(zoneBottom) - 5.0f, 28.0f, 10.0f),
               juce::Justification::centredLeft, false);

    g.setFont(mirel::style::monoFont(13.0f, juce::Font::bold));
    if (s.valid)
    {
        g.setColour(sc.brighter(0.3f));
        g.drawText(formatDb(s.positionDb) + " dB", valueRow, juce::Justification::centred, false);
        g.setColour(mirel::readingrules::crestColour(s.crestDb, t));
        g.setFont(lightAt(9.0f));
        g.drawText("CF " + juce::String(static_cast<double>(s.crestDb), 1) + " dB", crestRow,
                   juce::Justification::centred, false);
    }
    else
    {
        // Without a reading only the dash is drawn and the crest row stays empty.
        g.setColour(withAlphaByte(palette::textLabel, 0x4c));
        g.drawText("-", valueRow, juce::Justification::centred, false);
    }

    if (perfect)
    {
        // The pill is 8 px narrower than the content and starts 4 px further in, so it is centred.
        // It has to be painted before the status text, which would otherwise be covered.
        const juce::Rectangle<float> pill(x + 10.0f, statusRow.getY() + 2.0f, std::max(aw - 8.0f, 0.0f),
                                          std::max(statusRow.getHeight() - 4.0f, 0.0f));
        mirel::nolt::glassBase(g, pill, 9.0f, sc, 0.16f, juce::Colours::transparentBlack);
        mirel::nolt::glassDome(g, pill, 9.0f, juce::Colours::transparentBlack);
    }
    g.setColour(sc);
    g.setFont(lightAt(11.0f).boldened());
    g.drawText(verdict.text, statusRow, juce::Justification::centred, false);
}
