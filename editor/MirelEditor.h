#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MirelAudioProcessor;

/** The plug-in window: fixed 1000 x 500, drawn entirely by the plug-in. */
class MirelEditor : public juce::AudioProcessorEditor
{
public:
    explicit MirelEditor(MirelAudioProcessor& processor);
    ~MirelEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    MirelAudioProcessor& mirelProcessor;
    juce::GenericAudioProcessorEditor genericEditor;
};
