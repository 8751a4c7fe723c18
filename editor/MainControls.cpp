/*
 * Builds and runs the main control panel: knobs and mode buttons for the processor, a status line,
 * and a switch between settings and measurements. The constructor wires the children, restores the
 * view kept in the processor and starts a timer. State flows out through attachments and click
 * handlers, and comes back as the timer polls the processor for labels, captions and toggles.
 * Painting has three layers: background and wells in paint(), the child components, then glass
 * domes in paintOverChildren(). resized() and the painted wells and rails use separate fixed
 * coordinates, which have to change together.
 */
#include "editor/MainControls.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "editor/PanelText.h"
#include "plugin/MirelAudioProcessor.h"
#include "plugin/ParameterLayout.h"

#include <cmath>

namespace
{
namespace palette = mirel::style::palette;

// Twenty updates a second, which bounds how far the labels, captions and status line normally lag
// behind the processor.
constexpr int timerIntervalMs = 50;
constexpr float loudDimmedAlpha = 0.45f;
constexpr uint32_t grainSeed = 0x5EED2026u;
constexpr float panelCorner = 18.0f;
constexpr float wellCorner = 10.0f;

using mirel::nolt::withAlphaByte;

// The BUS well spans y 50 to 186 and surrounds the knob row that resized() puts at 64 to 182.
// paint() and paintOverChildren() both take it from here, so the glass base and its dome line up.
juce::Rectangle<float> busWell(int width)
{
    return {10.0f, 50.0f, static_cast<float>(width - 20), 136.0f};
}

// Spans y 198 to 356: the big knobs start at 212, the ceiling button ends at 349, and the next
// rail lies at 363.5.
juce::Rectangle<float> loudWell(int width)
{
    return {10.0f, 198.0f, static_cast<float>(width - 20), 158.0f};
}

/** A gradient across a thin bar: transparent at both ends, colour in the middle. */
void fillFadedBar(juce::Graphics& g, juce::Rectangle<float> bar, juce::Colour colour, bool vertical)
{
    // The cast picks the 8-bit overload of withAlpha; a plain 0 would convert equally well to the
    // float overload and be ambiguous.
    const auto clear = colour.withAlpha(static_cast<juce::uint8>(0));
    juce::ColourGradient gradient =
        vertical ? juce::ColourGradient(clear, 0.0f, bar.getY(), clear, 0.0f, bar.getBottom(), false)
                 : juce::ColourGradient(clear, bar.getX(), 0.0f, clear, bar.getRight(), 0.0f, false);
    // Both ends are clear, so this stop makes the peak: for a colour of alpha 230, a point a
    // quarter of the way along has about 115.
    gradient.addColour(0.5, colour);
    g.setGradientFill(gradient);
    g.fillRect(bar);
}

// Kerning is a fraction of the font height, so the width of a text grows in proportion to the
// height. chainFontHeight() relies on that when it scales by a ratio.
juce::Font chainFont(float height)
{
    return mirel::style::lightFont(13.0f).withExtraKerningFactor(0.06f).withHeight(height);
}

struct KnobDefinition
{
    MainControls::Knob knob;
    const char* id;
    const char* name;
    const char* tooltip;
};

// Captions and parameter constants do not always match: GLUE drives punch, DENSE compression, WIDE
// space and WARMTH smile. The constructor finds the control by the knob value, so the order of
// these rows does not decide where a knob sits.
const KnobDefinition knobDefinitions[] = {
    {MainControls::glue, mirel::params::punch, "GLUE",
     "Bus glue that holds the mix together, with an auto release that never pumps. Also sets the attack of "
     "the "
     "parallel density and the depth of the bass clipping. 0% turns the glue off; 50% is the tuned default. "
     "More "
     "glue lowers the level going into LOUD: compare at equal loudness."},
    {MainControls::dense, mirel::params::compression, "DENSE",
     "Upward density: a true parallel compressor lifts quiet detail and tails, never the peaks. 0% is "
     "neutral; "
     "100% lifts quiet passages by up to 6 dB."},
    {MainControls::focus, mirel::params::focus, "FOCUS",
     "The bass holds up everywhere: progressive mono below 120 Hz for clubs and mono speakers, and the "
     "missing "
     "bass harmonics for laptops and small speakers (only what the bass lacks). 0% leaves the bass "
     "untouched."},
    {MainControls::clarity, mirel::params::clarity, "CLARITY",
     "Presence and air for a clear master, plus three safety nets that only act on faults: low-mid build-up, "
     "harshness and sibilance. 0% is neutral; 50% is the tuned default."},
    {MainControls::wide, mirel::params::space, "WIDE",
     "Opens existing stereo detail through the side channel only; the mono sum is untouched. 0% is neutral."},
    {MainControls::warmth, mirel::params::smile, "WARMTH",
     "Warmth as studios mean it: weight and body in the low end, softer highs. 0% is neutral."},
    {MainControls::loud, mirel::params::loudness, "LOUD",
     "Drive into the LOUD section: split clipping at 120 Hz, a shallow final clip, then the true-peak "
     "limiter. "
     "Bypassed in PRE-MASTER."},
    {MainControls::ceiling, mirel::params::ceiling, "CEILING",
     "Output ceiling. TRUE PEAK holds inter-sample peaks; SAMPLE PEAK holds samples only."},
};
} // namespace

