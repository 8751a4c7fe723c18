#pragma once

#include "dsp/common/BiquadLanes.h"
#include "dsp/simd/Vectors.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** CLARITY's three dynamic band cuts: low-mid build-up, harshness, sibilance.

    Band powers of the mid signal are compared about 3000 times a second; a net cuts
    only when its band stands out from its reference band by more than a fixed margin,
    up to 3, 3 and 4 dB at full strength (reached at 50 % CLARITY).

    The detector bands run side by side as the lanes of vectors. The block is worked through
    in chunks: the detectors over the chunk, noting the band powers at each control update,
    then the updates and the correction. */
class ClaritySafetyNets
{
public:
    struct Readings
    {
        /** Deepest combined cut of the last block in dB (zero or negative). */
        float deepestCutDb = 0.0f;
    };

    void prepare(double sampleRate, int maxBlock);
    /** Clears the detectors and cuts and jumps to the amount set. */
    void reset();
    /** The CLARITY amount, 0 to 1; process() glides to it over 80 ms. Not a number gives 0. */
    void setClarity(float amount) noexcept;
    /** right == nullptr (a mono buffer) leaves the block unprocessed. */
    void process(float* left, float* right, int numSamples);

    const Readings& getReadings() const noexcept { return readings; }

private:
    using Double2 = mirel::simd::Double2;
    using Double4 = mirel::simd::Double4;
    using Long4 = mirel::simd::Long4;

    static constexpr int chunkLength = 128;

    // Lanes of the detector bands.
    enum BandLane
    {
        lowMidLane,    // LM: 200 Hz .. 500 Hz
        p14Lane,       // P14: 1 kHz .. 4 kHz (the high-pass is the 1 kHz one shared by P125 and P13)
        harshLane,     // P255: 2.5 kHz .. 5 kHz
        sibilanceLane, // S: 5 kHz .. 10 kHz
    };
    enum PresenceLane
    {
        p125Lane, // P125: 1 kHz .. 2.5 kHz
        p13Lane,  // P13: 1 kHz .. 3 kHz
    };

    /** A control update within the chunk: its sample and the band powers it reads. */
    struct Update
    {
        int sample;
        Double4 band;
        Double2 presence;
    };

    void clearState() noexcept;
    /** Runs the detectors over the finite pairs of a chunk, noting the control updates. */
    void detect(const float* left, const float* right, int n, bool allFinite) noexcept;
    /** Runs the control updates, ramps the gains and applies the three cuts over the chunk. */
    void correct(float* left, float* right, int n, bool allFinite, double& minimumGain) noexcept;
    /** The control update: moves the cuts and sets the gain steps; g and step are the gains and
        their steps, one lane per net (the fourth lane is 1 and 0). */
    void updateCuts(const Update& update, double strength, Double4& g, Double4& step) noexcept;
    bool gainsAreUnity() const noexcept { return gain[0] == 1.0 && gain[1] == 1.0 && gain[2] == 1.0; }

    double rate = 48000.0;
    int hop = 16;
    int intervalCounter = 0;
    int warmUpCounter = 0;
    int warmUpNets12 = 0, warmUpNet3 = 0;
    bool idle = false;

    // Detector chains on the mid signal: four bands of a high-pass pair then a low-pass pair, and two
    // more low-pass pairs (P125, P13) fed by the 1 kHz high-pass.
    std::array<BiquadLanes<Double4>, 2> bandHighPass;    // 200 Hz, 1 kHz, 2.5 kHz, 5 kHz
    std::array<BiquadLanes<Double4>, 2> bandLowPass;     // 500 Hz, 4 kHz, 5 kHz, 10 kHz
    std::array<BiquadLanes<Double2>, 2> presenceLowPass; // 2.5 kHz, 3 kHz

    // Correction band-passes, 0 dB at their centres; lane 0 is the left channel, lane 1 the right.
    BiquadLanes<Double2> lowMidCut; // 320 Hz
    BiquadLanes<Double2> harshCut;  // 3500 Hz
    Biquad sibilanceCut;            // 7000 Hz, on the mid only

    double slowCoeff = 0.0, mediumCoeff = 0.0, fastCoeff = 0.0; // 1 s, 50 ms, 5 ms per sample
    Double4 attackCoeff{}, releaseCoeff{};                      // of the cuts, per net, at the control rate
    Double4 bandPowerCoeff{};                                   // per lane of bandPower
    Double2 presencePowerCoeff{};                               // per lane of presencePower

    Double4 bandPower{};     // LM, P14, P255, S
    Double2 presencePower{}; // P125, P13
    std::array<double, 3> cutDb{};
    std::array<double, 3> gain{1.0, 1.0, 1.0};
    std::array<double, 3> gainStep{};

    float strengthTarget = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> strength;
    Readings readings;
    std::array<float, chunkLength> strengthChunk{};
    std::array<Update, chunkLength> updates{}; // the control updates of the chunk
    int numUpdates = 0;
};
