/*
 * Paints the gain-reduction graph and the statistics rows from the values in the meter hub. Each
 * hub tick gathers the values that the picture depends on and asks for a repaint only if they
 * differ from the kept list. Painting also rebuilds the tooltip regions, so tooltips follow the
 * last painted layout. The view holds the hub by reference and registers with it for its whole
 * life, so the hub must outlive the view.
 */
#include "editor/MonitoringView.h"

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

// The leading space separates the hint from the tip text it is appended to.
const char* const resetHint = " Click to reset maxima, overs and integrated loudness.";

using mirel::nolt::withAlphaByte;

// Rounds to the nearest step, so 0.18 becomes 45.9 and then 46. The clamp comes before the cast,
// which would otherwise wrap values outside 0 to 255.
juce::uint8 alphaByte(float alpha)
{
    return static_cast<juce::uint8>(juce::jlimit(0L, 255L, std::lround(alpha * 255.0f)));
}

juce::Font rowLabelFont()
{
    return mirel::style::sansFont(8.5f, juce::Font::bold).withExtraKerningFactor(0.09f);
}

juce::Font monoAt(float height, int style)
{
    return mirel::style::monoFont(height, style);
}

juce::String dbReading(float value)
{
    return mirel::paneltext::fixed(value, 1) + " dB";
}
} // namespace

MonitoringView::MonitoringView(MeterHub& h) : hub(h)
{
    hub.addListener(this);
}

MonitoringView::~MonitoringView()
{
    hub.removeListener(this);
}

void MonitoringView::meterHubTicked()
{
    // The hidden page costs nothing on the hub's ticks.
    if (!isVisible())
        return;

    // The histories as drawn, oldest first: a history that scrolls changes the picture
    // even while the newest reading stays the same.
    drawn.clear();
    for (const auto trace : {MeterHub::Trace::clipLow, MeterHub::Trace::clipHigh, MeterHub::Trace::limiter})
        for (int i = 0; i < MeterHub::historyLength; ++i)
            drawn.add(hub.historyAt(trace, i));
    // Every hub value that paint reads belongs in this list. One left out would stay stale on
    // screen until some other value changed.
    for (const float value :
         {hub.clipLow, hub.clipHigh, hub.limiter, hub.glue, hub.density, hub.clarityNets, hub.monoLoss,
          hub.integratedRaw, hub.shortTermMax, hub.plr, hub.truePeakMax, hub.ceiling})
        drawn.add(value);
    drawn.add(hub.overs);
    drawn.add(hub.samplePeakMode);
    if (drawn.changed())
        repaint();
}

// The upper bounds are exclusive: y = 176 is inside, y = 310 is not. The full width counts,
// including the margins beside the rows.
bool MonitoringView::isInStatisticsWell(juce::Point<float> p) const
{
    return p.x >= 0.0f && p.x < static_cast<float>(getWidth()) && p.y >= statisticsTop &&
           p.y < statisticsBottom;
}

// Presses on the graph well, or in the gap between 168 and 176, do nothing.
void MonitoringView::mouseDown(const juce::MouseEvent& e)
{
    if (!isInStatisticsWell(e.position))
        return;

    hub.resetStatistics();
    // This repaint draws numbers the kept list does not hold: the next tick draws again.
    drawn.forget();
    repaint();
}

juce::String MonitoringView::getTooltip()
{
    return tooltipAt(getMouseXYRelative().toFloat());
}

// Searches the regions stored by the last paint, so it returns an empty string before the first
// one. Positions are rounded to whole pixels: the row at 200 covers 191 up to but not including
// 210 and the next starts at 211, so 210.4 rounds to 210 and finds no tip.
juce::String MonitoringView::tooltipAt(juce::Point<float> position) const
{
    const auto p = position.roundToInt().toFloat();
    for (const auto& tip : tips)
        if (tip.area.contains(p))
            return juce::String::fromUTF8(tip.text) + (tip.resettable ? resetHint : "");
    return {};
}