// Measured by chainFontHeight() and drawn by paint(), so a longer chain lowers its own font
// height.
const char* const MainControls::chainText =
    "GLUE > DENSITY > WARMTH > CLARITY > WIDE > FOCUS  |  CLIP 120 Hz > FINAL CLIP > LIMIT";

MainControls::MainControls(MirelAudioProcessor& p, MeterHub& hub) : processor(p), monitoringPage(hub)
{
    // This loop has to come before the attachments, because addControl() stores the parameterId
    // that the next loop reads.
    for (const auto& knob : knobDefinitions)
        addControl(getControl(knob.knob), knob.id, knob.name, mirel::params::specOf(knob.id).defaultValue,
                   knob.tooltip);

    // The attachment gives the slider its parameter's range and current value, which is why
    // addControl() sets neither.
    for (auto& control : controls)
        control.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            processor.parameters, control.parameterId, control.slider);

    // The captions passed here belong to the off state; timerCallback() swaps in PRE-MASTER or
    // SAMPLE PEAK while the toggle is on.
    addButton(
        outputModeButton, "CLIENT", palette::highRed,
        "CLIENT: the full chain, loud master. PRE-MASTER: LOUD bypassed for delivery to mastering (the BUS "
        "stays active, latency unchanged).");
    addButton(
        ceilingModeButton, "TRUE PEAK", palette::midGreen,
        "TRUE PEAK: inter-sample peaks stay under the ceiling. SAMPLE PEAK: only samples are held (overs "
        "above 0 dBTP are counted in the output panel).");
    addButton(
        deltaButton, "DELTA", juce::Colour(0xffffb366u),
        "Listen to what the LOUD section removes (clipping and limiting). Never saved with the session.");
    addButton(
        matchButton, "MATCH LEVEL", palette::lowBlue,
        "Matches the output loudness to the input for an easier comparison. Click again to restore the full "
        "master level.");

    // These two toggles are bound to parameters. DELTA and MATCH LEVEL have no attachment: their
    // click handlers carry a change to the processor, and the timer brings its state back.
    outputModeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processor.parameters, mirel::params::outputMode, outputModeButton);
    ceilingModeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processor.parameters, mirel::params::ceilingMode, ceilingModeButton);

    deltaButton.onClick = [this] { processor.deltaListen.store(deltaButton.getToggleState()); };
    // Takes up a DELTA that is already on when the panel is built, without running the handler.
    // MATCH LEVEL gets its first state from the timerCallback() call below.
    deltaButton.setToggleState(processor.deltaListen.load(), juce::dontSendNotification);
    matchButton.onClick = [this] { processor.postMatchSwitch(matchButton.getToggleState()); };

    addAndMakeVisible(statusLine);
    statusLine.setJustificationType(juce::Justification::centred);
    statusLine.setColour(juce::Label::textColourId, palette::textLabel.brighter(0.2f));
    statusLine.setFont(mirel::style::lightFont(13.0f).withExtraKerningFactor(0.06f).withHeight(10.5f));

    addAndMakeVisible(viewSwitch);
    viewSwitch.setTooltip(
        "CONTROLS: the settings. MONITORING: every measurement, including the clipping stages of "
        "LOUD.");
    viewSwitch.onChange = [this](bool monitoring) { setMonitoringView(monitoring); };

    // Added without being shown; setMonitoringView() below decides whether it appears.
    addChildComponent(monitoringPage);

    setMonitoringView(processor.monitoringViewShown.load());
    // Fills the values, captions and status at once instead of leaving them unset until the first
    // tick.
    timerCallback();
    startTimer(timerIntervalMs);
}

