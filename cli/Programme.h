#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A whole programme held in memory: one or two channels at one sample rate. */
struct Programme
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;

    int numChannels() const noexcept { return audio.getNumChannels(); }
    int numFrames() const noexcept { return audio.getNumSamples(); }
};
