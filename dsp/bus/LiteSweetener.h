#pragma once

#include "dsp/common/BiquadLanes.h"
#include "dsp/simd/Vectors.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** WARMTH, the CLARITY tone curve and WIDE in one double-precision pass.

    WARMTH and CLARITY blend a fixed tone curve into the signal by their amounts; WIDE
    adds band-passed side signal back to the side in four bands, with gains recomputed
    about 1000 times a second from running band powers, and never touches the mid.

    The block is worked through in chunks: the two tone curves run with the left and right
    channels as the two lanes of a vector, then WIDE runs its four bands as four lanes. */
class LiteSweetener
{
public:
    void prepare(double sampleRate, int maxBlock);
    /** Clears the filters and WIDE's state and jumps to the amounts set. */
    void reset();
    /** The WARMTH, CLARITY (tone curve) and WIDE amounts, 0 to 1; process() glides to them
        over 50 ms. Not a number gives 0. */
    void setWarmth(double amount) noexcept;
    void setClarity(double amount) noexcept;
    void setWidth(double amount) noexcept;
    /** right may be nullptr for a mono buffer: then only left is processed. */
    void process(float* left, float* right, int numSamples);

private:
    using Amount = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;
    using Double2 = mirel::simd::Double2;
    using Double4 = mirel::simd::Double4;

    static constexpr int chunkLength = 128;
    static constexpr int numWideBands = 4;

    /** The four WIDE bands, one per lane: mid and side band filters for the powers, the side
        detail filter whose output is added to the side, and the band gains with their
        per-sample ramps. */
    struct WideBands
    {
        // High-pass pair at each band's low edge, then low-pass pair at its high edge.
        std::array<BiquadLanes<Double4>, 4> midFilter;
        std::array<BiquadLanes<Double4>, 4> sideFilter; // the same coefficients, own state
        BiquadLanes<Double4> detail;
        Double4 midPower{}, sidePower{}, cross{};
        Double4 smoothedTarget{};
        Double4 gain{}, gainStep{};

        void clear() noexcept;
        bool atRest() const noexcept;
    };

    void clearState() noexcept;
    /** WARMTH then the CLARITY curve on n samples, from the float input into the double chunk. */
    void applyToneCurves(const float* left, const float* right, int n) noexcept;
    /** WIDE on the n samples of the chunk, in place. */
    void applyWide(int n) noexcept;
    /** Adds the side detail to samples [begin, end) of the chunk; the mid is left as it is. */
    void addSideDetail(int begin, int end) noexcept;
    void updateWideGains(double width) noexcept;

    // Tone curves; lane 0 is the left channel, lane 1 the right.
    std::array<BiquadLanes<Double2>, 3> warmth;       // low shelf, bell, high shelf
    std::array<BiquadLanes<Double2>, 2> clarityCurve; // bell, high shelf
    double warmthTarget = 0.0, clarityTarget = 0.0, widthTarget = 0.0;
    Amount warmthAmount, clarityAmount, widthAmount;

    double wideRate = 48000.0;
    int wideHop = 48;
    int wideCounter = 0;
    bool wideIdle = false;
    WideBands wide;
    double widePowerCoeff = 0.0, wideRiseCoeff = 0.0, wideFallCoeff = 0.0, wideFastFallCoeff = 0.0;

    /** The band boosts of the last width seen at a control update (the width is mostly steady). */
    struct
    {
        double width = -1.0;
        double fullBoost = 0.0, halfBoost = 0.0;
    } boostCache;

    // One chunk of the block: the channels in double and the three smoothed amounts per sample.
    std::array<double, chunkLength> leftChunk{}, rightChunk{};
    std::array<double, chunkLength> warmthChunk{}, clarityChunk{}, widthChunk{};
};
