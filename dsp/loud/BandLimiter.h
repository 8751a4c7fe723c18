#pragma once

/** The limiter's band-limiting filter for both channels, on whose output the true-peak
    detection runs: an elliptic low-pass with 0.05 dB of ripple in its passband and 60 dB of
    attenuation in its stopband. From 47 kHz up the passband ends at 20 kHz and the stopband
    starts at 22 kHz; below, the stopband starts at 0.4675 times the rate and the passband
    ends 2 % of the rate under it (at most at 20 kHz).

    Its sections run as a wavefront: they occupy the last lanes of each channel's half of
    eight-float vectors (pass-through sections in front), and section k works on the sample
    k steps behind the first lane, so all sections of both channels advance together in one
    vector step. */
class BandLimiter
{
public:
    static constexpr int maxSections = 8;

    /** Designs the filter for the rate and clears the state. Allocates. */
    void prepare(double sampleRate);
    void reset() noexcept;

    /** Filters n frames of both channels; out may be in. */
    void process(const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    /** Number of sections in use (valid after prepare). */
    int getSections() const noexcept { return sections; }

private:
    /** Per vector, four sections of the left channel then of the right. */
    static constexpr int sectionsPerVector = 4;
    static constexpr int cascadeVectors = maxSections / sectionsPerVector;
    static constexpr int cascadeLanes = 2 * maxSections;

    /** Transposed direct form II states of the wavefront's lanes; y holds each lane's last
        output, the next lane's input. */
    struct SectionStates
    {
        alignas(32) float s1[cascadeLanes] = {};
        alignas(32) float s2[cascadeLanes] = {};
        alignas(32) float y[cascadeLanes] = {};
    };

    /** Coefficients (a0 = 1) laid out as the wavefront's lanes. */
    struct CascadeCoefficients
    {
        alignas(32) float b0[cascadeLanes] = {};
        alignas(32) float b1[cascadeLanes] = {};
        alignas(32) float b2[cascadeLanes] = {};
        alignas(32) float a1[cascadeLanes] = {};
        alignas(32) float a2[cascadeLanes] = {};
    };

    SectionStates state;
    CascadeCoefficients cascade;
    int sections = 0;
    int cascadeVectorsInUse = 1;
};
