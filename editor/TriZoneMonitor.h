#pragma once

#include "editor/DrawnValues.h"
#include "metering/BandReading.h"
#include "metering/TriZone.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class MirelAudioProcessor;

/** The left-hand column, "INPUT HEALTH": one glass pillar per input band (LOW, MID,
    HIGH) showing the band's level relative to the mix's short-term loudness against
    its target zone, the 3-second position, the crest factor and a verdict. Polls the
    processor on its own 41 ms timer and repaints when a shown reading has moved. */
class TriZoneMonitor : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
{
public:
    /** What one pillar shows, smoothed for display. */
    using BandState = mirel::trizone::BandReading;

    explicit TriZoneMonitor(MirelAudioProcessor& processor);
    ~TriZoneMonitor() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    /** v with 1 decimal, never as a negative zero. */
    static juce::String formatDb(float v);

    const BandState& getBand(int index) const noexcept { return bands[static_cast<size_t>(index)]; }

private:
    void drawZonePillar(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& name,
                        const juce::String& range, const BandState& s,
                        const mirel::trizone::BandTarget& t) const;

    MirelAudioProcessor& processor;
    std::array<BandState, 3> bands;
    DrawnValues drawn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TriZoneMonitor)
};
