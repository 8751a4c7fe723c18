/*
 * Draws the buttons and rotary knobs in one glass style, back to front in translucent layers, so
 * the order of the calls decides the look. Colour is the only thing that tells one control from
 * another: a button brings its accent in its on-text colour, and a knob is matched by its slider
 * name. The sizes of a knob's main parts are fractions of its radius, while strokes and shadow
 * margins are fixed in pixels.
 */
#include "editor/MirelLookAndFeel.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "plugin/ParameterLayout.h"

#include <cmath>

using mirel::nolt::withAlphaByte;

MirelLookAndFeel::MirelLookAndFeel()
{
    // These are fallbacks: a component that sets its own colour for one of these ids overrides the
    // value here.
    setColour(juce::ResizableWindow::backgroundColourId, mirel::style::palette::background);
    setColour(juce::Slider::textBoxTextColourId, juce::Colours::white);
    setColour(juce::Label::textColourId, mirel::style::palette::textLabel);
}

void MirelLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // One pixel stays free on each side, and the sizes stop at 0 so that a tiny button cannot give
    // a negative rectangle.
    const juce::Rectangle<float> r(bounds.getX() + 1.0f, bounds.getY() + 1.0f,
                                   std::max(bounds.getWidth() - 2.0f, 0.0f),
                                   std::max(bounds.getHeight() - 2.0f, 0.0f));
    constexpr float corner = 6.0f;

    if (button.getToggleState())
    {
        // One colour id drives the fill, the dome, the outline and the caption of a lit button.
        // Hover and press do not change its background; hover still brightens the text.
        const auto accent = button.findColour(juce::TextButton::textColourOnId);
        mirel::nolt::glassBase(g, r, corner, accent, 0.25f, accent);
        mirel::nolt::glassDome(g, r, corner, accent);
        g.setColour(withAlphaByte(accent, 0x8c));
        g.drawRoundedRectangle({1.5f, 1.5f, bounds.getWidth() - 3.0f, bounds.getHeight() - 3.0f}, corner,
                               1.2f);
        return;
    }

    mirel::nolt::glassBase(g, r, corner, juce::Colour(0xff151826u), shouldDrawButtonAsDown ? 0.95f : 0.85f,
                           juce::Colours::transparentBlack);
    // The hover wash goes between base and dome, so the dome's shading stays on top.
    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour(withAlphaByte(juce::Colours::white, 0x0d));
        g.fillRoundedRectangle(r, corner);
    }
    mirel::nolt::glassDome(g, r, corner, juce::Colours::transparentBlack);
}

juce::Colour MirelLookAndFeel::buttonTextColour(const juce::Button& button, bool highlighted)
{
    auto colour = button.getToggleState() ? button.findColour(juce::TextButton::textColourOnId).brighter(0.8f)
                                          : juce::Colour(0xffa9a9bau);
    return highlighted ? colour.brighter(0.2f) : colour;
}

void MirelLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                      bool shouldDrawButtonAsHighlighted, bool)
{
    g.setFont(mirel::style::sansFont(12.5f, juce::Font::bold).withExtraKerningFactor(0.04f));
    g.setColour(buttonTextColour(button, shouldDrawButtonAsHighlighted));
    g.drawText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

juce::Colour MirelLookAndFeel::knobColour(const juce::Slider& slider)
{
    if (!slider.isEnabled())
        return withAlphaByte(mirel::style::palette::textLabel, 0x59);

    // The slider's name has to be the parameter id for its colour to be found. Only the name is
    // lowered in case, so an id with capitals would not match and the knob would fall through to
    // green.
    const auto id = slider.getName().toLowerCase();
    if (id == mirel::params::punch)
        return juce::Colour(0xffffb366u);
    if (id == mirel::params::compression)
        return juce::Colour(0xffc5a4ffu);
    if (id == mirel::params::focus)
        return juce::Colour(0xff8fd6c8u);
    if (id == mirel::params::clarity)
        return juce::Colour(0xffff9cc2u);
    if (id == mirel::params::space)
        return mirel::style::palette::lowBlue;
    if (id == mirel::params::smile)
        return juce::Colour(0xffeacb95u);
    if (id == mirel::params::loudness)
        return mirel::style::palette::highRed;
    return mirel::style::palette::midGreen; // "ceiling" and any other slider
}

void MirelLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle,
                                        float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Point<float> c(static_cast<float>(x) + static_cast<float>(width) / 2.0f,
                               static_cast<float>(y) + static_cast<float>(height) / 2.0f);
    // The shorter side sets the size, which keeps the knob round: 60 by 80 gives R = 30, a track
    // radius of 26.4 and a body radius of 19.5.
    const float R = static_cast<float>(std::min(width, height)) / 2.0f;
    // Angles run clockwise from straight up. With a range of 1.2 pi to 2.8 pi, position 0.5 gives
    // 2 pi and the pointer stands upright.
    const float theta = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto K = knobColour(slider);
    const auto white = juce::Colours::white;

    // Track disc.
    const float trackRadius = 0.88f * R;
    const juce::Rectangle<float> track(c.x - trackRadius, c.y - trackRadius, 2.0f * trackRadius,
                                       2.0f * trackRadius);
    g.setColour(juce::Colour(0xff07080du));
    g.fillEllipse(track);
    g.setColour(withAlphaByte(white, 0x0d));
    g.drawEllipse(track, 1.0f);

    // Value arc: glow, line, and a fine white core.
    juce::Path arc;
    // The final true opens a new sub-path at the start angle; without it a stray line would lead
    // in from the path's origin. The three strokes then share this path, widest first, so each
    // narrower one stays visible on top.
    arc.addCentredArc(c.x, c.y, trackRadius, trackRadius, 0.0f, rotaryStartAngle, theta, true);
    g.setColour(withAlphaByte(K, 0x21));
    g.strokePath(arc,
                 juce::PathStrokeType(8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(K);
    g.strokePath(arc,
                 juce::PathStrokeType(2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(withAlphaByte(white, 0x73));
    g.strokePath(arc, juce::PathStrokeType(0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Body with its shadow.
    const float kr = 0.65f * R;
    const float d = 2.0f * kr;
    const juce::Rectangle<float> body(c.x - kr, c.y - kr, d, d);
    g.setColour(withAlphaByte(juce::Colours::black, 0xcc));
    // The shadow is 12 px larger than the body but shares its top edge, so it shows 6 px at each
    // side, 12 px below and nothing above.
    g.fillEllipse(body.getX() - 6.0f, body.getY(), d + 12.0f, d + 12.0f);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff22253au), body.getY(),
                                                     juce::Colour(0xff0b0c14u), body.getBottom()));
    g.fillEllipse(body);

    {
        // The coloured glow at the bottom reaches 1.2 kr below the centre while the body ends at
        // kr, so it needs this clip. The block's end lifts the clip before the rim and pointer are
        // drawn.
        juce::Graphics::ScopedSaveState clipped(g);
        juce::Path bodyPath;
        bodyPath.addEllipse(body);
        g.reduceClipRegion(bodyPath);

        g.setGradientFill(juce::ColourGradient(
            withAlphaByte(mirel::nolt::colours::violet, 0x1f), body.getTopLeft(),
            withAlphaByte(mirel::nolt::colours::aqua, 0x14), body.getBottomRight(), false));
        g.fillRect(body);

        // The highlight fades to nothing at the centre line, and its ellipse ends only 0.08 kr
        // below that, so no lower edge shows.
        g.setGradientFill(juce::ColourGradient::vertical(withAlphaByte(white, 0x33), body.getY(),
                                                         withAlphaByte(white, 0), c.y));
        g.fillEllipse(c.x - 0.78f * kr, c.y - 0.92f * kr, 1.56f * kr, kr);

        g.setColour(withAlphaByte(K, 0x1a));
        g.fillEllipse(c.x - 0.7f * kr, c.y + 0.7f * kr, 1.4f * kr, 0.5f * kr);
    }

    g.setColour(withAlphaByte(white, 0x1a));
    // The half-pixel inset keeps the 1 px rim within the body's outline.
    g.drawEllipse(body.getX() + 0.5f, body.getY() + 0.5f, d - 1.0f, d - 1.0f, 1.0f);

    // Pointer with a coloured tip.
    const juce::Point<float> direction(std::sin(theta), -std::cos(theta));
    const auto outer = c + direction * (0.95f * kr);
    const auto inner = c + direction * (0.35f * kr);
    juce::Path pointer;
    pointer.startNewSubPath(outer);
    pointer.lineTo(inner);
    g.setColour(white);
    g.strokePath(pointer,
                 juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(K);
    // Drawn last, the dot covers the pointer's rounded white end.
    g.fillEllipse(outer.x - 2.0f, outer.y - 2.0f, 4.0f, 4.0f);
}
