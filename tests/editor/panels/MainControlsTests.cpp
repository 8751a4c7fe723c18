/*
 * Drives the main controls panel as a user, a host and the audio thread would, and checks what it
 * shows. Knob moves and clicks reach the processor at once; value texts, captions, dimming and the
 * status line follow when timerCallback runs, so the tests call it, or let the panel's own timer
 * run, before reading them. The page and the DELTA state live in the processor, which lets a
 * second panel pick them up. The meter hub is passed to the panel but is not ticked here.
 */
#include "PanelTestSupport.h"

#include "editor/MainControls.h"
#include "editor/MeterHub.h"
#include "editor/MirelLookAndFeel.h"
#include "editor/MirelStyle.h"
#include "editor/PanelText.h"
#include "plugin/MirelAudioProcessor.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <cmath>

namespace
{
using panelstest::click;
using panelstest::mouseAt;
namespace palette = mirel::style::palette;

// The members are built in this order and destroyed in reverse, so the panel goes before the hub
// and the processor it was given. The size is the one the editor gives the panel.
class MainControlsTest : public GuiTest
{
protected:
    MainControlsTest() { controls.setSize(424, 460); }

    // The value in the parameter's own unit, such as -1.5 for a ceiling in dB. The id must exist:
    // the lookup gives null for an unknown one.
    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }

    juce::Slider& knob(MainControls::Knob k) { return controls.getControl(k).slider; }

    MirelAudioProcessor processor;
    MeterHub hub{processor};
    MainControls controls{processor, hub};
};

