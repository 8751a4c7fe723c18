#pragma once

#include "dsp/bus/DynamicsMath.h"
#include "dsp/bus/ReferenceLevelTracker.h"
#include "dsp/common/FinitePairs.h"
#include "dsp/simd/Vectors.h"

#include <array>
#include <cstring>

/** The levels GLUE and DENSITY read from their detector power, for every sample of a chunk:
    the power through a one-pole follower, and the programme reference and its confidence
    learnt from the same power. chunkLength is a multiple of 4. */
template <int chunkLength> class DetectorLevels
{
public:
    /** rate is the stage's effective rate; timeConstant that of the power follower, in seconds. */
    void prepare(double rate, double timeConstant)
    {
        coefficient = mirel::dynamics::onePoleCoefficient(timeConstant, rate);
        tracker.prepare(rate);
        reset();
    }

    void reset() noexcept
    {
        power = 0.0f;
        tracker.reset();
    }

    /** Runs over the n pairs of a chunk. powerOf(left, right) gives the detector power of a finite
        pair; non-finite pairs are skipped, and keep the levels of the sample before. */
    template <typename PowerOf>
    MIREL_ALWAYS_INLINE void follow(const float* left, const float* right, int n, bool allFinite,
                                    PowerOf&& powerOf) noexcept
    {
        // Working copies, so that the chunk keeps them in registers.
        auto learner = tracker;
        float followed = power;
        for (int i = 0; i < n; ++i)
        {
            if (allFinite || mirel::finitepairs::isFinitePair(left, right, i))
            {
                const float p = powerOf(left[i], right[i]);
                followed += (p - followed) * coefficient;
                learner.update(p);
            }
            powerChunk[(size_t)i] = followed;
            referenceChunk[(size_t)i] = learner.referenceLevelDb();
            confidenceChunk[(size_t)i] = learner.confidence();
        }
        tracker = learner;
        power = followed;
    }

    /** For samples i to i + 3 of the chunk: how far in dB the followed power stands above a
        threshold distance dB under the reference, and the reference's confidence. */
    MIREL_ALWAYS_INLINE void overThreshold(int i, const mirel::simd::Float4& distance,
                                           mirel::simd::Float4& over,
                                           mirel::simd::Float4& confidence) const noexcept
    {
        using mirel::simd::Float4;
        Float4 followedPower, reference;
        std::memcpy(&followedPower, powerChunk.data() + i, sizeof(Float4));
        std::memcpy(&reference, referenceChunk.data() + i, sizeof(Float4));
        std::memcpy(&confidence, confidenceChunk.data() + i, sizeof(Float4));
        Float4 powerDb;
        mirel::dynamics::powersToDb(followedPower, powerDb);
        over = powerDb - (reference - distance);
    }

private:
    float coefficient = 0.0f;
    float power = 0.0f;
    ReferenceLevelTracker tracker;

    using ChunkArray = std::array<float, (size_t)chunkLength>;
    ChunkArray powerChunk{};      // followed power after the sample
    ChunkArray referenceChunk{};  // the tracker's reference in dB
    ChunkArray confidenceChunk{}; // and its confidence
};
