#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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

/** One host parameter: a continuous range of whole steps, or two choices (the default
    then being the index of one). The table below is the one place where
    ranges, steps and defaults are written; the layout, the editor and the tests read it. */
struct Spec
{
    const char* id;
    const char* name;
    float start, end, step, defaultValue;
    bool automatable = true;
    std::array<const char*, 2> choices{};

    bool isChoice() const noexcept { return choices[0] != nullptr; }
};

inline constexpr int count = 12;
inline const Spec table[count] = {
    {loudness, "Loud", -6.0f, 24.0f, 0.1f, 0.0f},
    {postClipGain, "Legacy Limiter Drive", -3.0f, 9.0f, 0.1f, 0.0f, false},
    {softCore, "Legacy Core Lift", 0.0f, 100.0f, 0.1f, 0.0f, false},
    {ceiling, "Ceiling", -2.0f, 0.0f, 0.01f, -0.3f},
    {smile, "Warmth", 0.0f, 100.0f, 0.1f, 0.0f},
    {space, "Wide", 0.0f, 100.0f, 0.1f, 30.0f},
    {compression, "Dense", 0.0f, 100.0f, 0.1f, 50.0f},
    {punch, "Glue", 0.0f, 100.0f, 0.1f, 50.0f},
    {ceilingMode, "Ceiling Mode", 0.0f, 1.0f, 1.0f, 0.0f, true, {{"True Peak", "Sample Peak"}}},
    {outputMode, "Output", 0.0f, 1.0f, 1.0f, 0.0f, true, {{"Client", "Pre-master"}}},
    {focus, "Focus", 0.0f, 100.0f, 0.1f, 50.0f},
    {clarity, "Clarity", 0.0f, 100.0f, 0.1f, 50.0f},
};

inline constexpr const char* all[count] = {loudness,    postClipGain, softCore,    ceiling,
                                           smile,       space,        compression, punch,
                                           ceilingMode, outputMode,   focus,       clarity};

/** The table's entry for an identifier (which must be one of the twelve). */
const Spec& specOf(const juce::String& id);
} // namespace mirel::params

/** Builds the twelve parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
