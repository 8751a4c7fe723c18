#pragma once

#include "editor/DrawnValues.h"
#include "editor/MeterHub.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The MONITORING page of the centre panel. The upper well draws six seconds of gain
    reduction of the three LOUD stages with a legend of their current values; the lower
    well lists the BUS activity, mono and streaming translation and the loudness, peak
    and delivery statistics. A click on the lower well resets the statistics. A tick
    that leaves the histories and every drawn reading as they were repaints nothing. */
class MonitoringView : public juce::Component, public MeterHub::Listener, public juce::SettableTooltipClient
{
public:
    /** A region with its tooltip; resettable regions append the reset hint. */
    struct Tip
    {
        juce::Rectangle<float> area;
        const char* text;
        bool resettable;
    };

    explicit MonitoringView(MeterHub& hub);
    ~MonitoringView() override;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void meterHubTicked() override;
    juce::String getTooltip() override;

    /** The tooltip for a position in the view (as getTooltip does for the mouse). */
    juce::String tooltipAt(juce::Point<float> position) const;

    /** True for a position in the lower (statistics) well. */
    bool isInStatisticsWell(juce::Point<float> position) const;

    /** Lower well: a press anywhere in it resets the statistics. */
    static constexpr float statisticsTop = 176.0f;
    static constexpr float statisticsBottom = 310.0f;

private:
    void drawGraph(juce::Graphics& g, juce::Rectangle<float> gr) const;
    void wellTitle(juce::Graphics& g, juce::Rectangle<float> r, const char* title, const char* subtitle,
                   juce::Colour accent) const;
    void legend(juce::Graphics& g, float x, float value, juce::Colour colour, const juce::String& label,
                const char* tooltip);
    void row(juce::Graphics& g, float x, float y, float w, const juce::String& label,
             const juce::String& value, juce::Colour colour, const char* tooltip, bool resettable,
             float fraction);

    MeterHub& hub;
    std::vector<Tip> tips;
    DrawnValues drawn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MonitoringView)
};
