/*
 * Turns a render's timeline into an image with two stacked panels that share one time scale, and
 * encodes images as PNG. draw scans the points once to choose the value ranges, builds an Axes for
 * each panel, then paints frame, curves and legend in that order so that the curves lie over the
 * grid. The helpers reach pixels through Axes, which pins values outside its range to the panel's
 * edge.
 */
#include "cli/LoudnessPlot.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
const juce::Colour background(0xff12141c);
const juce::Colour panel(0xff1b1e29);
const juce::Colour grid(0x22ffffff);
const juce::Colour text(0xffc8ccd8);
const juce::Colour inputColour(0xff5ea8ff);
const juce::Colour outputColour(0xffffb347);
const juce::Colour clipLowColour(0xffff4b5c);
const juce::Colour clipHighColour(0xffff8fb1);
const juce::Colour limiterColour(0xffe8ecf4);

// Whole numbers lose their decimals and others keep one, so -6 gives "-6" and 0.5 gives "0.5". The
// tolerance absorbs the error that builds up when a caller adds a fractional step repeatedly.
juce::String axisNumber(double v)
{
    if (std::abs(v) < 1e-9)
        v = 0.0;
    return std::abs(v - std::round(v)) < 1e-6 ? juce::String((int)std::lround(v)) : juce::String(v, 1);
}

/** One panel: a rectangle mapping time and a value range onto pixels. */
struct Axes
{
    juce::Rectangle<float> area;
    double duration;
    float low, high;

    float x(double seconds) const
    {
        // The lower limit on the duration prevents a division by zero, and the clamp keeps points
        // past the end on the right edge.
        return area.getX() +
               (float)(juce::jlimit(0.0, 1.0, seconds / std::max(duration, 1e-9)) * area.getWidth());
    }
    float y(float value) const
    {
        // Needs high above low. With a range of -24 to 0, a value of -6 gives f = 0.75, three
        // quarters of the way up; pixel y grows downwards, hence the subtraction from the bottom.
        const float f = juce::jlimit(0.0f, 1.0f, (value - low) / (high - low));
        return area.getBottom() - f * area.getHeight();
    }
};

void drawFrame(juce::Graphics& g, const Axes& a, float valueStep, const juce::String& yLabel, double tStep,
               bool timeLabels)
{
    g.setColour(panel);
    g.fillRect(a.area);

    g.setFont(juce::Font(13.0f));
    // Starts at the first multiple of the step inside the range. The small excess in the end test
    // keeps the top line when repeated float additions land just above it.
    for (float v = std::ceil(a.low / valueStep) * valueStep; v <= a.high + 1e-3f; v += valueStep)
    {
        const float yy = a.y(v);
        g.setColour(grid);
        g.drawHorizontalLine((int)std::round(yy), a.area.getX(), a.area.getRight());
        g.setColour(text);
        g.drawText(axisNumber(v), juce::Rectangle<float>(a.area.getX() - 48.0f, yy - 8.0f, 42.0f, 16.0f),
                   juce::Justification::centredRight);
    }

    for (double t = 0.0; t <= a.duration + 1e-6; t += tStep)
    {
        const float xx = a.x(t);
        g.setColour(grid);
        g.drawVerticalLine((int)std::round(xx), a.area.getY(), a.area.getBottom());
        if (timeLabels)
        {
            g.setColour(text);
            g.drawText(axisNumber(t),
                       juce::Rectangle<float>(xx - 30.0f, a.area.getBottom() + 4.0f, 60.0f, 16.0f),
                       juce::Justification::centred);
        }
    }

    // Vertical axis label, turned a quarter to the left.
    g.setColour(text);
    g.setFont(juce::Font(14.0f));
    const auto centre = juce::Point<float>(a.area.getX() - 66.0f, a.area.getCentreY());
    // The rotation applies to later drawing too, so it is confined between saveState and
    // restoreState; otherwise the border below would be turned as well.
    g.saveState();
    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    g.drawText(yLabel, juce::Rectangle<float>(centre.x - 150.0f, centre.y - 9.0f, 300.0f, 18.0f),
               juce::Justification::centred);
    g.restoreState();

    g.setColour(grid.withAlpha(0.5f));
    g.drawRect(a.area, 1.0f);
}

