#pragma once

#include "dsp/bus/Lanes.h"
#include "dsp/bus/SvfSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** FOCUS harmonics: adds the missing 2nd to 5th harmonics of the bass to both channels.

    The harmonics are powers of the bass's analytic signal, so they follow its pitch and
    envelope sample by sample; about 3000 times a second the stage compares each harmonic
    already in the programme with its target level and adds only what is missing, in
    phase with what is there.

    The two all-pass chains of the Hilbert pair run as the two lanes of a vector, and the four
    harmonics as the four lanes of another. */
class LiteTranslator
{
public:
    /** focus is the raw parameter value in percent. */
    void prepare(double sampleRate, float focus);
    void reset(float focus);
    /** right == nullptr (a mono buffer) leaves the block unprocessed. */
    void process(float* left, float* right, int numSamples, float focus);

    /** Relative levels of harmonics 2, 3, 4 and 5. */
    static constexpr double weights[4] = {1.0, 0.7, 0.45, 0.3};

private:
    using Double2 = lanes::Double2;
    using Double4 = lanes::Double4;

    static constexpr int chunkLength = 128;

    /** First-order all-pass sections y = c x + x[-1] - c y[-1]; lane 0 is chain A, lane 1 chain B. */
    struct AllPassLanes
    {
        Double2 coeff{}, previousInput{}, previousOutput{};

        void process(Double2& x) noexcept
        {
            const Double2 y = coeff * x + previousInput - coeff * previousOutput;
            previousInput = x;
            previousOutput = y;
            x = y;
        }
    };

    /** Fourth-order Butterworth low-pass at 12 Hz, stepped at the control rate. */
    struct ControlSmoother
    {
        SvfSection first, second;

        double process(double x) noexcept { return second.processLow(first.processLow(x)); }
    };

    struct Complex
    {
        double re, im;
    };

    static float amountFromPercent(float value) noexcept;

    void clearState() noexcept;
    /** Runs samples [begin, end) of a run without control updates: adds the harmonics in place. */
    void addHarmonics(float* left, float* right, int begin, int end) noexcept;
    void updateHarmonics(double amount) noexcept;

    double rate = 48000.0;
    double pitchCoeff = 0.0;
    double f0 = 0.0;
    Complex previousZ{0.0, 0.0};
    Complex phaseAdvanceSum{0.0, 0.0};
    double envelopeSum = 0.0;
    int hop = 16;
    int intervalCounter = 0;
    bool idle = false;

    std::array<SvfSection, 2> bassFilter; // 120 Hz Linkwitz-Riley low-pass
    std::array<AllPassLanes, 5> hilbert;  // chain A in lane 0, chain B in lane 1
    ControlSmoother envelopeSmoother;
    std::array<ControlSmoother, 4> realSmoother, imagSmoother; // harmonics 2..5

    // Per harmonic 2..5, one lane each: correlation sums, then the current settings and their steps.
    Double4 realSum{}, imagSum{};
    Double4 amplitude{}, phaseRe{}, phaseIm{};
    Double4 amplitudeStep{}, phaseReStep{}, phaseImStep{};

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    std::array<float, chunkLength> amountChunk{};
};