void MonitoringView::paint(juce::Graphics& g)
{
    using mirel::nolt::colours::platinum;
    using mirel::nolt::colours::rose;

    // Each paint adds its regions afresh; without this the list would grow with every repaint and
    // keep areas from an earlier size.
    tips.clear();
    const float W = static_cast<float>(getWidth());

    const juce::Rectangle<float> graphWell(0.0f, 0.0f, W, 168.0f);
    // The order sets the layers: base, graph, dome, then the title and legend on top.
    mirel::nolt::glassBase(g, graphWell, 10.0f, mirel::nolt::colours::glassTint, 0.9f, palette::highRed);
    // A view narrower than 20 px gets a graph of zero width rather than a negative one.
    const juce::Rectangle<float> graph(10.0f, 22.0f, std::max(W - 20.0f, 0.0f), 118.0f);
    drawGraph(g, graph);
    tips.push_back(
        {graph,
         "Gain reduction of the LOUD stages over the last 6 seconds: low-band clipping (red), mid and "
         "high clipping (rose) and the final limiter (white). One value per frame, the deepest since the "
         "previous frame.",
         false});
    mirel::nolt::glassDome(g, graphWell, 10.0f, palette::highRed);
    wellTitle(g, graphWell, "LOUD  \xc2\xb7  GAIN REDUCTION", "LAST 6 s", palette::highRed);

    legend(g, 10.0f, hub.clipLow, palette::highRed, "CLIP LOW",
           "Clipping depth of the low band (below 120 Hz), after the 120 Hz split.");
    legend(g, 140.0f, hub.clipHigh, rose, "CLIP HIGH",
           "Clipping depth of the mid and high band, and of the final soft clipper.");
    legend(g, 275.0f, hub.limiter, platinum, "LIMITER", "Gain reduction of the final true-peak limiter.");

    const juce::Rectangle<float> statsWell(0.0f, statisticsTop, W, statisticsBottom - statisticsTop);
    mirel::nolt::glassBase(g, statsWell, 10.0f, mirel::nolt::colours::glassTint, 0.9f, palette::lowBlue);

    // Two equal columns share what is left after 10 px at each side and 10 px between them. A
    // width of 431 gives 200.5, floored to 200: the columns span 10 to 210 and 220 to 420.
    const float c = std::floor((W - 30.0f) / 2.0f);
    const float left = 10.0f;
    const float right = c + 20.0f;
    const auto white = juce::Colours::white;

    // Dividing by a negative full-scale value turns a reduction into a positive bar fraction: -4.5
    // dB over -9 gives 0.5, half a bar. Rows that pass -1 have no bar.
    row(g, left, 200.0f, c, "GLUE G.R.", dbReading(hub.glue), juce::Colour(0xffffb366u),
        "Gain reduction of the glue compressor (set by GLUE).", false, hub.glue / -9.0f);
    row(g, left, 220.0f, c, "DENSITY LIFT", mirel::readingrules::densityLift(hub.density),
        juce::Colour(0xffc5a4ffu), "Upward lift of the quiet parts by the parallel density stage (DENSE).",
        false, hub.density / -6.0f);
    row(g, left, 240.0f, c, "CLARITY NETS", dbReading(hub.clarityNets), juce::Colour(0xffff9cc2u),
        "Gain reduction of the CLARITY safety nets: low-mid congestion, harshness, sibilance.", false,
        hub.clarityNets / -4.0f);
    const auto mono = mirel::readingrules::monoLoss(hub.monoLoss);
    row(g, left, 260.0f, c, "MONO LOSS", mono.text, mono.colour,
        "Short-term loudness lost when the master is summed to mono (phone speaker, mono Bluetooth, club). "
        "Wide "
        "commercial mixes typically lose 1 to 2 LU.",
        false, -1.0f);
    row(g, left, 280.0f, c, "STREAMING -14 | -16", mirel::readingrules::streaming(hub.integratedRaw), white,
        "Gain the platforms will apply to this master, from its integrated loudness: -14 LUFS for Spotify, "
        "YouTube, TIDAL and Amazon Music; -16 LUFS for Apple Music (Deezer: -15). Quieter masters are "
        "generally "
        "left as they are. Targets as of October 2026.",
        true, -1.0f);

    row(g, right, 200.0f, c, "SHORT-TERM MAX", mirel::readingrules::shortTermMax(hub.shortTermMax),
        palette::midGreen, "Highest short-term loudness (3 s) since the last reset.", true, -1.0f);
    row(g, right, 220.0f, c, "PLR", mirel::readingrules::plr(hub.plr), white,
        "Peak-to-loudness ratio: true-peak maximum minus integrated loudness.", true, -1.0f);
    // The text and colour depend on the peak mode and the ceiling as well as the peak, which is
    // why the tick handler compares all three.
    const auto peak = mirel::readingrules::truePeakMaxRow(hub.truePeakMax, hub.samplePeakMode, hub.ceiling);
    row(g, right, 240.0f, c, "TRUE PEAK MAX", peak.text, peak.colour,
        "Highest true peak (inter-sample peak) since the last reset.", true, -1.0f);
    const auto overs = mirel::readingrules::overs(hub.overs);
    row(g, right, 260.0f, c, "OVERS > 0 dBTP", overs.text, overs.colour,
        "Number of true-peak overs above 0 dBTP.", true, -1.0f);
    // Derived from the same maximum as the TRUE PEAK MAX row, so one reset affects both.
    const auto codec = mirel::readingrules::codecMargin(hub.truePeakMax);
    row(g, right, 280.0f, c, "CODEC MARGIN", codec.text, codec.colour,
        "Lossy encoders (AAC, Opus, Vorbis) raise the peaks of a loud master. Keeping the true peak at or "
        "below "
        "-1 dBTP avoids most overs after encoding; above it, the decoded file may exceed 0 dBTP.",
        true, -1.0f);

    mirel::nolt::glassDome(g, statsWell, 10.0f, palette::lowBlue);
    wellTitle(g, statsWell, "BUS  \xc2\xb7  TRANSLATION", "LOUDNESS  \xc2\xb7  DELIVERY", palette::lowBlue);
}

