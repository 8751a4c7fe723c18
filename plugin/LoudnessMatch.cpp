#include "plugin/LoudnessMatch.h"

#include "dsp/common/Decibels.h"

#include <cmath>

namespace
{
float limitTrim(float trimDb) noexcept
{
    // A trim that is not a number would silence or corrupt the output; treat it as none.
    if (!std::isfinite(trimDb))
        return 0.0f;
    return std::clamp(trimDb, LoudnessMatch::minimumTrimDb, LoudnessMatch::maximumTrimDb);
}
} // namespace

static_assert(std::atomic<LoudnessMatch::State>::is_always_lock_free, "MATCH state must be lock-free");
static_assert(std::atomic<float>::is_always_lock_free, "MATCH trim must be lock-free");

void LoudnessMatch::requestSwitch(bool switchOn) noexcept
{
    // In this order: the audio thread takes the request after the words it confirms.
    on.store(switchOn);
    state.store(switchOn ? State::waiting : State::off);
    request.store(switchOn ? Request::switchOn : Request::switchOff);
}

void LoudnessMatch::requestRestore(bool restoreOn, float restoreTrimDb) noexcept
{
    restoredTrimDb.store(restoreTrimDb);
    restoredOn.store(restoreOn);
    request.store(Request::restore);
}

void LoudnessMatch::applyTrimAtOnce(float trim) noexcept
{
    smoother.setCurrentAndTargetValue(mirel::decibelsToGain(trim));
    appliedTrimDb = trim;
    trimDb.store(trim);
}

void LoudnessMatch::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    smoother.reset(sampleRate, 0.05);

    // A restore not yet taken wins over the running trim.
    bool keep = false;
    float trim = 0.0f;
    if (request.load() == Request::restore)
    {
        keep = restoredOn.load();
        trim = restoredTrimDb.load();
    }
    else
    {
        keep = on.load();
        trim = trimDb.load();
    }

    applyTrimAtOnce(keep ? limitTrim(trim) : 0.0f);
    state.store(keep ? State::waiting : State::off);
    on.store(keep);
    gainEngaged = keep;
    request.store(Request::none);
    restoredTrimDb.store(0.0f);
    restoredOn.store(false);

    hopSamples = hopCountdown = std::max(16, (int)std::lround(sampleRate / 250.0));
    silentSamples = 0;
    resync = false;
    for (auto& channel : preMatch)
        channel.assign((size_t)hopSamples, 0.0f);
}

void LoudnessMatch::reset() noexcept
{
    if (on.load())
    {
        appliedTrimDb = trimDb.load();
        state.store(State::waiting);
        smoother.setCurrentAndTargetValue(mirel::decibelsToGain(appliedTrimDb));
    }
    else
    {
        applyTrimAtOnce(0.0f);
        state.store(State::off);
    }
    gainEngaged = on.load() || appliedTrimDb != 0.0f;

    hopCountdown = hopSamples;
    silentSamples = 0;
    resync = false;
}

void LoudnessMatch::takeRequest() noexcept
{
    const Request taken = request.exchange(Request::none);
    switch (taken)
    {
    case Request::none:
        return;
    case Request::switchOff:
    case Request::switchOn:
    {
        // Either way the trim restarts from 0 dB: switched on it follows from there,
        // switched off the gain glides back to unity and then disengages. The words are
        // stored again, as a block still running may have written the state meanwhile.
        const bool switchOn = taken == Request::switchOn;
        appliedTrimDb = 0.0f;
        trimDb.store(0.0f);
        smoother.setTargetValue(1.0f);
        on.store(switchOn);
        state.store(switchOn ? State::waiting : State::off);
        gainEngaged = true;
        break;
    }
    case Request::restore:
    {
        const bool restoreOn = restoredOn.load();
        applyTrimAtOnce(limitTrim(restoredTrimDb.load()));
        on.store(restoreOn);
        state.store(restoreOn ? State::tracking : State::off);
        gainEngaged = restoreOn;
        break;
    }
    }
    silentSamples = 0;
    resync = false;
}

void LoudnessMatch::settle() noexcept
{
    // Switched off and back at unity, the gain stops touching the output.
    if (gainEngaged && !on.load() && !smoother.isSmoothing() &&
        std::fabs(smoother.getCurrentValue() - 1.0f) < 1.0e-7f)
        gainEngaged = false;
}

void LoudnessMatch::follow(const Readings& readings, int samples) noexcept
{
    if (!on.load())
        return;

    const float in = readings.inputLufs;
    const float out = readings.preMatchOutputLufs;
    if (in <= silentLufs || out <= silentLufs)
    {
        // Wait; after 5 seconds of silence on both sides the next reading is taken at once.
        if (in <= silentLufs && out <= silentLufs)
        {
            silentSamples += std::max(samples, 0);
            if (silentSamples >= (int64_t)(std::max(sampleRate, 1.0) * 5.0))
                resync = true;
        }
        else
        {
            silentSamples = 0;
        }
        state.store(State::waiting);
        return;
    }

    silentSamples = 0;
    const float target = std::clamp(in - out, minimumTrimDb, maximumTrimDb);
    float trim;
    if (resync)
    {
        trim = target;
        resync = false;
    }
    else
    {
        const double follower = 1.0 - std::exp(-(double)samples / (2.0 * std::max(sampleRate, 1.0)));
        trim = std::clamp((float)(appliedTrimDb + (target - appliedTrimDb) * follower), minimumTrimDb,
                          maximumTrimDb);
    }

    appliedTrimDb = trim;
    trimDb.store(trim);
    smoother.setTargetValue(mirel::decibelsToGain(trim));
    state.store(State::tracking);
}
