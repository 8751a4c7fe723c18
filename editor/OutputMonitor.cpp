/*
 * Draws the output meters from the readings of a shared hub and repaints when a tick brings new
 * ones. meterHubTicked gathers the readings and requests a repaint; paint then lays out the
 * loudness tubes and hands each card to module, which calls back into a draw method for the
 * content. paint also rebuilds the tooltip regions, so tooltipAt answers for the layout last
 * painted. The draw methods read the hub directly and keep nothing themselves. A click resets the
 * hub's statistics.
 */
#include "editor/OutputMonitor.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "editor/PanelText.h"
#include "editor/ReadingRules.h"

#include <algorithm>

namespace
{
namespace palette = mirel::style::palette;

const char* const resetHint = "Click to reset maxima, overs and integrated loudness.";

using mirel::nolt::withAlphaByte;

enum class Align
{
    left,
    centre,
    right
};

/** A scale label in its 70 x 10 box: left edge at x, centred on x, or right edge at x. */
juce::Rectangle<float> scaleBox(float x, float y, Align align)
{
    const float left = align == Align::left ? x : (align == Align::centre ? x - 35.0f : x - 70.0f);
    return {left, y, 70.0f, 10.0f};
}

// Has to match scaleBox: the box is wider than its label, so only the same alignment in both puts
// the text at x.
juce::Justification justificationOf(Align align)
{
    return align == Align::left
               ? juce::Justification::centredLeft
               : (align == Align::centre ? juce::Justification::centred : juce::Justification::centredRight);
}
} // namespace

OutputMonitor::OutputMonitor(MeterHub& h) : hub(h)
{
    // The hub is held by reference and calls back through this registration, so it must outlive
    // the monitor, whose destructor takes the registration back.
    hub.addListener(this);
}

OutputMonitor::~OutputMonitor()
{
    hub.removeListener(this);
}

juce::Font OutputMonitor::mono(float height, bool bold)
{
    return mirel::style::monoFont(height, bold ? juce::Font::bold : juce::Font::plain);
}

void OutputMonitor::meterHubTicked()
{
    // The list has to hold each reading that paint and its helpers use. One that is drawn but not
    // added here would stay stale on screen as long as the others do not change.
    drawn.clear();
    for (const float value : {hub.momentary, hub.shortTerm, hub.integrated, hub.integratedRaw, hub.limiter,
                              hub.limiterDeepest3s, hub.truePeakMax, hub.plr, hub.shortTermMax, hub.ceiling})
        drawn.add(value);
    drawn.add(hub.overs);
    drawn.add(hub.samplePeakMode);
    if (!drawn.changed())
        return;

    // The heading is fixed text, so only the area below it is repainted. In a monitor less than 50
    // pixels high that area has height 0.
    const int heading = std::min(getHeight(), 50);
    repaint(0, heading, getWidth(), getHeight() - heading);
}

void OutputMonitor::mouseDown(const juce::MouseEvent&)
{
    hub.resetStatistics();
    // Repaints at once, heading included, without waiting for the next tick.
    repaint();
}

juce::String OutputMonitor::getTooltip()
{
    return tooltipAt(getMouseXYRelative().toFloat());
}

juce::String OutputMonitor::tooltipAt(juce::Point<float> position) const
{
    // The position is rounded to a whole pixel first, and the first region that contains it wins.
    // Outside the regions, or before the first paint has filled them, only the reset hint is
    // returned.
    const auto p = position.roundToInt().toFloat();
    for (const auto& tip : tips)
        if (tip.area.contains(p))
            return juce::String::fromUTF8(tip.text) + " " + resetHint;
    return resetHint;
}

float OutputMonitor::loudnessFillY(float lufs, float tubeTop, float tubeHeight)
{
    // The negative value is the signal for tube to draw no liquid; the clamp below must not see
    // it.
    if (lufs <= -69.0f)
        return -1.0f;
    // With the top at 100 and a height of 96, -24 LUFS gives 100 + 96 * 0.5 = 148. A reading of +3
    // would give 94 and is held at 100, and -60 would give 220 and is held at the bottom, 196.
    return juce::jlimit(tubeTop, tubeTop + tubeHeight, tubeTop + tubeHeight * lufs / -48.0f);
}

