/*
 * Assembles the plug-in window from three panels around one meter hub. The timer does nothing but
 * tick the hub, whose listeners then update themselves, so the window needs no drawing code for
 * live values. Its own painting is the static background, handed to the surface as two steps: the
 * drawing, which needs the centre panel's bounds for the shadow, and the grain laid over the
 * result.
 */
#include "editor/MirelEditor.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "editor/NoltRandom.h"
#include "plugin/MirelAudioProcessor.h"

#include <cmath>

namespace
{
constexpr int editorWidth = 1000;
constexpr int editorHeight = 500;
constexpr int columnWidth = 280;
constexpr int tooltipDelayMs = 650;
// At 33 ms a tick, the hub's 180-entry histories span 5.94 s and its 90-entry window 2.97 s;
// another interval would stretch or shrink both.
constexpr int tickIntervalMs = 33;

constexpr uint32_t starSeed = 20261007u;
constexpr uint32_t grainSeed = 0xA11CE5u;
constexpr int starCount = 300;

using mirel::nolt::withAlphaByte;

// The outer colour is the same one at zero alpha, so a cloud loses opacity but keeps its hue, and
// nothing shows beyond the radius. The rgb values carry no alpha of their own, which is why it is
// passed separately.
void fillCloud(juce::Graphics& g, juce::Rectangle<float> area, float cx, float cy, float radius,
               juce::uint32 rgb, int alpha)
{
    const juce::Colour colour(rgb);
    g.setGradientFill(juce::ColourGradient(withAlphaByte(colour, alpha), cx, cy, withAlphaByte(colour, 0),
                                           cx + radius, cy, true));
    g.fillRect(area);
}

void drawStars(juce::Graphics& g, juce::Rectangle<float> area)
{
    mirel::nolt::Lcg random(starSeed);
    for (int i = 0; i < starCount; ++i)
    {
        // Each star takes four numbers before any branch, so changing that count would move every
        // later star.
        const float u1 = random.next();
        const float u2 = random.next();
        const float u3 = random.next();
        const float u4 = random.next();

        const juce::Point<float> p(area.getX() + u1 * area.getWidth(), area.getY() + u2 * area.getHeight());
        // The power makes bright stars rare: u3 = 0.5 gives about 0.11, and u3 must exceed about
        // 0.83 before a star gets the glow below.
        const float m = std::pow(u3, 3.2f);
        const juce::Colour tint(u4 < 0.25f ? 0xffffe9d6u : (u4 < 0.62f ? 0xffd8e8ffu : 0xffffffffu));

        if (m > 0.55f)
        {
            const float glow = 4.0f * m + 3.5f;
            g.setGradientFill(juce::ColourGradient(tint.withAlpha(0.08f * m), p.x, p.y, tint.withAlpha(0.0f),
                                                   p.x + glow, p.y, true));
            g.fillEllipse(p.x - glow, p.y - glow, 2.0f * glow, 2.0f * glow);
        }

        const float r = 0.75f * m + 0.35f;
        g.setColour(tint.withAlpha(0.6f * m + 0.12f));
        g.fillEllipse(p.x - r, p.y - r, 2.0f * r, 2.0f * r);
    }
}
} // namespace

MirelEditor::MirelEditor(MirelAudioProcessor& p)
    : juce::AudioProcessorEditor(p), hub(p), inputHealth(p), mainControls(p, hub), outputMonitor(hub),
      tooltipWindow(this, tooltipDelayMs)
{
    setLookAndFeel(&lookAndFeel);
    addAndMakeVisible(inputHealth);
    addAndMakeVisible(mainControls);
    addAndMakeVisible(outputMonitor);
    // Setting the size calls resized(), which places the three panels.
    setSize(editorWidth, editorHeight);
    startTimer(tickIntervalMs);
}

MirelEditor::~MirelEditor()
{
    stopTimer();
    // The base component outlives the lookAndFeel member, so its link is cleared before the
    // members are destroyed.
    setLookAndFeel(nullptr);
}

void MirelEditor::timerCallback()
{
    hub.tick();
}

void MirelEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int left = std::min(W, columnWidth);
    // The left column is served first. At 1000 wide both columns get 280 and the centre 424 from x
    // = 288; at 400 the right one gets 120 and the centre is clamped to 0.
    const int right = std::min(W - left, columnWidth);

    inputHealth.setBounds(0, 0, left, H);
    outputMonitor.setBounds(W - right, 0, right, H);
    mainControls.setBounds(left + 8, 20, std::max(0, W - left - right - 16), std::max(0, H - 40));
}

void MirelEditor::paint(juce::Graphics& g)
{
    const auto centrePanel = mainControls.getBounds().toFloat();
    background.draw(
        g, getLocalBounds(),
        [centrePanel](juce::Graphics& bg, juce::Rectangle<float> area)
        { paintBackground(bg, area, centrePanel); },
        applyGrain);
}

void MirelEditor::paintBackground(juce::Graphics& g, juce::Rectangle<float> area,
                                  juce::Rectangle<float> centrePanel)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour(mirel::nolt::colours::space);
    g.fillRect(area);

    fillCloud(g, area, x + 120.0f, y + 40.0f, 430.0f, 0x2e2a7au, 0x4c);
    fillCloud(g, area, x + w - 100.0f, y + h - 20.0f, 430.0f, 0x0c4a55u, 0x42);
    fillCloud(g, area, x + w - 120.0f, y + 30.0f, 240.0f, 0x4d3480u, 0x29);
    fillCloud(g, area, x + 90.0f, y + h, 320.0f, 0x0f2f55u, 0x38);

    drawStars(g, area);

    // Vignette.
    juce::ColourGradient vignette(juce::Colours::transparentBlack, x + 0.5f * w, y + 0.45f * h,
                                  withAlphaByte(juce::Colours::black, 0x80), x + 0.5f * w + 0.62f * w,
                                  y + 0.45f * h, true);
    // This stop keeps the middle clear: at 1000 wide the radius is 620 and the darkening starts
    // 248 from the centre. Without it the fade would begin at the centre itself.
    vignette.addColour(0.4, juce::Colours::transparentBlack);
    g.setGradientFill(vignette);
    g.fillRect(area);

    // The centre panel floats above the field.
    juce::Path panelShape;
    panelShape.addRoundedRectangle(centrePanel, 18.0f);
    juce::DropShadow(withAlphaByte(juce::Colours::black, 0xbf), 30, {0, 10}).drawForPath(g, panelShape);

    g.setColour(withAlphaByte(juce::Colours::white, 0x0d));
    // At 1000 wide the separators stand at x = 280 and x = 720, either side of the centre panel's
    // 288 to 712.
    g.fillRect(juce::Rectangle<float>(x + static_cast<float>(columnWidth), y + 40.0f, 1.0f, h - 50.0f));
    g.fillRect(juce::Rectangle<float>(x + w - static_cast<float>(columnWidth), y + 40.0f, 1.0f, h - 50.0f));

    g.setColour(withAlphaByte(mirel::style::palette::textLabel, 0x73));
    g.setFont(mirel::style::lightFont(13.0f).withExtraKerningFactor(0.08f));
    g.drawText("VESTRA AUDIO", juce::Rectangle<float>(x + w - 210.0f, y + 5.0f, 200.0f, 18.0f),
               juce::Justification::centredRight, false);
}

void MirelEditor::applyGrain(juce::Image& image)
{
    // Half of the pixels lighten by up to 2.4 % toward white, the other half darken by up to 4 %.
    mirel::nolt::applyGrain(image, grainSeed,
                            [](float u1, float u2)
                            {
                                // u1 picks the direction and u2 the strength: 0.3 and 0.5 give
                                // lift 0.012 and scale 1, while 0.7 and 0.5 give lift 0 and scale
                                // 0.98.
                                const float lift = u1 < 0.5f ? 0.024f * u2 : 0.0f;
                                const float scale = u1 < 0.5f ? 1.0f : 1.0f - 0.04f * u2;
                                return mirel::nolt::GrainStep{lift, scale};
                            });
}
