#pragma once

#include <atomic>
#include <initializer_list>

/** Every measurement the audio thread hands to the editor, one lock-free atomic
    per field. Plain readings are stored each block; maxima and the over count only
    rise until a statistics reset; the six deepest-since-read fields are lowered by
    the audio thread and taken by the editor with an exchange against 0. */
struct PublishedMeters
{
    PublishedMeters() { resetToStartValues(); }

    std::atomic<float> bandLevelDb[3];
    std::atomic<float> bandCrestDb[3];
    std::atomic<float> bandLevel3sDb[3];

    std::atomic<float> inputShortTermLufs{-70.0f};
    std::atomic<float> outputMomentaryLufs{-70.0f};
    std::atomic<float> outputShortTermLufs{-70.0f};
    std::atomic<float> outputIntegratedLufs{-70.0f};
    std::atomic<float> monoShortTermLufs{-70.0f};
    std::atomic<float> shortTermMaxLufs{-70.0f};
    std::atomic<float> truePeakMaxDb{-100.0f};
    std::atomic<int> oversCount{0};
    /** Counts the resets of the maxima and the over count, raised after their new values are
        stored: a reader that asked for a reset knows from it when the fields show the reset. */
    std::atomic<unsigned> statisticsResets{0};

    std::atomic<float> clarityNetsDeepestDb{0.0f};
    std::atomic<float> glueDeepestDb{0.0f};
    std::atomic<float> densityDeepestDb{0.0f};
    std::atomic<float> clipLowDeepestDb{0.0f};
    std::atomic<float> clipHighDeepestDb{0.0f};
    std::atomic<float> limiterDeepestDb{0.0f};

    /** Lowers a deepest-since-read field to value when value is lower; never raises it.
        A concurrent take by the reader makes the exchange fail and the retry stores
        value into the emptied field, so nothing is lost or counted twice. */
    static void lowerTo(std::atomic<float>& field, float value) noexcept
    {
        float current = field.load();
        while (value < current && !field.compare_exchange_weak(current, value))
        {
        }
    }

    /** Sets every field to its idle value. */
    void resetToStartValues() noexcept
    {
        for (int b = 0; b < 3; ++b)
        {
            bandLevelDb[b].store(-70.0f);
            bandCrestDb[b].store(0.0f);
            bandLevel3sDb[b].store(-70.0f);
        }
        inputShortTermLufs.store(-70.0f);
        outputMomentaryLufs.store(-70.0f);
        outputShortTermLufs.store(-70.0f);
        outputIntegratedLufs.store(-70.0f);
        monoShortTermLufs.store(-70.0f);
        shortTermMaxLufs.store(-70.0f);
        truePeakMaxDb.store(-100.0f);
        oversCount.store(0);
        statisticsResets.fetch_add(1);
        for (auto* f : {&clarityNetsDeepestDb, &glueDeepestDb, &densityDeepestDb, &clipLowDeepestDb,
                        &clipHighDeepestDb, &limiterDeepestDb})
            f->store(0.0f);
    }
};

static_assert(std::atomic<float>::is_always_lock_free, "published meters must be lock-free");
