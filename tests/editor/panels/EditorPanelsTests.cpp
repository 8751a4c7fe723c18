/*
 * Opens the whole editor on a real processor and checks what ties the two together: the panels'
 * places in the window, the page shown and the reset of the maxima. The processor outlives each
 * editor, so it carries the page from one opening to the next. Published meter values reach the
 * editor's hub when the hub ticks.
 */
#include "PanelTestSupport.h"

#include "editor/MainControls.h"
#include "editor/MirelEditor.h"
#include "editor/OutputMonitor.h"
#include "editor/TriZoneMonitor.h"
#include "plugin/MirelAudioProcessor.h"

namespace
{
class EditorPanelsTest : public GuiTest
{
protected:
    std::unique_ptr<MirelEditor> openEditor()
    {
        // createEditor hands over ownership. An editor of another type would give null here.
        return std::unique_ptr<MirelEditor>(dynamic_cast<MirelEditor*>(processor.createEditor()));
    }

    MirelAudioProcessor processor;
};

TEST_F(EditorPanelsTest, TheWindowHoldsThePanels)
{
    auto editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getInputHealthPanel().getBounds(), juce::Rectangle<int>(0, 0, 280, 500));
    EXPECT_EQ(editor->getMainControlsPanel().getBounds(), juce::Rectangle<int>(288, 20, 424, 460));
    EXPECT_EQ(editor->getOutputMonitorPanel().getBounds(), juce::Rectangle<int>(720, 0, 280, 500));
    EXPECT_NE(dynamic_cast<TriZoneMonitor*>(&editor->getInputHealthPanel()), nullptr);
    EXPECT_NE(dynamic_cast<MainControls*>(&editor->getMainControlsPanel()), nullptr);
    EXPECT_NE(dynamic_cast<OutputMonitor*>(&editor->getOutputMonitorPanel()), nullptr);
}

TEST_F(EditorPanelsTest, ThePageSurvivesClosingAndReopeningTheEditor)
{
    {
        auto editor = openEditor();
        auto& controls = dynamic_cast<MainControls&>(editor->getMainControlsPanel());
        EXPECT_FALSE(controls.isMonitoringView());
        auto& viewSwitch = controls.getViewSwitch();
        // The switch is 176 wide: 150 falls on its right half, MONITORING, and 20 further down on
        // its left, CONTROLS.
        viewSwitch.mouseUp(panelstest::mouseAt(viewSwitch, {150.0f, 11.0f}));
        EXPECT_TRUE(controls.isMonitoringView());
    }
    {
        auto editor = openEditor();
        auto& controls = dynamic_cast<MainControls&>(editor->getMainControlsPanel());
        EXPECT_TRUE(controls.isMonitoringView());
        EXPECT_TRUE(controls.getMonitoringPage().isVisible());
        EXPECT_FALSE(controls.getControl(MainControls::glue).slider.isVisible());
        auto& viewSwitch = controls.getViewSwitch();
        viewSwitch.mouseUp(panelstest::mouseAt(viewSwitch, {20.0f, 11.0f}));
    }
    auto editor = openEditor();
    EXPECT_FALSE(dynamic_cast<MainControls&>(editor->getMainControlsPanel()).isMonitoringView());
}

TEST_F(EditorPanelsTest, AClickOnTheOutputMonitorClearsItsMaximaAtOnce)
{
    auto editor = openEditor();
    auto& hub = editor->getMeterHub();
    processor.published.truePeakMaxDb.store(-0.2f);
    processor.published.oversCount.store(4);
    // Without this tick the hub would still hold its resting values and the click would have
    // nothing to clear.
    hub.tick(1000.0);
    EXPECT_EQ(hub.overs, 4);

    auto& monitor = editor->getOutputMonitorPanel();
    monitor.mouseDown(panelstest::mouseAt(monitor, {140.0f, 350.0f}));
    // The click leaves a request for the processor and clears the hub's copy as well, so the
    // display need not wait for audio to run.
    EXPECT_TRUE(processor.resetStatsRequest.load());
    EXPECT_EQ(hub.overs, 0);
    EXPECT_EQ(hub.truePeakMax, -100.0f);
}
} // namespace
