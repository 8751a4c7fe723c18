#pragma once

#include "metering/LUFSMeter.h"
#include "metering/LoudnessRange.h"

#include <cstdint>
#include <optional>

/** Loudness range of a stereo (or mono) programme fed as audio: a loudness meter supplies a
    short-term value at the end of every 100 ms block, from the first full 3 s window on, to a
    LoudnessRange. Only prepare() allocates; process() may run on an audio thread. */
class LoudnessRangeMeter
{
public:
    void prepare(double sampleRate);
    void reset() noexcept;

    /** Feeds a stereo pair, or one channel measured as if both channels carried it (right == nullptr). */
    void process(const float* left, const float* right, int numFrames) noexcept;

    /** The range in LU, or nothing when no short-term value passed the gates (silence, or
        less than 3 s of audio). */
    std::optional<float> getRangeLu() const noexcept { return range.getRangeLu(); }

    /** The range of a whole programme held in memory (allocates: not for an audio thread). */
    static std::optional<float> measure(const float* left, const float* right, int64_t numFrames,
                                        double sampleRate);

private:
    LUFSMeter meter;
    LoudnessRange range;
    int framesIntoBlock = 0;
};
