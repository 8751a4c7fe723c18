#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** Loudness of several programmes played in a row, as one programme (ITU-R BS.1770 gating over
    all of them together; loudness range after EBU Tech 3342 over all their short-term values).
    Each programme is measured on its own with the plug-in's loudness meter, which keeps its
    400 ms gating blocks and 3 s short-term values; the album's figures pool them. No block
    straddles two programmes, as when each track is measured in its own meter state and the
    states are gated together. */
class AlbumLoudness
{
public:
    struct Track
    {
        /** K-weighted mean squares of the 400 ms gating blocks (75 % overlap) above -70 LUFS. */
        std::vector<double> blockPowers;
        /** Short-term loudness every 100 ms from the first full 3 s window on, LUFS. */
        std::vector<float> shortTermLufs;
        double seconds = 0.0;
    };

    /** Measures one programme (a mono buffer counts as both channels of a pair). */
    static Track measure(const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Gated integrated loudness of the tracks as one programme, LUFS (floor -70). */
    static float integratedLufs(const std::vector<const Track*>& tracks);

    /** Loudness range of the tracks as one programme, LU; nothing when no short-term value passes
        the gates. */
    static std::optional<float> rangeLu(const std::vector<const Track*>& tracks);
};