void OutputMonitor::paint(juce::Graphics& g)
{
    // Cleared first because the tube area and the cards append their regions again below; without
    // this the list would grow with each paint.
    tips.clear();
    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());
    const float heading = std::min(H, 50.0f);

    g.setColour(palette::textHeader);
    g.setFont(mirel::style::sansFont(16.0f, juce::Font::bold).withExtraKerningFactor(0.12f));
    g.drawText("MASTER OUTPUT", juce::Rectangle<float>(18.0f, 0.0f, std::max(W - 36.0f, 0.0f), heading),
               juce::Justification::centredLeft, true);

    auto loudness =
        juce::Rectangle<float>(20.0f, 50.0f, W - 40.0f, std::min(H - 50.0f, 162.0f)).reduced(5.0f, 2.0f);
    // Stored before removeFromLeft carves the rectangle up, so that one tooltip covers all three
    // tubes.
    tips.push_back(
        {loudness, "Momentary (400 ms), short-term (3 s) and integrated loudness, ITU-R BS.1770."});
    // Taken once, up front, because each removeFromLeft shrinks the rectangle. The last tube takes
    // whatever remains.
    const float third = loudness.getWidth() / 3.0f;
    drawLoudness(g, loudness.removeFromLeft(third), hub.momentary, "MOMENTARY", palette::lowBlue);
    drawLoudness(g, loudness.removeFromLeft(third), hub.shortTerm, "SHORT TERM", palette::midGreen);
    drawLoudness(g, loudness, hub.integrated, "INTEGRATED", juce::Colours::white);

    const auto limiterStatus = mirel::readingrules::limiterStatus(hub.limiter);
    // The cards sit at fixed heights 88 pixels apart: 80 for the card and 8 for the gap. The
    // lambdas can capture locals by reference because module runs them before it returns.
    module(
        g, {20.0f, 222.0f}, "LIMITER", mirel::nolt::colours::platinum, limiterStatus.colour,
        limiterStatus.text,
        "Gain reduction of the final true-peak limiter, and the deepest reduction of the last 3 seconds. The "
        "clipping stages are shown in MONITORING.",
        [&](juce::Rectangle<float> b) { drawLimiter(g, b); });

    const float tp = hub.truePeakMax;
    // One reference value serves both the marker and the start of the red segments, so the two
    // cannot drift apart.
    const float reference = mirel::readingrules::truePeakReference(hub.samplePeakMode, hub.ceiling);
    const auto peakStatus = mirel::readingrules::truePeakStatus(tp, hub.samplePeakMode, hub.ceiling);
    module(g, {20.0f, 310.0f}, "TRUE PEAK", palette::midGreen, peakStatus.colour, peakStatus.text,
           "Highest true peak (inter-sample peak) since the last reset, against the ceiling (0 dBTP in "
           "SAMPLE PEAK "
           "mode), and the number of overs above 0 dBTP.",
           [&](juce::Rectangle<float> b) { drawTruePeak(g, b, tp > -80.0f, palette::midGreen, reference); });

    // The empty status makes module return before it draws a lamp, so the transparent status
    // colour is not used.
    module(g, {20.0f, 398.0f}, "DYNAMICS", palette::lowBlue, juce::Colours::transparentBlack, {},
           "PLR: peak-to-loudness ratio, the distance between the true-peak maximum and the integrated "
           "loudness. "
           "ST MAX: highest short-term loudness (3 s) since the last reset.",
           [&](juce::Rectangle<float> b) { drawDynamics(g, b); });
}

// The rectangle is a copy that gets cut down: the value takes up to 26 pixels from the top, the
// label up to 18 from the bottom, and the tube stands in what is left. A height of 158 leaves 114,
// and so a tube of 106 after the margins of 4.
void OutputMonitor::drawLoudness(juce::Graphics& g, juce::Rectangle<float> r, float value, const char* label,
                                 juce::Colour colour) const
{
    g.setColour(juce::Colours::white);
    g.setFont(mono(17.0f, true));
    g.drawText(mirel::paneltext::loudness(value), r.removeFromTop(std::min(r.getHeight(), 26.0f)),
               juce::Justification::centred, false);

    g.setColour(palette::textLabel);
    g.setFont(mirel::style::sansFont(9.5f, juce::Font::plain).withExtraKerningFactor(0.05f));
    g.drawText(label, r.removeFromBottom(std::min(r.getHeight(), 18.0f)), juce::Justification::centred,
               false);

    const juce::Rectangle<float> tubeArea(r.getX() + (r.getWidth() - 8.0f) / 2.0f, r.getY() + 4.0f, 8.0f,
                                          r.getHeight() - 8.0f);
    // The level is computed from the same rectangle that tube draws, because fillTopY is an
    // absolute y and not a fraction.
    mirel::nolt::tube(g, tubeArea, loudnessFillY(value, tubeArea.getY(), tubeArea.getHeight()), colour);
}

