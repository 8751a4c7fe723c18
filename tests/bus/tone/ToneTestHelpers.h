#pragma once

#include "dsp/bus/LiteSweetener.h"
#include "support/BlockRunner.h"
#include "support/TestSignals.h"

#include <complex>
#include <vector>

/** Helpers of the tone-stage tests: a reference model of the cookbook sections, spectral
    measurements and block-wise runners. */
namespace tonetest
{
using testsignals::Signal;
using testsignals::Stereo;

/** A knob's percentage as the amount a stage takes; the tests speak in the knobs' units. */
inline float amountOf(float percent)
{
    return percent * 0.01f;
}

/** WARMTH, CLARITY and WIDE set from the knobs' percentages (the stage blends in doubles). */
inline void setTone(LiteSweetener& sweetener, float warmth, float clarity, float width)
{
    sweetener.setWarmth((double)warmth * 0.01);
    sweetener.setClarity((double)clarity * 0.01);
    sweetener.setWidth((double)width * 0.01);
}

Stereo stereo(Signal left, Signal right);
Stereo mono(const Signal& both);
Signal sum(const Signal& a, const Signal& b, double gainB = 1.0);
Signal scaled(const Signal& x, double gain);
Signal slice(const Signal& x, int start, int length);
/** Concatenation of the pieces. */
Signal join(std::initializer_list<Signal> pieces);
Signal silence(int numSamples);

/** Reference cookbook section (unnormalised a0), evaluated on the unit circle. */
struct Section
{
    double b0, b1, b2, a0, a1, a2;
    std::complex<double> response(double frequency, double sampleRate) const;
};

Section lowShelf(double fs, double f, double gainDb, double slope);
Section highShelf(double fs, double f, double gainDb, double slope);
Section peaking(double fs, double f, double gainDb, double q);
Section bandPass(double fs, double f, double q);
/** |H|^2 of a bilinear fourth-order Butterworth high-pass or low-pass at fc. */
double butterworth4PowerHighPass(double f, double fc, double fs);
double butterworth4PowerLowPass(double f, double fc, double fs);

/** Cascade response in dB. */
double cascadeDb(const std::vector<Section>& sections, double frequency, double sampleRate);

/** Response in dB of a measured impulse response at frequency (plain DFT of the whole response). */
double impulseResponseDb(const Signal& h, double frequency, double sampleRate);

/** Amplitude of one component over samples [start, start + length) (Hann-windowed DFT). */
double toneAmplitude(const Signal& x, int start, int length, double frequency, double sampleRate);

bool bitIdentical(const Signal& a, const Signal& b, int start = 0, int length = -1);

using testsignals::runInBlocks;
} // namespace tonetest
