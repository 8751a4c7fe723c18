#pragma once

#include "editor/MeterHub.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Stands in one of the editor's three panel slots until the real panel lands: it
    draws the panel's heading (and, for the centre slot, the glass frame) so the
    window shows its final layout. When given the hub it listens to it like the
    panels that replace it, so the editor's tick path is exercised end to end. */
class PanelPlaceholder : public juce::Component, private MeterHub::Listener
{
public:
    enum class Kind
    {
        column, ///< left or right column: heading only
        framed  ///< centre panel: glass frame with the heading inside
    };

    PanelPlaceholder(juce::String title, Kind kind, MeterHub* hubToFollow = nullptr);
    ~PanelPlaceholder() override;

    void paint(juce::Graphics& g) override;

    int getTickCount() const noexcept { return ticks; }

private:
    void meterHubTicked() override;

    juce::String title;
    Kind kind;
    MeterHub* hub;
    int ticks = 0;
};