// Draws one card from back to front: glass body, content, glass cover, then the accent bar, title
// and status, which lie above the cover and are not dimmed by it.
void OutputMonitor::module(juce::Graphics& g, juce::Point<float> origin, const char* title,
                           juce::Colour accent, juce::Colour statusColour, const juce::String& status,
                           const char* tooltip, const Body& body)
{
    const juce::Rectangle<float> card(origin.x, origin.y, 240.0f, 80.0f);
    // Only the pointer is stored and it is read later, when a tooltip is asked for, so the text
    // has to outlive this call. The callers pass string literals.
    tips.push_back({card, tooltip});

    mirel::nolt::glassBase(g, card, 12.0f, juce::Colour(0xff0b0e1au), 0.72f, accent);
    // The content gets the card less 14 pixels on the left and right, 240 - 28 = 212, but the full
    // height, so the draw methods count their y offsets from the top of the card.
    body({card.getX() + 14.0f, card.getY(), 212.0f, 80.0f});
    mirel::nolt::glassDome(g, card, 12.0f, accent);

    // Soft edge glow with the accent bar.
    g.setColour(withAlphaByte(accent, 0x29));
    g.fillRect(juce::Rectangle<float>(card.getX() + 1.0f, card.getY() + 12.0f, 6.0f, 56.0f));
    g.setGradientFill(juce::ColourGradient(withAlphaByte(accent, 0xe6), 0.0f, card.getY() + 14.0f,
                                           withAlphaByte(accent, 0x59), 0.0f, card.getY() + 66.0f, false));
    g.fillRect(juce::Rectangle<float>(card.getX() + 2.5f, card.getY() + 14.0f, 2.0f, 52.0f));

    g.setColour(withAlphaByte(accent, 0xeb));
    g.setFont(mirel::style::sansFont(9.5f, juce::Font::bold).withExtraKerningFactor(0.17f));
    g.drawText(title, juce::Rectangle<float>(card.getX() + 14.0f, card.getY() + 8.0f, 120.0f, 14.0f),
               juce::Justification::centredLeft, false);

    if (status.isEmpty())
        return;

    const juce::Point<float> lamp(card.getX() + 226.0f, card.getY() + 15.0f);
    // The alpha of the status colour decides whether the lamp is lit: above 0x80 it gets a halo, a
    // stronger glint and brighter text, otherwise it looks switched off.
    const bool bright = statusColour.getAlpha() > 0x80;
    if (bright)
    {
        g.setGradientFill(juce::ColourGradient(withAlphaByte(statusColour, 0x59), lamp.x, lamp.y,
                                               withAlphaByte(statusColour, 0), lamp.x + 9.0f, lamp.y, true));
        g.fillEllipse(lamp.x - 9.0f, lamp.y - 9.0f, 18.0f, 18.0f);
    }
    g.setColour(statusColour);
    g.fillEllipse(lamp.x - 3.2f, lamp.y - 3.2f, 6.4f, 6.4f);
    g.setColour(withAlphaByte(juce::Colours::white, bright ? 0xe6 : 0x40));
    g.fillEllipse(lamp.x - 1.0f - 1.1f, lamp.y - 1.0f - 1.1f, 2.2f, 2.2f);

    g.setColour(withAlphaByte(statusColour, bright ? 0xe6 : 0x99));
    g.setFont(mirel::style::sansFont(8.5f, juce::Font::bold).withExtraKerningFactor(0.12f));
    // The text box ends at 216, just left of the halo, which begins at 226 - 9 = 217.
    g.drawText(status, juce::Rectangle<float>(card.getX() + 90.0f, card.getY() + 8.0f, 126.0f, 14.0f),
               juce::Justification::centredRight, false);
}

void OutputMonitor::bigValue(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& value,
                             const juce::String& unit) const
{
    const auto valueFont = mono(21.0f, true);
    g.setColour(juce::Colours::white);
    g.setFont(valueFont);
    g.drawText(value, juce::Rectangle<float>(r.getX(), r.getY() + 28.0f, 140.0f, 24.0f),
               juce::Justification::centredLeft, false);

    // The unit follows the value at its measured width, so this must be the font the value was
    // drawn with.
    const float w = valueFont.getStringWidthFloat(value);
    g.setColour(palette::textLabel);
    g.setFont(mirel::style::sansFont(10.5f, juce::Font::plain));
    g.drawText(unit, juce::Rectangle<float>(r.getX() + w + 4.0f, r.getY() + 32.0f, 80.0f, 18.0f),
               juce::Justification::centredLeft, false);
}