MainControls::~MainControls()
{
    // timerCallback() touches the child components, so the timer ends before they are destroyed.
    stopTimer();
}

void MainControls::addControl(Control& control, const juce::String& parameterId, const juce::String& name,
                              double defaultValue, const juce::String& tooltip)
{
    control.parameterId = parameterId;
    addAndMakeVisible(control.slider);
    addAndMakeVisible(control.name);
    addAndMakeVisible(control.value);

    auto& slider = control.slider;
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // The slider has no text box of its own: the separate value label shows the number, written by
    // timerCallback().
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    slider.setName(parameterId); // the look-and-feel picks the knob colour by it
    slider.setTitle(name);
    slider.setDescription(tooltip);
    slider.setDoubleClickReturnValue(true, defaultValue); // alt-click resets too
    slider.setTooltip(tooltip + " Double-click to reset.");

    control.name.setText(name, juce::dontSendNotification);
    control.name.setJustificationType(juce::Justification::centred);
    control.name.setColour(juce::Label::textColourId, palette::textHeader);
    control.name.setFont(
        mirel::style::lightFont(13.0f).withExtraKerningFactor(0.06f).withHeight(11.0f).boldened());

    control.value.setJustificationType(juce::Justification::centred);
    control.value.setColour(juce::Label::textColourId, palette::textLabel.brighter(0.3f));
    control.value.setFont(mirel::style::monoFont(13.0f, juce::Font::bold).withHeight(11.5f));
}

void MainControls::addButton(juce::TextButton& button, const juce::String& caption, juce::Colour onColour,
                             const juce::String& tooltip)
{
    addAndMakeVisible(button);
    button.setButtonText(caption);
    button.setTooltip(tooltip);
    // A click flips the toggle state before onClick runs, so the handlers read the new state.
    button.setClickingTogglesState(true);
    button.setColour(juce::TextButton::textColourOnId, onColour);
    button.setColour(juce::TextButton::textColourOffId, palette::textLabel);
}

float MainControls::rawValue(const juce::String& parameterId) const
{
    const auto* raw = processor.parameters.getRawParameterValue(parameterId);
    // The raw value is in the parameter's own units, not scaled to 0 to 1. An unknown id gives a
    // null pointer, which reads as 0 here.
    return raw != nullptr ? raw->load() : 0.0f;
}

juce::String MainControls::dbText(const juce::String& parameterId, int decimals) const
{
    return mirel::paneltext::signedDb(rawValue(parameterId), decimals);
}