TEST_F(MainControlsTest, FreshInstanceShowsTheDefaults)
{
    // The three arrays follow the order of MainControls::Knob and need numKnobs entries each. The
    // labels are not the parameter ids: GLUE drives punch, WIDE drives space and WARMTH drives
    // smile, so a label can't be used for a lookup.
    const char* expected[] = {"50%", "50%", "50%", "50%", "30%", "0%", "+0.0 dB", "-0.30 dB"};
    const char* names[] = {"GLUE", "DENSE", "FOCUS", "CLARITY", "WIDE", "WARMTH", "LOUD", "CEILING"};
    const char* ids[] = {"punch", "compression", "focus", "clarity", "space", "smile", "loudness", "ceiling"};
    for (int i = 0; i < MainControls::numKnobs; ++i)
    {
        auto& control = controls.getControl(static_cast<MainControls::Knob>(i));
        EXPECT_EQ(control.value.getText(), expected[i]) << names[i];
        EXPECT_EQ(control.name.getText(), names[i]);
        EXPECT_EQ(control.parameterId, ids[i]);
        EXPECT_EQ(control.slider.getName(), ids[i]); // the knob colour is chosen by it
        EXPECT_EQ(control.slider.getTitle(), names[i]);
        EXPECT_TRUE(control.slider.getTooltip().endsWith(". Double-click to reset.")) << names[i];
        // The tooltip is the description plus this hint; the check above also requires the
        // description to end in a full stop.
        EXPECT_EQ(control.slider.getTooltip(), control.slider.getDescription() + " Double-click to reset.");
        EXPECT_EQ(control.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(control.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    }
    EXPECT_EQ(MirelLookAndFeel::knobColour(knob(MainControls::glue)), juce::Colour(0xffffb366u));
    EXPECT_EQ(MirelLookAndFeel::knobColour(knob(MainControls::wide)), palette::lowBlue);
    EXPECT_EQ(MirelLookAndFeel::knobColour(knob(MainControls::loud)), palette::highRed);
    EXPECT_EQ(MirelLookAndFeel::knobColour(knob(MainControls::ceiling)), palette::midGreen);

    EXPECT_EQ(controls.getOutputModeButton().getButtonText(), "CLIENT");
    EXPECT_EQ(controls.getCeilingModeButton().getButtonText(), "TRUE PEAK");
    EXPECT_EQ(controls.getDeltaButton().getButtonText(), "DELTA");
    EXPECT_EQ(controls.getMatchButton().getButtonText(), "MATCH LEVEL");
    // No audio has run, so both loudness readings stand at -Inf.
    EXPECT_EQ(controls.getStatusLine().getText(), "IN -Inf  /  OUT -Inf LUFS");
    EXPECT_EQ(
        controls.getViewSwitch().getTooltip(),
        "CONTROLS: the settings. MONITORING: every measurement, including the clipping stages of LOUD.");
    EXPECT_TRUE(controls.getDeltaButton().getTooltip().startsWith("Listen to what the LOUD section removes"));

    const struct
    {
        juce::TextButton* button;
        juce::Colour on;
    } buttons[] = {{&controls.getOutputModeButton(), palette::highRed},
                   {&controls.getCeilingModeButton(), palette::midGreen},
                   {&controls.getDeltaButton(), juce::Colour(0xffffb366u)},
                   {&controls.getMatchButton(), palette::lowBlue}};
    for (const auto& b : buttons)
    {
        EXPECT_TRUE(b.button->getClickingTogglesState()) << b.button->getButtonText();
        EXPECT_EQ(b.button->findColour(juce::TextButton::textColourOnId), b.on);
        EXPECT_EQ(b.button->findColour(juce::TextButton::textColourOffId), palette::textLabel);
    }
}

TEST_F(MainControlsTest, LayoutAtTheDefaultSize)
{
    // The six small knobs stand 65 pixels apart, and each text is 65 wide, so neighbours touch
    // without overlapping. A knob of 54 in a column of 65 leaves 11, of which 5 go to the left.
    const int columns[] = {15, 80, 145, 210, 275, 340};
    for (int i = 0; i < 6; ++i)
    {
        auto& control = controls.getControl(static_cast<MainControls::Knob>(i));
        EXPECT_EQ(control.name.getBounds(), juce::Rectangle<int>(columns[i], 64, 65, 18)) << i;
        EXPECT_EQ(control.value.getBounds(), juce::Rectangle<int>(columns[i], 164, 65, 18)) << i;
        EXPECT_EQ(control.slider.getBounds(), juce::Rectangle<int>(columns[i] + 5, 96, 54, 54)) << i;
    }
    // LOUD is centred on x = 111 (46 + 130 / 2 and 65 + 92 / 2); CEILING and its mode button are
    // centred on x = 313.
    auto& loud = controls.getControl(MainControls::loud);
    EXPECT_EQ(loud.name.getBounds(), juce::Rectangle<int>(46, 212, 130, 18));
    EXPECT_EQ(loud.value.getBounds(), juce::Rectangle<int>(46, 326, 130, 18));
    EXPECT_EQ(loud.slider.getBounds(), juce::Rectangle<int>(65, 232, 92, 92));
    auto& ceiling = controls.getControl(MainControls::ceiling);
    EXPECT_EQ(ceiling.name.getBounds(), juce::Rectangle<int>(258, 212, 110, 18));
    EXPECT_EQ(ceiling.value.getBounds(), juce::Rectangle<int>(258, 306, 110, 18));
    EXPECT_EQ(ceiling.slider.getBounds(), juce::Rectangle<int>(280, 235, 66, 66));
    EXPECT_EQ(controls.getCeilingModeButton().getBounds(), juce::Rectangle<int>(253, 325, 120, 24));
    EXPECT_EQ(controls.getOutputModeButton().getBounds(), juce::Rectangle<int>(10, 370, 128, 30));
    EXPECT_EQ(controls.getDeltaButton().getBounds(), juce::Rectangle<int>(148, 370, 128, 30));
    EXPECT_EQ(controls.getMatchButton().getBounds(), juce::Rectangle<int>(286, 370, 128, 30));
    EXPECT_EQ(controls.getStatusLine().getBounds(), juce::Rectangle<int>(10, 406, 404, 22));
    EXPECT_EQ(controls.getViewSwitch().getBounds(), juce::Rectangle<int>(228, 11, 176, 22));
    // The monitoring page ends at y = 360, above the buttons at 370, which stay in view on both
    // pages. It covers the knob area, so the two must not be visible together.
    EXPECT_EQ(controls.getMonitoringPage().getBounds(), juce::Rectangle<int>(10, 50, 404, 310));
}

TEST_F(MainControlsTest, SmallSizesNeverGiveNegativeSizes)
{
    // Smaller than the fixed margins: with 10 pixels on each side, a width of 15 would leave -5.
    for (const auto& size : {juce::Point<int>(0, 0), juce::Point<int>(15, 30), juce::Point<int>(120, 200)})
    {
        controls.setSize(size.x, size.y);
        for (auto* child : controls.getChildren())
        {
            EXPECT_GE(child->getWidth(), 0) << size.x << " x " << size.y;
            EXPECT_GE(child->getHeight(), 0) << size.x << " x " << size.y;
        }
    }
}

TEST_F(MainControlsTest, DoubleClickReturnsAKnobToItsDefault)
{
    const struct
    {
        MainControls::Knob knob;
        const char* id;
        double moved, expectedDefault;
        const char* text;
    } cases[] = {
        {MainControls::wide, "space", 70.0, 30.0, "30%"},
        {MainControls::ceiling, "ceiling", -1.5, -0.3, "-0.30 dB"},
        {MainControls::loud, "loudness", 6.0, 0.0, "+0.0 dB"},
    };
    for (const auto& c : cases)
    {
        // A synchronous notification writes the parameter before setValue returns, so the next
        // line can read it.
        knob(c.knob).setValue(c.moved, juce::sendNotificationSync);
        EXPECT_NEAR(raw(c.id), c.moved, 1e-4) << c.id;
        knob(c.knob).mouseDoubleClick(mouseAt(knob(c.knob), {10.0f, 10.0f}, 2));
        EXPECT_NEAR(raw(c.id), c.expectedDefault, 1e-4) << c.id;
        controls.timerCallback();
        EXPECT_EQ(controls.getControl(c.knob).value.getText(), c.text);
    }
}

TEST_F(MainControlsTest, ValueTextsFollowTheParameters)
{
    knob(MainControls::glue).setValue(12.3, juce::sendNotificationSync);
    knob(MainControls::loud).setValue(2.5, juce::sendNotificationSync);
    knob(MainControls::ceiling).setValue(-1.0, juce::sendNotificationSync);
    controls.timerCallback();
    EXPECT_EQ(controls.getControl(MainControls::glue).value.getText(), "12%");
    EXPECT_EQ(controls.getControl(MainControls::loud).value.getText(), "+2.5 dB");
    EXPECT_EQ(controls.getControl(MainControls::ceiling).value.getText(), "-1.00 dB");
    // The second argument is the number of decimals.
    EXPECT_EQ(controls.dbText("loudness", 1), "+2.5 dB");
    EXPECT_EQ(controls.dbText("ceiling", 2), "-1.00 dB");
}

TEST_F(MainControlsTest, MatchClickSwitchesMatchAndTheStatusLineFollowsTheAudioThread)
{
    using State = LoudnessMatch::State;
    const auto& matchState = processor.getLoudnessMatch();
    auto& match = controls.getMatchButton();
    click(match);
    EXPECT_TRUE(match.getToggleState());
    EXPECT_TRUE(matchState.isOn());
    // Switching on takes effect without audio, but there is nothing to measure yet, so the state
    // is waiting.
    EXPECT_EQ(matchState.getState(), State::waiting);
    controls.timerCallback();
    EXPECT_EQ(controls.getStatusLine().getText(), "Waiting for audio...");

    // The audio thread picks the programme up (a +6 dB master of a tone): the trim shows
    // in the status line.
    proctest::setParam(processor, "loudness", 6.0f);
    processor.prepareToPlay(48000.0, 480);
    // One second of a tone near 500 Hz (0.0654 x 48000 / 2 pi) at an amplitude of 0.05, quiet
    // enough that the 6 dB gain to about 0.1 stays far below the ceiling.
    proctest::render(processor, 48000, 480, [](int, int i) { return 0.05f * std::sin(0.0654f * (float)i); });
    ASSERT_EQ(matchState.getState(), State::tracking);
    // Negative, since the match turns the louder master down. Below -0.05 the trim doesn't round
    // to zero at the one decimal shown in the status line.
    ASSERT_LT(matchState.getTrimDb(), -0.05f);
    controls.timerCallback();
    // Built from the published levels, so the check does not depend on what the meters measured.
    const auto levels = "IN " + mirel::paneltext::loudness(processor.published.inputShortTermLufs.load()) +
                        "  /  OUT " +
                        mirel::paneltext::loudness(processor.published.outputShortTermLufs.load()) + " LUFS";
    EXPECT_EQ(controls.getStatusLine().getText(),
              "MATCH " + mirel::paneltext::signedDb(matchState.getTrimDb(), 1) + " | " + levels);

    click(match);
    EXPECT_FALSE(match.getToggleState());
    EXPECT_FALSE(matchState.isOn());
    EXPECT_EQ(matchState.getState(), State::off);
    controls.timerCallback();
    EXPECT_EQ(controls.getStatusLine().getText(), levels);
}

TEST_F(MainControlsTest, AudioThreadSwitchingMatchOffTurnsTheButtonOffWithoutAClick)
{
    // A host restores a state saved with MATCH off while MATCH is on here: the audio
    // thread takes it at the next block, and the button follows without posting anything.
    juce::MemoryBlock savedOff;
    // Saved before the click below, so it holds MATCH off.
    processor.getStateInformation(savedOff);
    processor.prepareToPlay(48000.0, 256);

    auto& match = controls.getMatchButton();
    click(match);
    int clicks = 0;
    // Set after the click, so it counts from here on. A toggle that the timer sends out as a click
    // would show up in it.
    match.onClick = [&clicks] { ++clicks; };
    processor.setStateInformation(savedOff.getData(), (int)savedOff.getSize());
    EXPECT_TRUE(processor.getLoudnessMatch().isOn()); // not yet taken
    proctest::render(processor, 256, 256, [](int, int) { return 0.0f; });
    ASSERT_FALSE(processor.getLoudnessMatch().isOn());
    controls.timerCallback();

    EXPECT_FALSE(match.getToggleState());
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(processor.getLoudnessMatch().isOn()); // nothing was posted
}

// The status line has an order of precedence: DELTA first, then MATCH, then the plain levels.
// MATCH is switched on here while DELTA hides it, so its waiting text appears once DELTA goes off.
TEST_F(MainControlsTest, DeltaFollowsTheProcessorAndOverridesTheStatus)
{
    auto& delta = controls.getDeltaButton();
    click(delta);
    EXPECT_TRUE(processor.deltaListen.load());
    controls.timerCallback();
    EXPECT_EQ(controls.getStatusLine().getText(), "DELTA: listening to what LOUD removes");

    click(controls.getMatchButton()); // MATCH waiting does not hide DELTA
    controls.timerCallback();
    EXPECT_EQ(controls.getStatusLine().getText(), "DELTA: listening to what LOUD removes");

    processor.deltaListen.store(false); // e.g. another editor switched it off
    controls.timerCallback();
    EXPECT_FALSE(delta.getToggleState());
    EXPECT_EQ(controls.getStatusLine().getText(), "Waiting for audio...");

    processor.deltaListen.store(true);
    // The new panel reads the flag while it is built; no timer tick is needed for the button to be
    // right.
    MainControls reopened(processor, hub);
    EXPECT_TRUE(reopened.getDeltaButton().getToggleState());
}

TEST_F(MainControlsTest, PreMasterDimsLoudWithinATimerTick)
{
    auto& outputMode = controls.getOutputModeButton();
    auto& loudKnob = knob(MainControls::loud);
    controls.setVisible(true);

    click(outputMode);
    EXPECT_EQ(raw("outputMode"), 1.0f);
    // The panel's own 50 ms timer does the rest.
    EXPECT_TRUE(runMessagesUntil([&] { return outputMode.getButtonText() == "PRE-MASTER"; }, 1000));
    // 0.45 x 255 = 114.75 is not a whole byte, so the alpha read back may be off by up to one
    // step.
    EXPECT_NEAR(loudKnob.getAlpha(), 0.45f, 1.0f / 255.0f); // kept as a byte
    // Dimming is visual: the knob stays enabled, and its name keeps full strength.
    EXPECT_TRUE(loudKnob.isEnabled());
    EXPECT_FLOAT_EQ(controls.getControl(MainControls::loud).name.getAlpha(), 1.0f);

    click(outputMode);
    EXPECT_EQ(raw("outputMode"), 0.0f);
    EXPECT_TRUE(runMessagesUntil([&] { return outputMode.getButtonText() == "CLIENT"; }, 1000));
    EXPECT_FLOAT_EQ(loudKnob.getAlpha(), 1.0f);
}

TEST_F(MainControlsTest, CeilingModeButtonSwitchesTheParameterAndCaption)
{
    auto& ceilingMode = controls.getCeilingModeButton();
    click(ceilingMode);
    EXPECT_EQ(raw("ceilingMode"), 1.0f);
    controls.timerCallback();
    EXPECT_EQ(ceilingMode.getButtonText(), "SAMPLE PEAK");

    // A host change reaches the button through its attachment.
    processor.parameters.getParameter("ceilingMode")->setValueNotifyingHost(0.0f);
    // The attachment may hand the change on through the message queue, so pending messages run
    // before the button is read.
    deliverPendingMessages();
    controls.timerCallback();
    EXPECT_FALSE(ceilingMode.getToggleState());
    EXPECT_EQ(ceilingMode.getButtonText(), "TRUE PEAK");
}

TEST_F(MainControlsTest, ViewSwitchShowsThePagesAndIgnoresAReleaseOutside)
{
    auto& viewSwitch = controls.getViewSwitch();
    const auto visibleOnControls = [&]
    {
        return knob(MainControls::glue).isVisible() &&
               controls.getControl(MainControls::ceiling).value.isVisible() &&
               controls.getCeilingModeButton().isVisible() && !controls.getMonitoringPage().isVisible();
    };
    EXPECT_TRUE(visibleOnControls());

    // Pressed on the left, dragged off to the right and released outside: nothing.
    for (const auto& outside : {juce::Point<float>(200.0f, 10.0f), juce::Point<float>(120.0f, -3.0f),
                                juce::Point<float>(176.0f, 5.0f), juce::Point<float>(120.0f, 22.0f)})
    {
        // The switch is 176 x 22. These points lie right of it, above it, and exactly on its right
        // and lower edges, which count as outside. Each has x beyond the middle at 88, so without
        // a bounds check each would select MONITORING.
        viewSwitch.mouseUp(mouseAt(viewSwitch, outside));
        EXPECT_FALSE(viewSwitch.getState()) << outside.toString();
        EXPECT_TRUE(visibleOnControls());
        EXPECT_FALSE(processor.monitoringViewShown.load());
    }

    viewSwitch.mouseUp(mouseAt(viewSwitch, {130.0f, 10.0f}));
    EXPECT_TRUE(viewSwitch.getState());
    EXPECT_TRUE(controls.isMonitoringView());
    EXPECT_TRUE(processor.monitoringViewShown.load());
    EXPECT_TRUE(controls.getMonitoringPage().isVisible());
    for (int i = 0; i < MainControls::numKnobs; ++i)
    {
        auto& control = controls.getControl(static_cast<MainControls::Knob>(i));
        EXPECT_FALSE(control.slider.isVisible() || control.name.isVisible() || control.value.isVisible())
            << i;
    }
    EXPECT_FALSE(controls.getCeilingModeButton().isVisible());
    for (auto* stays :
         std::initializer_list<juce::Component*>{&controls.getOutputModeButton(), &controls.getDeltaButton(),
                                                 &controls.getMatchButton(), &controls.getStatusLine()})
        EXPECT_TRUE(stays->isVisible());

    // A release on the half already shown keeps it; the switch selects a side and does not toggle.
    viewSwitch.mouseUp(mouseAt(viewSwitch, {150.0f, 10.0f})); // already there
    EXPECT_TRUE(viewSwitch.getState());

    // 87 is the last whole pixel left of the middle.
    viewSwitch.mouseUp(mouseAt(viewSwitch, {87.0f, 10.0f}));
    EXPECT_FALSE(viewSwitch.getState());
    EXPECT_TRUE(visibleOnControls());
    EXPECT_FALSE(processor.monitoringViewShown.load());
}

TEST_F(MainControlsTest, AnotherPanelOpensOnTheRememberedPage)
{
    // Stores the page in the processor too, where the second panel finds it.
    controls.setMonitoringView(true);
    MainControls reopened(processor, hub);
    EXPECT_TRUE(reopened.isMonitoringView());
    EXPECT_TRUE(reopened.getViewSwitch().getState());
    EXPECT_TRUE(reopened.getMonitoringPage().isVisible());
}

TEST_F(MainControlsTest, ChainLineShrinksRatherThanBeingCut)
{
    for (const int width : {2000, 424, 300, 120})
    {
        const float height = MainControls::chainFontHeight(width);
        // Must be built like the font the panel measures with. The kerning is a factor of the
        // height, so the text width grows in proportion to it.
        const auto font = mirel::style::lightFont(13.0f).withExtraKerningFactor(0.06f).withHeight(height);
        const float textWidth = font.getStringWidthFloat(MainControls::chainText);
        EXPECT_LE(height, 10.5f);
        // The text may use the width less 24: at 120 that is 96, so text shrunk to fit must
        // measure between about 93.1 and 96.5.
        EXPECT_LE(textWidth, static_cast<float>(width - 24) + 0.5f) << width;
        if (height < 10.5f)
        {
            EXPECT_GT(textWidth, static_cast<float>(width - 24) * 0.97f) << width; // shrunk just enough
        }
    }
    EXPECT_FLOAT_EQ(MainControls::chainFontHeight(2000), 10.5f);
}
} // namespace
