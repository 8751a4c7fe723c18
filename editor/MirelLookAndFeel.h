#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look: glass text buttons and the knobs, coloured by the parameter
    each knob controls. Set on the editor, so every panel inherits it. */
class MirelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MirelLookAndFeel();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The knob colour for a slider: chosen by its component name (the parameter ID),
        dimmed when the slider or a parent is disabled. */
    static juce::Colour knobColour(const juce::Slider& slider);

    /** The caption colour of a text button in the given state. */
    static juce::Colour buttonTextColour(const juce::Button& button, bool highlighted);
};
