#pragma once

#include "dsp/bus/Biquad.h"
#include "dsp/bus/ButterworthPair.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** WARMTH, the CLARITY tone curve and WIDE in one double-precision per-sample pass.

    WARMTH and CLARITY blend a fixed tone curve into the signal by their amounts; WIDE
    adds band-passed side signal back to the side in four bands, with gains recomputed
    about 1000 times a second from running band powers, and never touches the mid. */
class LiteSweetener
{
public:
    /** smile, clarity and space are the raw parameter values in percent. */
    void prepare(double sampleRate, float smile, float clarity, float space);
    void reset(float smile, float clarity, float space);
    /** right may be nullptr for a mono buffer: then only left is processed. */
    void process(float* left, float* right, int numSamples, float smile, float clarity, float space);

private:
    using Amount = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    /** One WIDE band: mid and side band filters for the powers, the side detail filter
        whose output is added to the side, and the band gain with its per-sample ramp. */
    struct WideBand
    {
        std::array<ButterworthPair, 2>
            midFilter; // high-pass pair at the low edge, low-pass pair at the high edge
        std::array<ButterworthPair, 2> sideFilter; // the same coefficients, own state
        Biquad detail;
        double midPower = 0.0, sidePower = 0.0, cross = 0.0;
        double smoothedTarget = 0.0;
        double gain = 0.0, gainStep = 0.0;

        void clear() noexcept;
        bool atRest() const noexcept { return smoothedTarget == 0.0 && gain == 0.0 && gainStep == 0.0; }
    };

    static double amountFromPercent(float value) noexcept;

    void clearState() noexcept;
    void snapAmounts(float smile, float clarity, float space) noexcept;
    /** Adds the side detail of one sample frame in place; the mid is left as it is. */
    void processWide(double& left, double& right, double width) noexcept;
    void updateWideGains(double width) noexcept;
    bool wideBandsAtRest() const noexcept;

    std::array<Biquad, 3> warmthLeft, warmthRight;   // low shelf, bell, high shelf
    std::array<Biquad, 2> clarityLeft, clarityRight; // bell, high shelf
    Amount warmthAmount, clarityAmount, widthAmount;

    double wideRate = 48000.0;
    int wideHop = 48;
    int wideCounter = 0;
    bool wideIdle = false;
    std::array<WideBand, 4> wideBands;
    double widePowerCoeff = 0.0, wideRiseCoeff = 0.0, wideFallCoeff = 0.0, wideFastFallCoeff = 0.0;
};
