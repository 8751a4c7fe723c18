#pragma once

#include "dsp/bus/Biquad.h"
#include "dsp/bus/ButterworthPair.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** CLARITY's three dynamic band cuts: low-mid build-up, harshness, sibilance.

    Band powers of the mid signal are compared about 3000 times a second; a net cuts
    only when its band stands out from its reference band by more than a fixed margin,
    up to 3, 3 and 4 dB at full strength (reached at 50 % CLARITY). */
class ClaritySafetyNets
{
public:
    /** clarity is the raw parameter value in percent. */
    void prepare(double sampleRate, float clarity);
    void reset(float clarity);
    /** right == nullptr (a mono buffer) leaves the block unprocessed. */
    void process(float* left, float* right, int numSamples, float clarity);

    /** Deepest combined cut of the last block in dB (zero or negative). */
    float clarityNetsDb = 0.0f;

private:
    static float amountFromPercent(float value) noexcept;

    void clearState() noexcept;
    void detect(double mid) noexcept;
    void updateCuts(double strength) noexcept;
    bool gainsAreUnity() const noexcept { return gain[0] == 1.0 && gain[1] == 1.0 && gain[2] == 1.0; }

    double rate = 48000.0;
    int hop = 16;
    int intervalCounter = 0;
    int warmUpCounter = 0;
    int warmUpNets12 = 0, warmUpNet3 = 0;
    bool idle = false;

    // Detector chains on the mid signal. The 1 kHz high-pass feeds P14, P125 and P13.
    ButterworthPair lowMidHighPass, lowMidLowPass;       // 200 Hz .. 500 Hz
    ButterworthPair presenceHighPass;                    // 1 kHz
    ButterworthPair p14LowPass, p125LowPass, p13LowPass; // 4 kHz, 2.5 kHz, 3 kHz
    ButterworthPair harshHighPass, harshLowPass;         // 2.5 kHz .. 5 kHz
    ButterworthPair sibilanceHighPass, sibilanceLowPass; // 5 kHz .. 10 kHz

    // Correction band-passes, 0 dB at their centres.
    Biquad lowMidLeft, lowMidRight; // 320 Hz
    Biquad harshLeft, harshRight;   // 3500 Hz
    Biquad sibilanceMid;            // 7000 Hz, on the mid only

    double slowCoeff = 0.0, mediumCoeff = 0.0, fastCoeff = 0.0;            // 1 s, 50 ms, 5 ms per sample
    double attack12 = 0.0, release12 = 0.0, attack3 = 0.0, release3 = 0.0; // at the control rate

    double lowMidPower = 0.0, p14Power = 0.0, p255Power = 0.0, p125Power = 0.0, p13Power = 0.0,
           sibilancePower = 0.0;
    std::array<double, 3> cutDb{};
    std::array<double, 3> gain{1.0, 1.0, 1.0};
    std::array<double, 3> gainStep{};

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> strength;
};
