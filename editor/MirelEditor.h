#pragma once

#include "editor/MeterHub.h"
#include "editor/MirelLookAndFeel.h"
#include "editor/NoltSurface.h"
#include "editor/MainControls.h"
#include "editor/OutputMonitor.h"
#include "editor/TriZoneMonitor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MirelAudioProcessor;

/** The plug-in window: fixed 1000 x 500, drawn entirely by the plug-in. It owns the
    meter hub and the three panels (input health on the left, the controls in the
    centre, the output monitor on the right), ticks the hub from a 33 ms timer and
    paints the star-field background from a cached surface. */
class MirelEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit MirelEditor(MirelAudioProcessor& processor);
    ~MirelEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Draws the window background into area: space, colour clouds, the seeded star
        field, the vignette, the centre panel's drop shadow, the column separators and
        the corner label. */
    static void paintBackground(juce::Graphics& g, juce::Rectangle<float> area,
                                juce::Rectangle<float> centrePanel);

    /** The background's grain: lightens or darkens every pixel a little, in the same
        seeded pattern on every render. */
    static void applyGrain(juce::Image& image);

    MeterHub& getMeterHub() noexcept { return hub; }
    TriZoneMonitor& getInputHealthPanel() noexcept { return inputHealth; }
    MainControls& getMainControlsPanel() noexcept { return mainControls; }
    OutputMonitor& getOutputMonitorPanel() noexcept { return outputMonitor; }

private:
    void timerCallback() override;

    // Declaration order is construction order; destruction runs in reverse, so the
    // hub outlives every panel that listens to it.
    MirelLookAndFeel lookAndFeel;
    MeterHub hub;
    TriZoneMonitor inputHealth;
    MainControls mainControls;
    OutputMonitor outputMonitor;
    juce::TooltipWindow tooltipWindow;
    mirel::nolt::Surface background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MirelEditor)
};
