#pragma once

#include "editor/MonitoringView.h"
#include "editor/NoltSurface.h"
#include "editor/ViewSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class MeterHub;
class MirelAudioProcessor;

/** The centre panel: the eight knobs of the CONTROLS page, the output-mode, ceiling-mode,
    DELTA and MATCH LEVEL buttons, the status line and the switch to the MONITORING page,
    which it shows in place of the knobs. Knobs and the two mode buttons are bound to
    parameters; DELTA and MATCH act on the processor's flags. A 50 ms timer refreshes the
    value texts, captions, button states and the status line. */
class MainControls : public juce::Component, public juce::Timer
{
public:
    /** One knob with its name and value labels, bound to a parameter. */
    struct Control
    {
        juce::Slider slider;
        juce::Label name;
        juce::Label value;
        juce::String parameterId;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    /** Index of each knob in getControl(). */
    enum Knob
    {
        glue,
        dense,
        focus,
        clarity,
        wide,
        warmth,
        loud,
        ceiling,
        numKnobs
    };

    MainControls(MirelAudioProcessor& processor, MeterHub& hub);
    ~MainControls() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Shows the MONITORING page (true) or the CONTROLS page and remembers the choice in
        the processor for the next editor. */
    void setMonitoringView(bool monitoring);
    bool isMonitoringView() const noexcept { return monitoringShown; }

    /** The text of a dB parameter: "+" from 0 on, the given decimals, " dB". */
    juce::String dbText(const juce::String& parameterId, int decimals) const;

    Control& getControl(Knob knob) noexcept { return controls[static_cast<size_t>(knob)]; }
    juce::TextButton& getOutputModeButton() noexcept { return outputModeButton; }
    juce::TextButton& getCeilingModeButton() noexcept { return ceilingModeButton; }
    juce::TextButton& getDeltaButton() noexcept { return deltaButton; }
    juce::TextButton& getMatchButton() noexcept { return matchButton; }
    juce::Label& getStatusLine() noexcept { return statusLine; }
    ViewSwitch& getViewSwitch() noexcept { return viewSwitch; }
    MonitoringView& getMonitoringPage() noexcept { return monitoringPage; }

    /** The chain line under the buttons. */
    static const char* const chainText;

    /** Font height of the chain line in a panel of the given width: 10.5, shrunk in
        proportion when the line would be wider than the panel less 24. */
    static float chainFontHeight(int panelWidth);

    /** The panel's background (gradients, sheen, rails and screws) in area. */
    static void paintBackground(juce::Graphics& g, juce::Rectangle<float> area);

    /** The panel's grain: fine lightening and darkening with rare sparkles, in the same
        seeded pattern on every render. */
    static void applyGrain(juce::Image& image);

private:
    void addControl(Control& control, const juce::String& parameterId, const juce::String& name,
                    double defaultValue, const juce::String& tooltip);
    void addButton(juce::TextButton& button, const juce::String& caption, juce::Colour onColour,
                   const juce::String& tooltip);
    float rawValue(const juce::String& parameterId) const;
    void paintTitle(juce::Graphics& g) const;

    MirelAudioProcessor& processor;
    std::array<Control, numKnobs> controls;
    juce::TextButton outputModeButton;
    juce::TextButton ceilingModeButton;
    juce::TextButton deltaButton;
    juce::TextButton matchButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> outputModeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> ceilingModeAttachment;
    juce::Label statusLine;
    ViewSwitch viewSwitch;
    MonitoringView monitoringPage;
    mirel::nolt::Surface background;
    bool monitoringShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainControls)
};