void MainControls::timerCallback()
{
    // The index is compared with the Knob values, so loud and ceiling must equal the positions of
    // their entries in controls. Those two read in dB, with one and two decimals; the other knobs
    // read in percent.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        auto& control = controls[i];
        juce::String text;
        if (i == loud)
            text = dbText(mirel::params::loudness, 1);
        else if (i == ceiling)
            text = dbText(mirel::params::ceiling, 2);
        else
            text = mirel::paneltext::percent(rawValue(control.parameterId));
        // A label ignores a text equal to its present one, so a value at rest causes no repaint.
        control.value.setText(text, juce::dontSendNotification);
    }

    // Derived from the toggle state rather than from a click, so the caption also follows a
    // parameter change that arrives through the attachment.
    const juce::String outputCaption = outputModeButton.getToggleState() ? "PRE-MASTER" : "CLIENT";
    if (outputModeButton.getButtonText() != outputCaption)
        outputModeButton.setButtonText(outputCaption);
    const juce::String ceilingCaption = ceilingModeButton.getToggleState() ? "SAMPLE PEAK" : "TRUE PEAK";
    if (ceilingModeButton.getButtonText() != ceilingCaption)
        ceilingModeButton.setButtonText(ceilingCaption);

    // PRE-MASTER bypasses LOUD: the knob dims but stays usable.
    auto& loudSlider = getControl(loud).slider;
    const float loudAlpha = outputModeButton.getToggleState() ? loudDimmedAlpha : 1.0f;
    // Worked through: 0.45 is kept as 115/255 = 0.45098, off by 0.00098, while the tolerance is
    // 0.00196. A dimmed knob therefore counts as settled, where an exact comparison would set the
    // alpha again on each tick.
    if (std::abs(loudSlider.getAlpha() - loudAlpha) > 0.5f / 255.0f) // the component keeps alpha as a byte
        loudSlider.setAlpha(loudAlpha);

    const bool delta = processor.deltaListen.load();
    // The processor's flag wins over the button. Without a notification the correction does not
    // run onClick and store the flag again.
    if (deltaButton.getToggleState() != delta)
        deltaButton.setToggleState(delta, juce::dontSendNotification);

    mirel::paneltext::Status status;
    status.deltaListen = delta;
    const auto& match = processor.getLoudnessMatch();
    status.matchState = match.getState();
    status.matchActive = match.isOn();
    status.matchTrimDb = match.getTrimDb();
    // The two loudness values come from separate loads, so they need not stem from the same
    // moment.
    status.inputLufs = processor.published.inputShortTermLufs.load();
    status.outputLufs = processor.published.outputShortTermLufs.load();
    statusLine.setText(mirel::paneltext::statusLine(status), juce::dontSendNotification);

    // The audio thread switches MATCH off by itself when it cannot follow.
    if (matchButton.getToggleState() != status.matchActive)
        matchButton.setToggleState(status.matchActive, juce::dontSendNotification);
}

// The switch and the constructor both come through here, so the member, the stored flag, the
// switch and the visibilities change together. The output mode, DELTA and MATCH LEVEL buttons and
// the status line stay visible in either view.
void MainControls::setMonitoringView(bool monitoring)
{
    monitoringShown = monitoring;
    // Kept in the processor because it outlives this panel; the constructor reads it back.
    processor.monitoringViewShown.store(monitoring);
    viewSwitch.setState(monitoring);

    for (auto& control : controls)
    {
        control.slider.setVisible(!monitoring);
        control.name.setVisible(!monitoring);
        control.value.setVisible(!monitoring);
    }
    ceilingModeButton.setVisible(!monitoring);
    monitoringPage.setVisible(monitoring);
    // The wells and domes are painted by this component and depend on monitoringShown, so it needs
    // a repaint of its own.
    repaint();
}