// Draws a row of 30 segments for fill and peak given as fractions of the width. Segments whose
// middle lies beyond redFrom turn red, so a redFrom above 1 means none do.
void OutputMonitor::ladder(juce::Graphics& g, juce::Rectangle<float> r, float fill, float peak,
                           juce::Colour colour, float redFrom) const
{
    constexpr int segments = 30;
    // 30 segments have 29 gaps of 1.5 between them, 43.5 in all; a width of 212 leaves about 5.6
    // for each segment.
    const float s = (r.getWidth() - 43.5f) / static_cast<float>(segments);
    // A peak close to zero gets index -1, which matches no segment. A peak of 1 would give 30, one
    // past the end, and is held at 29.
    const int peakIndex =
        peak <= 0.001f ? -1 : juce::jlimit(0, segments - 1, static_cast<int>(peak * segments));

    for (int i = 0; i < segments; ++i)
    {
        const juce::Rectangle<float> segment(r.getX() + static_cast<float>(i) * (s + 1.5f), r.getY(), s,
                                             r.getHeight());
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(segments);
        const auto segmentColour =
            t > redFrom ? mirel::readingrules::overRed : colour.withAlpha(static_cast<juce::uint8>(255));

        // A segment lights once fill reaches its middle: at 0.5 the first 15 are lit, since
        // segment 14 has its middle at 0.483 and segment 15 at 0.517. The peak is marked only
        // where the fill has not already covered it.
        const bool lit = fill >= t;
        const bool isPeak = !lit && i == peakIndex;
        if (lit)
            g.setColour(withAlphaByte(segmentColour, 0xe6));
        else if (isPeak)
            g.setColour(withAlphaByte(segmentColour, 0xf2));
        else
            g.setColour(withAlphaByte(juce::Colours::white, 0x0f));
        g.fillRoundedRectangle(segment, 1.5f);

        if (lit || isPeak)
        {
            g.setColour(withAlphaByte(juce::Colours::white, 0x59));
            g.fillRect(juce::Rectangle<float>(segment.getX() + 0.5f, r.getY() + 0.5f, s - 1.0f, 1.0f));
        }
    }
}

void OutputMonitor::smallText(juce::Graphics& g, juce::Rectangle<float> b, const juce::String& text) const
{
    g.setColour(withAlphaByte(palette::textLabel, 0xe6));
    g.setFont(mono(9.5f, true));
    g.drawText(text, juce::Rectangle<float>(b.getRight() - 120.0f, b.getY() + 34.0f, 120.0f, 16.0f),
               juce::Justification::centredRight, false);
}

void OutputMonitor::drawLimiter(juce::Graphics& g, juce::Rectangle<float> b) const
{
    bigValue(g, b, mirel::paneltext::fixed(hub.limiter, 1), "dB");
    smallText(g, b, "PEAK  " + mirel::paneltext::fixed(hub.limiterDeepest3s, 1));
    // Reduction is negative, so dividing by -6 maps 0 ... -6 dB to 0 ... 1: -3 dB fills half the
    // row. The last argument, 2, lies beyond the row and keeps it free of red.
    ladder(g, {b.getX(), b.getY() + 57.0f, b.getWidth(), 7.0f}, hub.limiter / -6.0f,
           hub.limiterDeepest3s / -6.0f, mirel::nolt::colours::platinum, 2.0f);

    const float y = b.getY() + 67.0f;
    g.setColour(withAlphaByte(palette::textLabel, 0x99));
    g.setFont(mono(8.0f, false));
    // The positions repeat the scale of the ladder above, a third of the width for each 2 dB; a
    // change of its range has to be made here too.
    const std::tuple<const char*, float, Align> labels[] = {
        {"0", b.getX(), Align::left},
        {"-2", b.getX() + b.getWidth() / 3.0f, Align::centre},
        {"-4", b.getX() + 2.0f * b.getWidth() / 3.0f, Align::centre},
        {"-6", b.getRight(), Align::right},
    };
    for (const auto& [text, x, align] : labels)
        g.drawText(text, scaleBox(x, y, align), justificationOf(align), false);
}

