#pragma once

#include "metering/TriZone.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class MirelAudioProcessor;

/** The left-hand column, "INPUT HEALTH": one glass pillar per input band (LOW, MID,
    HIGH) showing the band's level relative to the mix's short-term loudness against
    its target zone, the 3-second position, the crest factor and a verdict. Polls the
    processor on its own 41 ms timer. */
class TriZoneMonitor : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
{
public:
    /** What one pillar shows, smoothed for display. */
    struct BandState
    {
        bool valid = false;        ///< the band has a reading to show
        bool primed = false;       ///< the smoothed values hold a previous reading
        float nowDb = -30.0f;      ///< level relative to the mix: fast rise, slow fall
        float positionDb = -30.0f; ///< 3-second level relative to the mix, smoothed
        float crestDb = 0.0f;      ///< crest factor, smoothed
    };

    explicit TriZoneMonitor(MirelAudioProcessor& processor);
    ~TriZoneMonitor() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    /** One band's state after a reading: L, L3 and C are its level, 3-second level and
        crest factor, mixLufs the input's short-term loudness. */
    static void updateBand(BandState& s, float levelDb, float level3sDb, float crestDb, float mixLufs);

    /** v with 1 decimal, never as a negative zero. */
    static juce::String formatDb(float v);

    const BandState& getBand(int index) const noexcept { return bands[static_cast<size_t>(index)]; }

private:
    void drawZonePillar(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& name,
                        const juce::String& range, const BandState& s,
                        const mirel::trizone::BandTarget& t) const;

    MirelAudioProcessor& processor;
    std::array<BandState, 3> bands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TriZoneMonitor)
};