// Strokes one value of the timeline as a single path. With skipFloor, readings at or below -69 are
// left out and end the current stretch, so the curve shows a gap there and not a plunge to the
// panel's bottom. The gain-reduction curves pass false and keep every point.
void drawCurve(juce::Graphics& g, const Axes& a, const RenderTimeline& timeline,
               const std::function<float(const RenderTimeline::Point&)>& value, juce::Colour colour,
               float width, bool skipFloor)
{
    juce::Path path;
    bool drawing = false;
    for (const auto& p : timeline.points)
    {
        const float v = value(p);
        if (skipFloor && v <= -69.0f)
        {
            drawing = false;
            continue;
        }
        const float xx = a.x(p.seconds), yy = a.y(v);
        // The first point after a gap opens a new sub-path; a lineTo here would bridge the gap.
        if (!drawing)
            path.startNewSubPath(xx, yy);
        else
            path.lineTo(xx, yy);
        drawing = true;
    }
    g.setColour(colour);
    g.strokePath(path,
                 juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawLegend(juce::Graphics& g, float x, float y,
                std::initializer_list<std::pair<juce::Colour, const char*>> items)
{
    g.setFont(juce::Font(13.0f));
    for (const auto& [colour, label] : items)
    {
        g.setColour(colour);
        g.fillRect(x, y + 6.0f, 16.0f, 3.0f);
        g.setColour(text);
        const float w = juce::Font(13.0f).getStringWidthFloat(label);
        g.drawText(label, juce::Rectangle<float>(x + 22.0f, y, w + 4.0f, 15.0f),
                   juce::Justification::centredLeft);
        // Moves past the 22 pixels of swatch and space, the label, and 22 more pixels before the
        // next entry.
        x += w + 44.0f;
    }
}
} // namespace

double LoudnessPlot::timeStep(double duration) noexcept
{
    // Takes the first step that divides the duration into at most 12 intervals: for 200 s, 15 s
    // would give 13.3, so 30 s is chosen. Beyond six hours even 1800 s is too fine and the step is
    // an hour.
    for (double step :
         {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0})
        if (duration / step <= 12.0)
            return step;
    return 3600.0;
}

float LoudnessPlot::reductionRange(float deepestDb) noexcept
{
    // The limit lies half a decibel short of 6 so that the deepest curve keeps clear of the
    // panel's bottom: -5.8 already selects 12. Values deeper than 48 dB are drawn on the bottom
    // edge.
    if (deepestDb >= -5.5f)
        return 6.0f;
    for (float range : {12.0f, 24.0f})
        if (deepestDb >= -range)
            return range;
    return 48.0f;
}

juce::Image LoudnessPlot::draw(const RenderTimeline& timeline, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(background);

    // A timeline without length still gets a positive duration, which the time mapping and the
    // grid step both use.
    const double duration = std::max(timeline.durationSeconds, 1e-3);
    const double tStep = timeStep(duration);

    // Loudness range: whole multiples of 6 dB around every reading above the floor.
    float lo = 0.0f, hi = -70.0f, deepest = 0.0f;
    for (const auto& p : timeline.points)
    {
        // Readings at the floor are ignored, as drawCurve skips them too; counting them would
        // stretch the axis down to values that are not drawn.
        for (float v : {p.inputShortTermLufs, p.outputShortTermLufs})
            if (v > -69.0f)
            {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        deepest = std::min({deepest, p.clipLowDb, p.clipHighDb, p.limiterDb});
    }
    // The starting values are crossed on purpose: they stay so only when no reading lay above the
    // floor, and a default range is then used.
    if (hi < lo)
    {
        lo = -36.0f;
        hi = 0.0f;
    }
    // One decibel of room is added before rounding outwards. A lone reading of -14 gives -18 to
    // -12; that is narrower than 18 dB, so the lower end moves to -30.
    lo = std::max(-72.0f, std::floor((lo - 1.0f) / 6.0f) * 6.0f);
    hi = std::min(6.0f, std::ceil((hi + 1.0f) / 6.0f) * 6.0f);
    if (hi - lo < 18.0f)
        lo = hi - 18.0f;
    const float range = reductionRange(deepest);

    const float left = 100.0f, right = (float)width - 30.0f;
    const float top = 56.0f, gap = 64.0f, bottomMargin = 56.0f;
    // The fixed margins take 176 pixels of height and 130 of width, so the image must be larger
    // than that. At 720 pixels high, 544 are left: 326.4 for loudness and 217.6 for reduction.
    const float usable = (float)height - top - gap - bottomMargin;
    const Axes loudness{{left, top, right - left, usable * 0.6f}, duration, lo, hi};
    const Axes reduction{
        {left, top + usable * 0.6f + gap, right - left, usable * 0.4f}, duration, -range, 0.0f};

    g.setColour(text);
    g.setFont(juce::Font(17.0f, juce::Font::bold));
    g.drawText("Mirel Nolt render", juce::Rectangle<float>(left, 10.0f, 400.0f, 22.0f),
               juce::Justification::centredLeft);

    drawFrame(g, loudness, 6.0f, "Short-term loudness (LUFS)", tStep, true);
    drawCurve(
        g, loudness, timeline, [](const auto& p) { return p.inputShortTermLufs; }, inputColour, 1.8f, true);
    drawCurve(
        g, loudness, timeline, [](const auto& p) { return p.outputShortTermLufs; }, outputColour, 2.2f, true);
    drawLegend(g, left, top - 22.0f,
               {{inputColour, "Input (short-term)"}, {outputColour, "Output (short-term)"}});

    // A third of the range puts grid lines at four values, for example 0, -2, -4 and -6.
    drawFrame(g, reduction, range / 3.0f, "Gain reduction (dB)", tStep, true);
    drawCurve(
        g, reduction, timeline, [](const auto& p) { return p.clipLowDb; }, clipLowColour, 1.5f, false);
    drawCurve(
        g, reduction, timeline, [](const auto& p) { return p.clipHighDb; }, clipHighColour, 1.5f, false);
    drawCurve(
        g, reduction, timeline, [](const auto& p) { return p.limiterDb; }, limiterColour, 1.8f, false);
    drawLegend(
        g, left, reduction.area.getY() - 22.0f,
        {{clipLowColour, "Clip low (<120 Hz)"}, {clipHighColour, "Clip high"}, {limiterColour, "Limiter"}});

    g.setColour(text);
    g.setFont(juce::Font(14.0f));
    g.drawText("Time (s)", juce::Rectangle<float>(left, (float)height - 26.0f, right - left, 18.0f),
               juce::Justification::centred);
    return image;
}

juce::String LoudnessPlot::writePng(const juce::Image& image, const juce::File& file)
{
    juce::FileOutputStream stream(file);
    if (!stream.openedOk())
        return "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(image, stream))
        return "cannot encode the plot as PNG";
    // Buffered bytes may reach the disk only now, so the status is checked again after the flush
    // to catch a late failure such as a full disk.
    stream.flush();
    if (stream.getStatus().failed())
        return "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
    return {};
}