void OutputMonitor::drawTruePeak(juce::Graphics& g, juce::Rectangle<float> b, bool hasSignal,
                                 juce::Colour accent, float reference) const
{
    const float tp = hub.truePeakMax;
    bigValue(g, b, hasSignal ? mirel::paneltext::fixed(tp, 2) : juce::String("-"), "dBTP");
    smallText(g, b, "OVERS  " + juce::String(hub.overs));
    // The scale runs from -6 to +1 dBTP, 7 dB in all. A reference of 0 lands at 6 / 7 = 0.857 and
    // turns the last 4 segments red; one of -1 lands at 0.714 and turns the last 9 red.
    const float referencePosition = (reference + 6.0f) / 7.0f;
    // The peak argument is 0 because the reading is itself a held maximum, so there is no separate
    // peak to mark.
    ladder(g, {b.getX(), b.getY() + 57.0f, b.getWidth(), 7.0f}, hasSignal ? (tp + 6.0f) / 7.0f : 0.0f, 0.0f,
           accent, referencePosition);

    const float cx = b.getX() + b.getWidth() * referencePosition;
    g.setColour(juce::Colours::white);
    g.fillRect(juce::Rectangle<float>(cx - 0.75f, b.getY() + 53.0f, 1.5f, 15.0f));
    g.setColour(withAlphaByte(palette::midGreen, 0xd9));
    g.setFont(mono(8.0f, false));
    g.drawText(hub.samplePeakMode ? juce::String("0 dBTP")
                                  : "CEILING " + mirel::paneltext::fixed(reference, 2),
               scaleBox(cx, b.getY() + 68.0f, Align::centre), juce::Justification::centred, false);

    g.setColour(withAlphaByte(palette::textLabel, 0x99));
    g.drawText("-6", scaleBox(b.getX(), b.getY() + 68.0f, Align::left), juce::Justification::centredLeft,
               false);
}

void OutputMonitor::drawDynamics(juce::Graphics& g, juce::Rectangle<float> b) const
{
    // Without a usable PLR the card shows a dash and the empty track, and the method returns
    // before it places the bar and its markers.
    const bool hasPlr = hub.plr > -50.0f;
    bigValue(g, b, hasPlr ? mirel::paneltext::fixed(hub.plr, 1) : juce::String("-"), "dB  PLR");
    smallText(g, b,
              "ST MAX  " + (hub.shortTermMax <= -69.0f ? juce::String("-")
                                                       : mirel::paneltext::fixed(hub.shortTermMax, 1)));

    g.setColour(withAlphaByte(juce::Colours::white, 0x0f));
    g.fillRoundedRectangle(b.getX(), b.getY() + 58.5f, b.getWidth(), 3.0f, 1.5f);
    g.setColour(withAlphaByte(palette::textLabel, 0x99));
    g.setFont(mono(8.0f, false));
    g.drawText("-24", scaleBox(b.getX(), b.getY() + 68.0f, Align::left), juce::Justification::centredLeft,
               false);

    // The track and its -24 label are drawn by now, so the card keeps its shape while there is
    // nothing to measure.
    if (!hasPlr)
        return;

    // Integrated loudness and true-peak maximum on a -24 ... 0 scale.
    auto xOf = [&](float v)
    { return b.getX() + b.getWidth() * (juce::jlimit(-24.0f, 0.0f, v) + 24.0f) / 24.0f; };
    // Values outside the scale stick to its ends, so a peak of +1 sits at the right edge. At width
    // 212, -14 LUFS lies 88.3 pixels in and a peak of -1 lies 203.2 in, which makes a bar of about
    // 115.
    const float xi = xOf(hub.integratedRaw);
    const float xt = xOf(hub.truePeakMax);

    // A bar of at least 2 pixels; its gradient needs two distinct end points.
    g.setGradientFill(juce::ColourGradient(withAlphaByte(palette::lowBlue, 0x99), xi, 0.0f,
                                           withAlphaByte(mirel::nolt::colours::star, 0xf2),
                                           std::max(xt, xi + 1.0f), 0.0f, false));
    g.fillRoundedRectangle(xi, b.getY() + 57.5f, std::max(xt - xi, 2.0f), 5.0f, 2.5f);

    g.setColour(juce::Colours::white);
    // Track, bar and both markers are centred on the same line, 60 pixels below the top of the
    // card; moving one means moving the others.
    g.fillRect(juce::Rectangle<float>(xi - 0.75f, b.getY() + 54.0f, 1.5f, 12.0f));
    g.fillRect(juce::Rectangle<float>(xt - 0.75f, b.getY() + 54.0f, 1.5f, 12.0f));

    g.setColour(withAlphaByte(palette::textLabel, 0xcc));
    g.drawText("LUFS I", scaleBox(xi, b.getY() + 68.0f, Align::centre), juce::Justification::centred, false);
    g.drawText("TP", scaleBox(xt, b.getY() + 68.0f, Align::centre), juce::Justification::centred, false);
}