void MainControls::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int innerWidth = std::max(W - 20, 0);

    viewSwitch.setBounds(W - 196, 11, 176, 22);
    monitoringPage.setBounds(10, 50, innerWidth, 310);

    juce::Rectangle<int> area(10, 0, innerWidth, H);
    area.removeFromTop(64);

    // BUS knobs: six columns under their names, values below.
    auto row = area.removeFromTop(std::min(area.getHeight(), 118));
    row.setX(15);
    row.setWidth(std::max(innerWidth - 10, 0));
    const int columnWidth = (innerWidth - 10) / 6;
    // Entries 0 to 5 of controls fill this row, while loud and ceiling are placed by name further
    // down. The order of the Knob values thus decides the columns.
    for (int i = 0; i < 6; ++i)
    {
        auto& control = controls[static_cast<size_t>(i)];
        auto column = row.removeFromLeft(std::min(columnWidth, row.getWidth()));
        control.name.setBounds(column.removeFromTop(std::min(18, column.getHeight())));
        control.value.setBounds(column.removeFromBottom(std::min(18, column.getHeight())));
        // The largest square that fits, up to 54. With a 400 wide panel a column is 370 / 6 = 61
        // wide and has 118 - 36 = 82 left between the labels, so the knob gets 54.
        const int side = std::max(std::min({column.getWidth(), column.getHeight() - 4, 54}), 0);
        control.slider.setBounds(column.getX() + (column.getWidth() - side) / 2,
                                 column.getY() + (column.getHeight() - side) / 2, side, side);
    }

    area.removeFromTop(std::min(30, area.getHeight()));
    auto block = area.removeFromTop(std::min(area.getHeight(), 148));
    const auto leftHalf = block.withWidth(innerWidth / 2);
    const auto rightHalf = block.withTrimmedLeft(innerWidth / 2);

    // A big knob in a width x height box centred in its half: the name along the top,
    // the value along the bottom, the knob centred across at knobTop. Returns the box's top.
    auto placeBigKnob =
        [&](Knob knob, juce::Rectangle<int> half, int width, int height, int knobTop, int knobSize)
    {
        const int x = half.getX() + (half.getWidth() - width) / 2;
        // With enough height the offset is 0 and the box starts at the block's top. In a block of
        // 100 a box of 132 moves up by 16, so it overhangs evenly above and below.
        const int y = block.getY() + (std::min(block.getHeight(), height) - height) / 2;
        auto& control = getControl(knob);
        control.name.setBounds(x, y, width, 18);
        control.value.setBounds(x, y + height - 18, width, 18);
        control.slider.setBounds(x + (width - knobSize) / 2, y + knobTop, knobSize, knobSize);
        return y;
    };
    placeBigKnob(loud, leftHalf, 130, 132, 20, 92);
    const int cy = placeBigKnob(ceiling, rightHalf, 110, 112, 23, 66);

    // Below the 112 high ceiling box, 36 of the block's 148 remain, limited to 26. The button of
    // 24 then starts 1 below the box, at y 325.
    const int stripHeight = std::min(block.getHeight() - 112, 26);
    ceilingModeButton.setBounds(rightHalf.getX() + (rightHalf.getWidth() - 120) / 2,
                                cy + 112 + (stripHeight - 24) / 2, 120, 24);

    area.removeFromTop(std::min(10, area.getHeight()));
    auto buttons = area.removeFromTop(std::min(30, area.getHeight()));
    // Three buttons and two gaps of 10 share the inner width: 380 gives 120 each.
    const int buttonWidth = (innerWidth - 20) / 3;
    for (auto* button : {&outputModeButton, &deltaButton, &matchButton})
    {
        button->setBounds(buttons.removeFromLeft(std::min(buttonWidth, buttons.getWidth())));
        buttons.removeFromLeft(std::min(10, buttons.getWidth()));
    }

    area.removeFromTop(std::min(6, area.getHeight()));
    statusLine.setBounds(area.removeFromTop(std::min(22, area.getHeight())).withX(10).withWidth(innerWidth));
}

float MainControls::chainFontHeight(int panelWidth)
{
    constexpr float height = 10.5f;
    const float width = chainFont(height).getStringWidthFloat(chainText);
    const float available = static_cast<float>(panelWidth - 24);
    // Width is proportional to height, so one ratio is enough: a text 420 wide at 10.5 in a panel
    // of 360 has 336 available and gets 10.5 * 336 / 420 = 8.4. A panel narrower than its 24
    // margin gives height 0.
    return width > available && width > 0.0f ? height * std::max(available, 0.0f) / width : height;
}

void MainControls::paint(juce::Graphics& g)
{
    background.draw(g, getLocalBounds(), paintBackground, applyGrain);
    paintTitle(g);

    const int W = getWidth();
    const int H = getHeight();
    if (!monitoringShown)
    {
        const std::pair<juce::Rectangle<float>, juce::Colour> wells[] = {{busWell(W), palette::lowBlue},
                                                                         {loudWell(W), palette::highRed}};
        const char* titles[] = {"BUS", "LOUD"};
        for (size_t i = 0; i < 2; ++i)
        {
            // The base lies under the knobs and labels; its counterpart, the dome, goes over them
            // in paintOverChildren().
            mirel::nolt::glassBase(g, wells[i].first, wellCorner, mirel::nolt::colours::glassTint, 0.9f,
                                   wells[i].second);
            mirel::style::drawWellTitle(g, wells[i].first, titles[i], {}, wells[i].second);
        }
    }

    // The chain line shrinks rather than being cut when the panel is narrow.
    const int rows = std::min(H, 24);
    g.setColour(withAlphaByte(palette::textLabel, 0xcc));
    g.setFont(chainFont(chainFontHeight(W)));
    g.drawText(chainText, juce::Rectangle<int>(0, H - rows, W, rows), juce::Justification::centred, true);
}

