#pragma once

#include "dsp/common/SvfLanes.h"
#include "dsp/common/SvfSection.h"
#include "dsp/simd/Vectors.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** FOCUS harmonics: adds the missing 2nd to 5th harmonics of the bass to both channels.

    The harmonics are powers of the bass's analytic signal, so they follow its pitch and
    envelope sample by sample; about 3000 times a second the stage compares each harmonic
    already in the programme with its target level and adds only what is missing, in
    phase with what is there.

    The two all-pass chains of the Hilbert pair run as the two lanes of a vector, and the four
    harmonics (their sums, settings and smoothers) as the four lanes of others. */
class LiteTranslator
{
public:
    void prepare(double sampleRate, int maxBlock);
    /** Clears the filters and the pitch tracking and jumps to the amount set. */
    void reset();
    /** The FOCUS amount, 0 to 1; process() glides to it over 80 ms. Not a number gives 0. */
    void setAmount(float amount) noexcept;
    /** right == nullptr (a mono buffer) leaves the block unprocessed. */
    void process(float* left, float* right, int numSamples);

    /** Relative levels of harmonics 2, 3, 4 and 5. */
    static constexpr double weights[4] = {1.0, 0.7, 0.45, 0.3};

private:
    using Double2 = mirel::simd::Double2;
    using Double4 = mirel::simd::Double4;

    static constexpr int chunkLength = 128;
    static constexpr int numSections = 5;

    /** The two chains of five first-order all-pass sections y = c x + x[-1] - c y[-1]; lane 0 is
        chain A, lane 1 chain B. A section's previous input is the previous output of the section
        before it, so one state per section boundary holds both. */
    struct HilbertPair
    {
        std::array<Double2, numSections> coeff{};
        std::array<Double2, numSections + 1>
            state{}; // previous chain input, then each section's previous output

        void process(Double2& x) noexcept
        {
            for (size_t s = 0; s < numSections; ++s)
            {
                const Double2 y = coeff[s] * x + state[s] - coeff[s] * state[s + 1];
                state[s] = x;
                x = y;
            }
            state[numSections] = x;
        }
    };

    struct Complex
    {
        double re, im;
    };

    void clearState() noexcept;
    /** The bass filter and the Hilbert pair over the finite pairs of a chunk: the mid signal and
        the bass's analytic signal per sample. */
    void analyse(const float* left, const float* right, int n, bool allFinite) noexcept;
    /** The envelope |z| and the powers u^2..u^5 of the unit phasor u = z / |z| per sample. */
    void takePhasorPowers(int n) noexcept;
    /** Runs samples [begin, end) of the chunk, which hold no control update: sums what the
        updates read and adds the harmonics in place. */
    void addHarmonics(float* left, float* right, int begin, int end) noexcept;
    void updateHarmonics(double amount) noexcept;

    double rate = 48000.0;
    double pitchCoeff = 0.0;
    double f0 = 0.0;
    int hop = 16;
    int intervalCounter = 0;
    bool idle = false;

    std::array<SvfSection, 2> bassFilter; // 120 Hz Linkwitz-Riley low-pass
    HilbertPair hilbert;

    Complex previousZ{0.0, 0.0};
    Complex phaseAdvanceSum{0.0, 0.0};
    double envelopeSum = 0.0;
    // One lane per harmonic 2..5: correlation sums, the current settings and their per-sample steps.
    Double4 realSum{}, imagSum{};
    Double4 amplitude{}, phaseRe{}, phaseIm{};
    Double4 amplitudeStep{}, phaseReStep{}, phaseImStep{};

    std::array<SvfSection, 2> envelopeSmoother; // 12 Hz Butterworth pair
    // 12 Hz Butterworth pairs of the real and the imaginary correlation sums, one lane per harmonic.
    std::array<SvfLanes<Double4>, 2> realSmoother, imagSmoother;

    float amountTarget = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;

    // One chunk of the block, per sample: the amount, the mid signal, the analytic signal z, its
    // envelope and the real and imaginary parts of u^2..u^5.
    using ChunkArray = std::array<double, chunkLength>;
    std::array<float, chunkLength> amountChunk{};
    ChunkArray midChunk{}, zReChunk{}, zImChunk{}, envelopeChunk{};
    std::array<ChunkArray, 4> powerReChunk{}, powerImChunk{};
};
