#pragma once

#include "editor/DrawnValues.h"
#include "editor/MeterHub.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The right-hand column, "MASTER OUTPUT": three loudness tubes (momentary, short-term,
    integrated) and the LIMITER, TRUE PEAK and DYNAMICS cards, drawn from the meter hub
    on every tick. A click anywhere resets the maxima, the overs and the integrated
    loudness. A tick that leaves every drawn reading as it was repaints nothing. */
class OutputMonitor : public juce::Component, public MeterHub::Listener, public juce::SettableTooltipClient
{
public:
    /** A region with its tooltip, rebuilt on every paint. */
    struct Tip
    {
        juce::Rectangle<float> area;
        const char* text;
    };

    explicit OutputMonitor(MeterHub& hub);
    ~OutputMonitor() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void meterHubTicked() override;
    juce::String getTooltip() override;

    /** The tooltip for a position in the monitor (as getTooltip does for the mouse). */
    juce::String tooltipAt(juce::Point<float> position) const;

    /** Surface of a loudness tube's liquid: 0 LUFS fills the tube, -48 leaves it empty,
        and no liquid (-1) at or below -69. */
    static float loudnessFillY(float lufs, float tubeTop, float tubeHeight);

private:
    using Body = std::function<void(juce::Rectangle<float>)>;

    void drawLoudness(juce::Graphics& g, juce::Rectangle<float> r, float value, const char* label,
                      juce::Colour colour) const;
    void module(juce::Graphics& g, juce::Point<float> origin, const char* title, juce::Colour accent,
                juce::Colour statusColour, const juce::String& status, const char* tooltip, const Body& body);
    void bigValue(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& value,
                  const juce::String& unit) const;
    void ladder(juce::Graphics& g, juce::Rectangle<float> r, float fill, float peak, juce::Colour colour,
                float redFrom) const;
    void smallText(juce::Graphics& g, juce::Rectangle<float> b, const juce::String& text) const;
    void drawLimiter(juce::Graphics& g, juce::Rectangle<float> b) const;
    void drawTruePeak(juce::Graphics& g, juce::Rectangle<float> b, bool hasSignal, juce::Colour accent,
                      float reference) const;
    void drawDynamics(juce::Graphics& g, juce::Rectangle<float> b) const;
    static juce::Font mono(float height, bool bold);

    MeterHub& hub;
    std::vector<Tip> tips;
    DrawnValues drawn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutputMonitor)
};