// Runs after the children have been painted, which puts the glass over the knobs. The monitoring
// view has no wells, hence no domes.
void MainControls::paintOverChildren(juce::Graphics& g)
{
    if (monitoringShown)
        return;
    mirel::nolt::glassDome(g, busWell(getWidth()), wellCorner, palette::lowBlue);
    mirel::nolt::glassDome(g, loudWell(getWidth()), wellCorner, palette::highRed);
}

void MainControls::paintTitle(juce::Graphics& g) const
{
    const auto mirelFont =
        mirel::style::sansFont(16.0f, juce::Font::bold).withExtraKerningFactor(0.12f).withHeight(20.0f);
    const auto noltFont = mirel::style::lightFont(16.0f).withExtraKerningFactor(0.25f);
    const float wA = mirelFont.getStringWidthFloat("MIREL");
    const float wB = noltFont.getStringWidthFloat("NOLT");

    g.setColour(palette::textHeader);
    g.setFont(mirelFont);
    g.drawText("MIREL", juce::Rectangle<float>(20.0f, 0.0f, 140.0f, 44.0f), juce::Justification::centredLeft,
               false);
    g.setColour(mirel::nolt::colours::star);
    g.setFont(noltFont);
    // The second word starts 8 after the measured end of the first, which begins at 20, so a
    // change of font moves it along.
    g.drawText("NOLT", juce::Rectangle<float>(28.0f + wA, 0.5f, 120.0f, 44.0f),
               juce::Justification::centredLeft, false);

    // A small star after the name.
    const float sx = wA + 29.0f + wB;
    const auto star = mirel::nolt::colours::star;
    // The glow, both bars and the white core share the centre (sx, 13), with sx 1 past the end of
    // the second word. The glow reaches zero alpha at radius 11.2, the edge of its ellipse, so no
    // rim shows.
    g.setGradientFill(juce::ColourGradient(withAlphaByte(star, 0x59), sx, 13.0f, withAlphaByte(star, 0),
                                           sx + 11.2f, 13.0f, true));
    g.fillEllipse(sx - 11.2f, 1.8f, 22.4f, 22.4f);
    fillFadedBar(g, {sx - 7.0f, 12.5f, 14.0f, 1.0f}, withAlphaByte(star, 0xe6), false);
    fillFadedBar(g, {sx - 0.5f, 7.75f, 1.0f, 10.5f}, withAlphaByte(star, 0xe6), true);
    g.setColour(juce::Colours::white);
    g.fillEllipse(sx - 1.3f, 11.7f, 2.6f, 2.6f);
}

