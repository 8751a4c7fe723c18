#include "editor/MirelEditor.h"

#include "plugin/MirelAudioProcessor.h"

// Stopgap until the drawn editor lands: the framework's generic parameter editor.
MirelEditor::MirelEditor(MirelAudioProcessor& p)
    : juce::AudioProcessorEditor(p), mirelProcessor(p), genericEditor(p)
{
    addAndMakeVisible(genericEditor);
    setSize(1000, 500);
}

MirelEditor::~MirelEditor() = default;

void MirelEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }

void MirelEditor::resized() { genericEditor.setBounds(getLocalBounds()); }
