#pragma once

#include "support/ReferenceFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <complex>
#include <vector>

/** Plain per-sample forms of the BUS tone stages, written from what the stages do rather than
    how their loops are laid out: one frame at a time, one filter section after the other in
    direct form I, one band or harmonic after the other, and the library functions (std::log10,
    std::pow, std::arg, std::polar) where the stages take series. The tests hold the chunked,
    vectorised stages against them.

    Each oracle is told where the host's blocks start (startBlock), because a stage decides at a
    block's start whether it idles; within a block it works frame by frame. */
namespace toneoracle
{
/** A second-order section as its difference equation (direct form I). */
using Section = testfilters::Biquad;

/** Sections in series. */
struct Cascade
{
    std::vector<Section> sections;

    double operator()(double x);
    void clear();
};

/** WARMTH and the CLARITY tone curve blended in by their amounts, then WIDE: four bands of
    side detail added to the side with gains renewed once a millisecond from the band powers
    of the mid and the side. */
class Sweetener
{
public:
    Sweetener(double sampleRate, float smile, float clarity, float space);

    void startBlock(float smile, float clarity, float space);
    void process(float& left, float& right);

    /** The gains of the side detail in the four bands at the last frame. */
    const std::array<double, 4>& wideGains() const { return gain; }
    /** Whether WIDE rested at the last frame. */
    bool wideIdles() const { return idle; }

private:
    void updateWide(double width);
    void clearWide();

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> warmthAmount, clarityAmount, widthAmount;
    std::array<Cascade, 2> warmth, brightness; // per channel

    int hop = 48, counter = 0;
    bool idle = false;
    double powerCoeff = 0.0, riseCoeff = 0.0, fallCoeff = 0.0, fastFallCoeff = 0.0;
    std::array<Cascade, 4> midBand, sideBand;
    std::array<Section, 4> detail;
    std::array<double, 4> midPower{}, sidePower{}, crossPower{}, smoothed{}, gain{}, gainStep{};
};

/** FOCUS: the harmonics 2 to 5 of the bass's analytic signal, at the part of their target
    level that the programme lacks, renewed about 3000 times a second. */
class Translator
{
public:
    Translator(double sampleRate, float focus);

    void startBlock(float focus);
    void process(float& left, float& right);
    /** Whether the current block is left alone. */
    bool idles() const { return idle; }

private:
    void update(double a);
    void clear();

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    bool active = true, idle = false;
    double rate = 48000.0, pitchCoeff = 0.0;
    int hop = 16, counter = 0;

    Cascade bass;
    std::array<Section, 5> chainA, chainB; // first-order all-passes (b2 = a2 = 0)
    Cascade envelopeSmoother;
    std::array<Cascade, 4> realSmoother, imagSmoother;

    std::complex<double> previousZ, advanceSum;
    double envelopeSum = 0.0, f0 = 0.0;
    std::array<double, 4> realSum{}, imagSum{}, amplitude{}, amplitudeStep{};
    std::array<std::complex<double>, 4> phase{}, phaseStep{};
};

/** CLARITY's three dynamic cuts (low-mid, harshness, sibilance), each a band-pass of the
    signal added back with the gain of its cut minus one; the cuts follow band power ratios of
    the mid, renewed about 3000 times a second. */
class SafetyNets
{
public:
    SafetyNets(double sampleRate, float clarity);

    void startBlock(float clarity);
    /** Whether the current block is left alone. */
    bool idles() const { return idle; }
    /** The gains of the three nets (low-mid, harshness, sibilance) at the last frame. */
    const std::array<double, 3>& gains() const { return gain; }
    /** One frame in place; returns the lowest of the three gains where it changed the frame, else 1. */
    double process(float& left, float& right);

private:
    void update(double strengthScale);
    void clear();

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> strength;
    bool active = true, idle = false;
    int hop = 16, counter = 0, warmUp = 0, warmUpNets12 = 0, warmUpNet3 = 0;

    Cascade lowMid, p14, harsh, sibilance, p125, p13;
    double slowCoeff = 0.0, mediumCoeff = 0.0, fastCoeff = 0.0;
    double lowMidPower = 0.0, p14Power = 0.0, harshPower = 0.0, sibilancePower = 0.0, p125Power = 0.0,
           p13Power = 0.0;

    std::array<double, 3> attack{}, release{}, cutDb{}, gain{1.0, 1.0, 1.0}, gainStep{};
    std::array<Section, 2> lowMidCut, harshCut;
    Section sibilanceCut;
};
} // namespace toneoracle