void MainControls::paintBackground(juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto centre = area.getCentre();
    const auto white = juce::Colours::white;
    const auto black = juce::Colours::black;

    {
        // The rounded clip lasts until this block closes; the border and top highlight below are
        // drawn without it.
        juce::Graphics::ScopedSaveState state(g);
        juce::Path shape;
        shape.addRoundedRectangle(area, panelCorner);
        g.reduceClipRegion(shape);

        juce::ColourGradient body(juce::Colour(0xff1a1d2cu), 0.0f, y, juce::Colour(0xff0a0b13u), 0.0f, y + h,
                                  false);
        body.addColour(0.55, juce::Colour(0xff11131eu));
        g.setGradientFill(body);
        g.fillRect(area);

        const auto violet = mirel::nolt::colours::violet;
        const auto aqua = mirel::nolt::colours::aqua;
        // Two tints run in from opposite corners. Each gradient keeps its end colour beyond its
        // end points, so past the clear end the fill over the whole area adds nothing.
        g.setGradientFill(juce::ColourGradient(withAlphaByte(violet, 0x1a), x, y, withAlphaByte(violet, 0),
                                               centre.x - 0.05f * w, centre.y - 0.05f * h, false));
        g.fillRect(area);
        g.setGradientFill(juce::ColourGradient(withAlphaByte(aqua, 0), centre.x, centre.y,
                                               withAlphaByte(aqua, 0x14), x + w, y + h, false));
        g.fillRect(area);

        // Sheen over the top of the panel.
        g.setGradientFill(juce::ColourGradient(withAlphaByte(white, 0x13), 0.0f, y, withAlphaByte(white, 0),
                                               0.0f, y + 0.24f * h, false));
        // The ellipse starts 0.6 h above the panel and is 0.84 h high, so its lowest point is at
        // 0.24 h, just where the gradient reaches zero. The clip cuts off what lies outside the
        // panel.
        g.fillEllipse(centre.x - 0.95f * w, y - 0.6f * h, 1.9f * w, 0.84f * h);

        // Engraved rails under the title, above the buttons and above the chain line,
        // each held by two screws.
        for (const float rail : {44.5f, 363.5f, 432.5f})
        {
            // The half pixel puts both lines on whole rows: for the rail at 44.5 the dark one
            // covers 44 to 45 and the light one 45 to 46, which reads as a groove.
            const float ry = y + rail;
            g.setColour(withAlphaByte(black, 0xa6));
            g.fillRect(juce::Rectangle<float>(x + 14.0f, ry - 0.5f, w - 28.0f, 1.0f));
            g.setColour(withAlphaByte(white, 0x0f));
            g.fillRect(juce::Rectangle<float>(x + 14.0f, ry + 0.5f, w - 28.0f, 1.0f));

            for (const float sx : {x + 9.0f, x + w - 9.0f})
            {
                g.setColour(withAlphaByte(black, 0x99));
                g.fillEllipse(sx - 1.6f, ry - 1.1f, 3.2f, 3.2f);
                juce::Path lowerHalf;
                // Angles run clockwise from the top, so this goes from the right through the
                // bottom to the left. The centre is 0.6 below that of the dark disc, which leaves
                // a light lower edge.
                lowerHalf.addCentredArc(sx, ry + 1.1f, 1.6f, 1.6f, 0.0f, juce::MathConstants<float>::halfPi,
                                        juce::MathConstants<float>::halfPi * 3.0f, true);
                g.setColour(withAlphaByte(white, 0x14));
                g.strokePath(lowerHalf, juce::PathStrokeType(0.8f));
            }
        }
    }

    g.setColour(withAlphaByte(white, 0x1a));
    // The stroke is centred on its path, so the inset of half a pixel keeps the 1 pixel line
    // inside the area.
    g.drawRoundedRectangle(area.reduced(0.5f), panelCorner, 1.0f);
    // The inset of 18 equals panelCorner, so the highlight stays on the straight part of the top
    // edge.
    fillFadedBar(g, {x + 18.0f, y + 1.0f, w - 36.0f, 1.0f}, withAlphaByte(white, 0x38), false);
}

void MainControls::applyGrain(juce::Image& image)
{
    mirel::nolt::applyGrain(image, grainSeed,
                            [](float u1, float u2)
                            {
                                float lift = 0.0f, darken = 0.0f;
                                // u1 picks the case and u2 the strength. For u2 from 0 to 1 a
                                // sparkle lifts by 0.0945 to 0.27, the common grain by up to 0.02.
                                if (u1 < 0.0045f)
                                    lift = 0.27f * (0.35f + 0.65f * u2); // rare sparkles
                                else if (u1 < 0.5f)
                                    lift = 0.02f * u2;
                                else
                                    darken = 0.035f * u2;
                                // One of the two amounts is zero in each case: a lifted step has
                                // the factor 1, a darkened one has no lift and a factor down to
                                // 0.965.
                                return mirel::nolt::GrainStep{lift, 1.0f - darken};
                            });
}
