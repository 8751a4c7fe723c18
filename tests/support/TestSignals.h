#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

/** Deterministic test signals and measurements shared by the test areas. */
namespace testsignals
{
using Signal = std::vector<float>;

Signal sine(double frequency, double sampleRate, int numSamples, double amplitude = 1.0, double phase = 0.0);
/** Uniform white noise in [-amplitude, amplitude], seeded. */
Signal whiteNoise(int numSamples, double amplitude, uint32_t seed);
/** Pink noise (Voss-McCartney style), normalised to the given RMS, seeded. */
Signal pinkNoise(int numSamples, double rms, uint32_t seed);

double rms(const float* x, int numSamples);
double rmsDb(const float* x, int numSamples);
double peak(const float* x, int numSamples);
inline double rms(const Signal& x)
{
    return rms(x.data(), (int)x.size());
}
inline double rmsDb(const Signal& x)
{
    return rmsDb(x.data(), (int)x.size());
}
inline double peak(const Signal& x)
{
    return peak(x.data(), (int)x.size());
}

/** Amplitude of the component at frequency (single-bin DFT over the whole signal, Hann window). */
double toneAmplitude(const float* x, int numSamples, double frequency, double sampleRate);
inline double toneAmplitude(const Signal& x, double frequency, double sampleRate)
{
    return toneAmplitude(x.data(), (int)x.size(), frequency, sampleRate);
}

/** True peak (linear): the largest sample and the largest of the 15 points between each
    sample and the next, reconstructed at 16x by a 256-tap Kaiser-windowed sinc with silence
    outside the signal (so the ringing past both ends counts). Independent of the plug-in's
    probe. */
double truePeak(const float* x, int numSamples);
/** The same over the samples from..to-1 and the points after each, interpolated from the
    whole signal (so a measured window has no edges of its own to ring at). */
double truePeak(const float* x, int numSamples, int from, int to);
inline double truePeak(const Signal& x)
{
    return truePeak(x.data(), (int)x.size());
}

double toDb(double linear);

/** Two channels of equal length. */
struct Stereo
{
    Signal left, right;

    Stereo() = default;
    Stereo(Signal l, Signal r) : left(std::move(l)), right(std::move(r)) {}
    /** n frames of silence. */
    explicit Stereo(int n) : left((size_t)n, 0.0f), right((size_t)n, 0.0f) {}

    int size() const { return (int)left.size(); }
    /** Appends the other pair's samples to both channels. */
    void append(const Stereo& other);
    Stereo scaled(double gain) const;
    /** Later by the given frames, at the same length (the end drops off). */
    Stereo delayed(int frames) const;
    /** The frames from fromFrame on. */
    Stereo tail(int fromFrame) const;
    /** The larger channel's sample peak (linear). */
    double peak() const;
};

/** The larger channel's true peak (linear). */
double truePeak(const Stereo& x);

/** The parts one after another. */
Stereo concat(std::initializer_list<Stereo> parts);
} // namespace testsignals
