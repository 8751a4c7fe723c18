#pragma once

/** Linear gain ramp used for the LOUD drive and the MATCH gain: a new target
    starts a ramp of fixed length from the current value; advanced once per frame. */
class LinearGainSmoother
{
public:
    /** Sets the ramp length to floor(rampSeconds * sampleRate) and stops any ramp. */
    void reset(double sampleRate, double rampSeconds) noexcept;
    void setCurrentAndTargetValue(float value) noexcept;
    void setTargetValue(float value) noexcept;

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        if (--countdown == 0)
            current = target;
        else
            current += step;

        return current;
    }

    /** Multiplies both channels by the gain, advancing it once per frame: the same gains,
        frame by frame, as getNextValue. */
    void applyTo(float* left, float* right, int numSamples) noexcept;

    float getCurrentValue() const noexcept { return current; }
    bool isSmoothing() const noexcept { return countdown > 0; }

private:
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int rampLength = 0;
};
