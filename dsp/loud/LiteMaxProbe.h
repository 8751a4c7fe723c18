#pragma once

/** Interpolating true-peak detector: windowed-sinc interpolation at 1/8 steps
    between the two centre samples of a 64-sample window.

    The block calls compute eight consecutive frames at a time, one frame per
    vector lane, so every frame goes through the same arithmetic whatever the
    block sizes are. The interpolators for k/8 and (8 - k)/8 are mirror images,
    so each pair is computed from the sums and differences of mirrored window
    samples with half the multiplications. */
class LiteMaxProbe
{
public:
    static constexpr int numTaps = 64;
    static constexpr int numPositions = 7;
    /** Frames computed together. */
    static constexpr int lanes = 8;
    /** Age of the older of the two samples a peak estimate lies between, in frames. */
    static constexpr int delay = numTaps / 2;

    void prepare(int unused, double sampleRate);
    void reset();

    /** Pushes one stereo frame and returns the peak estimate between the samples
        32 and 31 frames old. */
    float tick(float left, float right) noexcept;

    /** Pushes numFrames stereo frames; peaks[i] receives what tick would return for frame i. */
    void process(const float* left, const float* right, float* peaks, int numFrames) noexcept;

    /** Pushes numFrames stereo frames; peaks[i] receives the sample peak of frame i only
        (the interpolation is skipped). */
    void processSamplePeaks(const float* left, const float* right, float* peaks, int numFrames) noexcept;

    /** Largest magnitude of the two centre samples at the last frame pushed. */
    float getSamplePeak() const noexcept { return samplePeak; }

private:
    /** Even and odd parts of the pairs 1/8 | 7/8, 2/8 | 6/8, 3/8 | 5/8, and the even 4/8. */
    static constexpr int numFolded = 7;
    /** Each history keeps the last numTaps - 1 samples in front of the newest ones and is
        shifted back when full; the lanes may read up to lanes - 1 samples past the newest. */
    static constexpr int historyLength = 512;
    static constexpr int keep = numTaps - 1;

    void pushFrames(const float* left, const float* right, float* peaks, int numFrames,
                    bool interpolate) noexcept;

    /** Makes room for at least one frame and returns how many fit before the next shift. */
    int roomForFrames() noexcept;

    // Interpolator k - 1 estimates the point k/8 of the way from the sample 32 old to
    // the one 31 old; each has unity gain at DC.
    alignas(32) float taps[numPositions][numTaps] = {};
    // For the tap pair n, 63 - n: (c[n] + c[63 - n]) / 2 and (c[n] - c[63 - n]) / 2 of the
    // positions 1/8, 2/8 and 3/8 (odd parts for 4/8 vanish), each repeated in all lanes.
    alignas(32) float foldedTaps[numTaps / 2][numFolded][lanes] = {};
    // Oldest to newest; the window of the frame whose newest sample sits at p is p - 63 to p.
    alignas(32) float historyL[historyLength] = {};
    alignas(32) float historyR[historyLength] = {};
    int writePos = keep;
    int phaseStep = 1;
    float samplePeak = 0.0f;
};