void MonitoringView::drawGraph(juce::Graphics& g, juce::Rectangle<float> gr) const
{
    const float gx = gr.getX(), gy = gr.getY(), gw = gr.getWidth(), gh = gr.getHeight();

    // The deepest entry of all the traces sets one common scale, so the curves can be compared
    // directly. Entry order does not matter for a minimum, so the rings are read as stored.
    float deepest = 0.0f;
    for (const auto& ring : hub.traces)
        for (const float entry : ring)
            deepest = std::min(deepest, entry);
    const float range = mirel::readingrules::graphRangeDb(deepest);
    // Puts 0 dB at the top edge and -range at the bottom, so the range must be above zero. With a
    // range of 12, -3 dB lies a quarter of the way down. Values outside the range are held at the
    // edges.
    auto yOf = [&](float v) { return gy + juce::jlimit(0.0f, 1.0f, -v / range) * gh; };

    g.setColour(withAlphaByte(juce::Colours::white, 0x08));
    // Five lines cut the six seconds into one-second columns.
    for (int k = 1; k <= 5; ++k)
        g.fillRect(juce::Rectangle<float>(gx + static_cast<float>(k) * gw / 6.0f, gy, 1.0f, gh));

    // Lines at one and two thirds of the range; a range of 12 gives -4 and -8 dB. Rounding y to a
    // whole pixel keeps the 1 px line sharp.
    for (const float v : {-range / 3.0f, -2.0f * range / 3.0f})
    {
        const float y = std::round(yOf(v));
        g.setColour(withAlphaByte(juce::Colours::white, 0x12));
        g.fillRect(juce::Rectangle<float>(gx, y, gw, 1.0f));
        g.setColour(withAlphaByte(palette::textLabel, 0xa6));
        g.setFont(monoAt(8.5f, juce::Font::plain));
        g.drawText(juce::String(std::lround(v)) + " dB",
                   juce::Rectangle<float>(gx + gw - 60.0f, y - 12.0f, 56.0f, 10.0f),
                   juce::Justification::centredRight, false);
    }

    auto curve = [&](MeterHub::Trace trace)
    {
        juce::Path path;
        for (int i = 0; i < MeterHub::historyLength; ++i)
        {
            // Index 0, the oldest entry, sits at the left edge. The divisor is the last index of a
            // 180-entry history: if historyLength changes, it must change too, or the curve ends
            // short of the right edge or runs past it.
            const juce::Point<float> point(gx + static_cast<float>(i) * gw / 179.0f,
                                           yOf(hub.historyAt(trace, i)));
            if (i == 0)
                path.startNewSubPath(point);
            else
                path.lineTo(point);
        }
        return path;
    };

    auto drawArea = [&](MeterHub::Trace trace, juce::Colour colour, float areaAlpha)
    {
        const auto line = curve(trace);
        // The area is a copy, so the stroke below follows only the curve and not the closing
        // edges. It closes along the top because 0 dB lies there, which makes the fill hang down
        // from the top edge.
        auto area = line;
        area.lineTo(gx + gw, gy);
        area.lineTo(gx, gy);
        area.closeSubPath();
        // The fill starts at 40% of the given alpha at the top and reaches all of it at 60% of the
        // height. For 0.3 that is 31 rising to 77 out of 255.
        g.setGradientFill(juce::ColourGradient(colour.withAlpha(alphaByte(0.4f * areaAlpha)), 0.0f, gy,
                                               colour.withAlpha(alphaByte(areaAlpha)), 0.0f, gy + 0.6f * gh,
                                               false));
        g.fillPath(area);
        g.setColour(colour);
        g.strokePath(line,
                     juce::PathStrokeType(1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    };

    drawArea(MeterHub::Trace::clipLow, palette::highRed, 0.3f);
    drawArea(MeterHub::Trace::clipHigh, mirel::nolt::colours::rose, 0.18f);

    // The limiter comes last so that it lies over both areas. The same path is stroked twice, wide
    // and faint and then narrow and solid, which gives the line a halo.
    const auto limiter = curve(MeterHub::Trace::limiter);
    g.setColour(withAlphaByte(mirel::nolt::colours::platinum, 0x2e));
    g.strokePath(limiter,
                 juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(mirel::nolt::colours::platinum);
    g.strokePath(limiter,
                 juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MonitoringView::wellTitle(juce::Graphics& g, juce::Rectangle<float> r, const char* title,
                               const char* subtitle, juce::Colour accent) const
{
    // The titles contain a middle dot as UTF-8 bytes, so they are decoded explicitly.
    mirel::style::drawWellTitle(g, r, juce::String::fromUTF8(title), juce::String::fromUTF8(subtitle),
                                accent);
}

void MonitoringView::legend(juce::Graphics& g, float x, float value, juce::Colour colour,
                            const juce::String& label, const char* tooltip)
{
    // A tip keeps only the pointer, so the text must outlive it; the callers pass string literals.
    // The region is 125 wide and the legends start at least 130 apart, so neighbours do not
    // overlap.
    tips.push_back({{x - 2.0f, 146.0f, 125.0f, 16.0f}, tooltip, false});

    g.setColour(colour);
    g.fillEllipse(x, 151.0f, 6.0f, 6.0f);

    const auto labelFont = rowLabelFont();
    g.setColour(palette::textLabel);
    g.setFont(labelFont);
    g.drawText(label, juce::Rectangle<float>(x + 10.0f, 147.0f, 80.0f, 14.0f),
               juce::Justification::centredLeft, false);

    // The reading follows the measured label, 4 px after its end, so labels of different lengths
    // keep the same gap.
    const float lw = labelFont.getStringWidthFloat(label);
    g.setColour(colour);
    g.setFont(monoAt(10.5f, juce::Font::bold));
    g.drawText(dbReading(value), juce::Rectangle<float>(x + 14.0f + lw, 147.0f, 70.0f, 14.0f),
               juce::Justification::centredLeft, false);
}

// Here y is the middle of the row: the text box reaches 7 px either way and the dividing line lies
// 9 px below. The tip region is 19 px high, which fits the 20 px row spacing used by paint.
void MonitoringView::row(juce::Graphics& g, float x, float y, float w, const juce::String& label,
                         const juce::String& value, juce::Colour colour, const char* tooltip, bool resettable,
                         float fraction)
{
    tips.push_back({{x, y - 9.0f, w, 19.0f}, tooltip, resettable});

    g.setColour(withAlphaByte(palette::textLabel, 0xf2));
    g.setFont(rowLabelFont());
    g.drawText(label, juce::Rectangle<float>(x, y - 7.0f, 0.62f * w, 14.0f), juce::Justification::centredLeft,
               false);

    g.setColour(colour);
    g.setFont(monoAt(11.0f, juce::Font::bold));
    g.drawText(value, juce::Rectangle<float>(x + w - 110.0f, y - 7.0f, 110.0f, 14.0f),
               juce::Justification::centredRight, false);

    // A negative fraction means no bar. Zero still draws the empty track, and so does the -0.0
    // that results from dividing a zero reading by a negative scale.
    if (fraction >= 0.0f)
    {
        g.setColour(withAlphaByte(juce::Colours::white, 0x0f));
        // The track ends 74 px before the row's right edge, inside the value's box, so the text of
        // a row with a bar has to fit in those 74 px.
        g.fillRoundedRectangle(x + w - 118.0f, y - 1.5f, 44.0f, 3.0f, 1.5f);
        if (fraction > 0.0f)
        {
            g.setColour(colour);
            // The fill is kept between 2 and 44 px: 0.5 gives 22, 0.01 is raised to 2 so that
            // slight activity shows, and 1.4 stops at the full track.
            g.fillRoundedRectangle(x + w - 118.0f, y - 1.5f, std::max(std::min(fraction, 1.0f) * 44.0f, 2.0f),
                                   3.0f, 1.5f);
        }
    }

    g.setColour(withAlphaByte(juce::Colours::white, 0x0d));
    g.fillRect(juce::Rectangle<float>(x, y + 9.0f, w, 1.0f));
}
