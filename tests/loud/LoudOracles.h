#pragma once

#include <array>
#include <vector>

/** Plain per-sample forms of the limiter and its true-peak probe, written the textbook
    way (a 64-sample window shifted by one frame, one dot product per position, a
    sliding maximum taken by brute force, one filter section after the other), for the
    tests to hold the block-wise, vectorised stages against. */
namespace loudoracle
{
/** Interpolating peak detector: windowed-sinc interpolation at k/8 between the samples
    32 and 31 frames old (every k from 1 to 7, or 2, 4, 6 from 88.2 kHz), and the
    magnitudes of those two samples themselves, over both channels. */
class Probe
{
public:
    explicit Probe(double sampleRate);

    /** Pushes a frame and returns its interpolated peak. */
    float push(float left, float right);
    /** Pushes a frame and returns the larger magnitude of the two centre samples. */
    float pushSamplePeak(float left, float right);

private:
    void shiftIn(float left, float right);
    float centrePeak() const;

    std::array<std::array<double, 64>, 8> taps{}; // taps[k] for the position k/8
    int positionStep = 1;
    std::array<float, 64> windowL{}, windowR{}; // oldest first
};

/** The limiter one frame at a time. */
class Limiter
{
public:
    Limiter(double sampleRate, float ceilingDb, bool truePeak, bool client);

    /** Switches the output mode: the mix fades out in 30 ms, and in along a straight line
        over the look-ahead, whole when the first frame from after the switch comes out. */
    void setClient(bool client)
    {
        const float target = client ? 1.0f : 0.0f;
        rising = target > mixTarget || (rising && target == mixTarget);
        if (target > mixTarget)
            riseStep = (1.0f - mix) / (float)lookahead;
        mixTarget = target;
    }

    /** Limits one frame in place (the output lags by lookahead frames). */
    void process(float& left, float& right);

    int lookahead = 0;
    /** Effective gain of the last frame (what the gain reading reports the lowest of). */
    float lastEffectiveGain = 1.0f;

private:
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
        double operator()(double x);
    };

    std::vector<Section> sections[2];
    Probe probe;
    bool truePeakMode;
    float threshold;
    float safetyFactor;
    int window = 0; // frames of peaks the sliding maximum spans

    std::vector<float> peakHistory;      // every frame's peak over its frames' threshold, oldest first
    std::vector<float> thresholdHistory; // the threshold every frame came in with
    std::vector<float> detectHistory[2]; // detection signal of every frame
    std::vector<float> rawHistory[2];    // input of every frame

    float gain = 1.0f, slow = 1.0f, safety = 1.0f, mix = 1.0f, mixTarget = 1.0f;
    bool rising = false;
    float riseStep = 0.0f;
    float attack, release, slowRelease, safetyRelease, mixCoef;

    // Share of the detection power above 6 kHz, with its headroom trim.
    float splitCoef, splitPole, powerCoef, shareAttack, shareRelease;
    float low[2] = {}, previous[2] = {};
    float highPower = 0.0f, fullPower = 0.0f, share = 0.0f, trim = 1.0f;
    int countdown = 0;
};
} // namespace loudoracle

namespace loudoracle
{
/** The band-split clipper one sample at a time: at the host rate the 120 Hz
    Linkwitz-Riley split (two state-variable sections per band, in series), the bass
    narrowing and the delay of the band sum; at the oversampled rate (the framework's
    own oversampler, same stages) the same split, the smoothed controls, the band
    powers, the highs' peak envelope, the bass guard renewed every 64 samples and the
    three clips, whose residual is resampled and added to the delayed band sum. */
class SplitClipper
{
public:
    struct Settings
    {
        float ceiling = -0.3f, punch = 50.0f, outputMode = 0.0f, focus = 0.0f;
    };
    /** Settings taking effect from a host sample on. */
    struct Change
    {
        int from;
        Settings settings;
    };

    struct Result
    {
        std::vector<float> left, right;
        std::vector<float> lowRatio, highRatio, mix; // per oversampled sample
        int factor = 1, latency = 0;
        /** clipLowDb and clipHighDb of a host block [start, end). */
        std::pair<float, float> depthDb(int start, int end) const;
    };

    static Result run(double sampleRate, const std::vector<float>& left, const std::vector<float>& right,
                      const std::vector<Change>& changes);
};
} // namespace loudoracle
