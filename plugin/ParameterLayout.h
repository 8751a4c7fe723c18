#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Identifiers of the twelve host parameters, in the order the host lists them. */
namespace mirel::params
{
inline constexpr const char* loudness = "loudness";
inline constexpr const char* postClipGain = "postClipGain";
inline constexpr const char* softCore = "softCore";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* smile = "smile";
inline constexpr const char* space = "space";
inline constexpr const char* compression = "compression";
inline constexpr const char* punch = "punch";
inline constexpr const char* ceilingMode = "ceilingMode";
inline constexpr const char* outputMode = "outputMode";
inline constexpr const char* focus = "focus";
inline constexpr const char* clarity = "clarity";

inline constexpr int count = 12;
inline constexpr const char* all[count] = {loudness,    postClipGain, softCore,    ceiling,
                                           smile,       space,        compression, punch,
                                           ceilingMode, outputMode,   focus,       clarity};
} // namespace mirel::params

/** Builds the twelve parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
