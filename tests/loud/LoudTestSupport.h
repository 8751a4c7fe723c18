#pragma once

#include "dsp/loud/LiteMaximizer.h"
#include "dsp/loud/LiteSplitClipper.h"
#include "support/BlockRunner.h"
#include "support/TestSignals.h"

#include <array>
#include <cstdint>
#include <vector>

/** Signals, references and rigs for the LOUD section's tests. */
namespace loudtest
{
using testsignals::Stereo;

/** The knobs set on the LOUD stages as the processor sets them: ceiling in dB, punch (the
    GLUE amount) and focus in percent, ceilingMode and outputMode 0 or 1. */
void setKnobs(LiteSplitClipper& clipper, float ceiling, float punch, float outputMode, float focus);
void setKnobs(LiteMaximizer& limiter, float ceiling, float ceilingMode, float outputMode);

// Hard material, every sample finite; "full scale" means a sample peak of 1.
Stereo pinkFullScale(int n, uint32_t seed);
Stereo squareWave(double frequency, double fs, int n);
Stereo clicks(double fs, int n);
Stereo logSweep(double fromHz, double toHz, double fs, int n);
Stereo quarterRateSine(double phase, int n);
Stereo cymbalNoise(double fs, int n, uint32_t seed);
Stereo tones(const std::vector<double>& frequencies, double amplitude, double fs, int n);

enum class Material
{
    pink,
    square,
    clicks,
    sweep,
    quarterRate0,
    quarterRate22,
    quarterRate45,
    cymbal
};
const char* nameOf(Material m);
/** n samples of the material at rate fs, peaking at about 1 (sweeps run 20 Hz to 20 kHz). */
Stereo material(Material m, double fs, int n);
extern const Material allMaterials[8];

/** The 120 Hz fourth-order Linkwitz-Riley band sum (an all-pass), in double, built
    from bilinear-transformed Butterworth biquads; focus narrows the low band's side. */
Stereo referenceBandSum(const Stereo& in, double fs, double focus);

/** Coefficients {b0, b1, b2, a1, a2} of the limiter's band-limiting low-pass sections for
    rate fs (a first-order section has b2 = a2 = 0). */
std::vector<std::array<double, 5>> bandLimitSections(double fs);

/** The limiter's band-limiting low-pass for rate fs, applied in double. */
Stereo referenceBandLimit(const Stereo& in, double fs);

using testsignals::forEachBlock;

/** The LOUD chain alone as the block driver runs it: clipper (with final clip), limiter. */
struct LoudChain
{
    LiteSplitClipper clipper;
    LiteMaximizer limiter;

    float ceiling = -0.3f, punch = 50.0f, outputMode = 0.0f, focus = 0.0f, ceilingMode = 0.0f;

    void prepare(double fs, int maxBlock);
    void process(float* l, float* r, int n);
    Stereo run(const Stereo& in, int blockSize);
    int latency() const { return clipper.getOsLatency() + limiter.getLookahead(); }
};
} // namespace loudtest
