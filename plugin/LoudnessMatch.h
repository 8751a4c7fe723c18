#pragma once

#include "plugin/LinearGainSmoother.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

/** MATCH: a level trim after the limiter that brings the master's short-term loudness to
    that of the input, for a fair comparison.

    The message thread switches it and restores it; the audio thread takes those requests
    at its next block. Every hop (4 ms) the trim follows the difference of the two
    loudnesses with a 2-second time constant, and the gain glides to it over 50 ms. After
    5 seconds of silence on both sides the next reading is taken at once (resync).

    The block is walked in chunks that end on the hop grid, whatever the host's block
    sizes; per chunk the caller measures the input and the output (before and after the
    trim) and hands back the two short-term readings. */
class LoudnessMatch
{
public:
    /** What the editor shows: off, following the programme, or on and waiting for a
        reading of both loudnesses (silence, or just switched on). */
    enum class State
    {
        off,
        tracking,
        waiting
    };

    /** Short-term loudness of the input and of the output before the trim, in LUFS. */
    struct Readings
    {
        float inputLufs;
        float preMatchOutputLufs;
    };

    static constexpr float minimumTrimDb = -60.0f;
    static constexpr float maximumTrimDb = 12.0f;
    /** Readings at or below this count as silence. */
    static constexpr float silentLufs = -69.0f;

    // Message thread ---------------------------------------------------------------------

    /** The MATCH button: shows at once in isOn() and getState(); the next block takes it.
        Switched on, the trim starts from 0 dB; switched off, the gain glides back to unity. */
    void requestSwitch(bool on) noexcept;

    /** A restored state: the next preparation or block applies the trim at once (limited
        to its range; a trim that is not a number counts as none). Until then isOn() and
        getTrimDb() keep the values from before. */
    void requestRestore(bool on, float trimDb) noexcept;

    bool isOn() const noexcept { return on.load(); }
    State getState() const noexcept { return state.load(); }
    /** The trim the gain is gliding to, in dB. */
    float getTrimDb() const noexcept { return trimDb.load(); }

    // Audio thread -----------------------------------------------------------------------

    /** Sets the hop and the glide for the rate; a trim that is on (or a restore not yet
        taken) survives and is applied at once. Allocates. */
    void prepare(double sampleRate);

    /** Back to the start of the hop grid; an active trim is kept, applied at once. */
    void reset() noexcept;

    /** Takes a pending request, then walks the block in hop-aligned chunks: applies the
        gain in place and calls measure(offset, length, preMatchLeft, preMatchRight), which
        measures the chunk (the trimmed output is at left + offset, right + offset; the
        output before the trim at preMatchLeft, preMatchRight) and returns the Readings
        after it. */
    template <typename Measure>
    void process(float* left, float* right, int numSamples, Measure&& measure) noexcept
    {
        takeRequest();
        if (!on.load())
            smoother.setTargetValue(1.0f);

        for (int start = 0; start < numSamples;)
        {
            const int length = std::min(numSamples - start, hopCountdown);
            float* l = left + start;
            float* r = right + start;

            // While the gain is engaged the output before it is a copy; otherwise it is the
            // output itself, left untouched.
            const float* preL = l;
            const float* preR = r;
            if (gainEngaged)
            {
                std::copy(l, l + length, preMatch[0].data());
                std::copy(r, r + length, preMatch[1].data());
                preL = preMatch[0].data();
                preR = preMatch[1].data();
                smoother.applyTo(l, r, length);
            }

            const Readings readings = measure(start, length, preL, preR);

            hopCountdown -= length;
            if (hopCountdown <= 0)
            {
                follow(readings, hopSamples);
                hopCountdown = hopSamples;
            }
            start += length;
        }
        settle();
    }

private:
    enum class Request
    {
        none,
        switchOff,
        switchOn,
        restore
    };

    void takeRequest() noexcept;
    void follow(const Readings& readings, int samples) noexcept;
    void settle() noexcept;
    void applyTrimAtOnce(float trim) noexcept;

    // Shared with the message thread.
    std::atomic<Request> request{Request::none};
    std::atomic<bool> on{false};
    std::atomic<State> state{State::off};
    std::atomic<float> trimDb{0.0f};
    std::atomic<float> restoredTrimDb{0.0f};
    std::atomic<bool> restoredOn{false};

    // Audio thread.
    LinearGainSmoother smoother;
    float appliedTrimDb = 0.0f;
    bool gainEngaged = false;
    int64_t silentSamples = 0;
    bool resync = false;
    double sampleRate = 0.0;
    int hopSamples = 64;
    int hopCountdown = 64;
    std::vector<float> preMatch[2]; // one hop of the output before the trim
};
