#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The CONTROLS / MONITORING pill of the centre panel. A release over its left half
    selects CONTROLS, over its right half MONITORING; a release outside the switch
    (after a drag) changes nothing. */
class ViewSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Called with the new state after the user changed it (false = CONTROLS). */
    std::function<void(bool monitoring)> onChange;

    bool getState() const noexcept { return monitoring; }

    /** Sets the state from the program side: repaints, does not call onChange. */
    void setState(bool shouldShowMonitoring);

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    bool monitoring = false;
};
