#include "dsp/loud/LiteSplitClipper.h"

#include "dsp/VectorClones.h"
#include "dsp/loud/SoftClip.h"
#include "dsp/simd/Vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The oversampled pass works through its sub-block in chunks of this many samples so
// that the per-sample scratch stays in the first-level cache.
constexpr int chunkLength = 512;
constexpr int guardPeriod = 64;
// Samples per group of the clip pass: eight floats fill an AVX register (two SSE ones).
constexpr int clipLanes = 8;

double effectiveRate(double fs) noexcept
{
    return std::isfinite(fs) && fs >= 8000.0 ? fs : 48000.0;
}

float onePoleCoef(double seconds, double rate) noexcept
{
    return (float)(1.0 - std::exp(-1.0 / (seconds * rate)));
}

float gainFromDb(float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
}

float depthDb(float ratio, float mix) noexcept
{
    const float g = 1.0f - mix * (1.0f - ratio);
    if (!(g < 0.99999f))
        return 0.0f;
    return std::max(20.0f * std::log10(std::max(g, 1.0e-6f)), -100.0f);
}
} // namespace

LiteSplitClipper::LiteSplitClipper() = default;
LiteSplitClipper::~LiteSplitClipper() = default;

void LiteSplitClipper::setCeilingDb(float newCeilingDb) noexcept
{
    ceilingDb = std::clamp(newCeilingDb, -6.0f, 0.0f);
}

void LiteSplitClipper::setGlueAmount(float amount) noexcept
{
    bassCeilingOffsetDb = std::clamp(-2.0f - std::clamp(amount, 0.0f, 1.0f), -8.0f, 0.0f);
}

void LiteSplitClipper::setFocus(float amount) noexcept
{
    focusTarget = std::clamp(amount, 0.0f, 1.0f);
}

void LiteSplitClipper::setEngaged(bool engaged) noexcept
{
    mixTarget = engaged ? 1.0f : 0.0f;
}

std::vector<HalfBandOversampler::StageDesign> LiteSplitClipper::oversamplerStages(double fs)
{
    const double rate = effectiveRate(fs);
    const int count = rate < 88200.0 ? 3 : (rate < 176400.0 ? 2 : 1);
    std::vector<HalfBandOversampler::StageDesign> designs;
    for (int j = 0; j < count; ++j)
    {
        if (j == 0)
            designs.push_back({0.06f, -70.0f, 0.075f, -60.0f});
        else
            designs.push_back({0.12f, -70.0f + 8.0f * (float)j, 0.15f, -60.0f + 8.0f * (float)j});
    }
    return designs;
}

void LiteSplitClipper::prepare(double fs, int maxBlockSize)
{
    sampleRate = effectiveRate(fs);
    maxBlock = std::max(1, maxBlockSize);

    // Half-band FIR stages with integer latency, so the dry path can be aligned exactly.
    oversampler.prepare(oversamplerStages(sampleRate), maxBlock);
    osFactor = oversampler.getFactor();

    osLatency = (int)std::lround(oversampler.getLatencyInSamples());
    splitDelay.prepare(osLatency, maxBlock);
    for (auto& channel : dryAligned)
        channel.assign((size_t)maxBlock, 0.0f);

    // One group of clip lanes more than a chunk, so that a last, partial group can run
    // as a whole one.
    scratchLength = std::min(maxBlock * osFactor, chunkLength);
    const size_t padded = (size_t)scratchLength + clipLanes;
    osBands.assign(padded * 4, 0.0f);
    for (auto* v : {&osCeil, &osBassGain, &osMix, &osFocus, &osHighPeak, &osGuard})
        v->assign(padded, 0.0f);

    const double osRate = osFactor * sampleRate;
    baseSplit.prepare(sampleRate);
    osSplit.prepare(osRate);
    baseSmoothCoef = onePoleCoef(0.03, sampleRate);
    osSmoothCoef = onePoleCoef(0.03, osRate);
    highPeakAttackCoef = onePoleCoef(0.0002, osRate);
    highPeakReleaseCoef = onePoleCoef(0.010, osRate);
    bandPowerCoef = 1.0 - std::exp(-1.0 / (0.3 * osRate));

    reset();
}

void LiteSplitClipper::reset()
{
    oversampler.reset();
    baseSplit.reset();
    osSplit.reset();
    splitDelay.reset();

    ceilingGain = gainFromDb(ceilingDb);
    bassCeilingGain = gainFromDb(bassCeilingOffsetDb);
    mix = mixTarget;
    focusBase = focusOs = focusTarget;
    highPeakEnv = 0.0f;
    guardAmount = 0.0f;
    bandPower[0] = bandPower[1] = 0.0;
    guardCountdown = 0;
    readings = {};
}

namespace
{
// Vectors are passed between always-inlined helpers only, never across a real call.
#pragma GCC diagnostic ignored "-Wpsabi"
using mirel::simd::Double4;
using mirel::simd::Float4;
using mirel::simd::Float8;

/** {v1, v0, v3, v2} */
MIREL_ALWAYS_INLINE Double4 swapPairs(const Double4& v) noexcept
{
    return mirel::simd::shuffle<1, 0, 3, 2>(v, v);
}

/** Bass mono: the low band's side scaled by sideScale = 1 - focus. With the swapped pair,
    lanes 0 and 1 hold mid and side (the side's sign flipped in lane 1), so mid + side
    gives both narrowed channels at once; the high lanes pass unchanged. */
MIREL_ALWAYS_INLINE void narrowLowBand(Double4& bands, double sideScale) noexcept
{
    const Double4 swapped = swapPairs(bands);
    const Double4 mid = 0.5 * (bands + swapped);
    const Double4 side = 0.5 * (bands - swapped) * sideScale;
    const Double4 narrowed = mid + side;
    bands = mirel::simd::shuffle<0, 1, 6, 7>(narrowed, bands);
}

/** The narrowing applies while the focus amount is above 1e-7. */
MIREL_ALWAYS_INLINE bool narrows(double focus) noexcept
{
    return focus > 1.0e-7;
}

inline float onePoleStep(float y, float target, float coef) noexcept
{
    return y + coef * (target - y);
}
} // namespace

MIREL_VECTOR_CLONES void LiteSplitClipper::runHostRatePass(const float* left, const float* right,
                                                           int len) noexcept
{
    float* alignedL = dryAligned[0].data();
    float* alignedR = dryAligned[1].data();
    BandSplit120::Lanes split(baseSplit);
    float focus = focusBase;

    // Narrows sample i's bands and keeps their sum, delayed below.
    const auto keepBandSum = [&](int i, Double4& bands)
    {
        focus = onePoleStep(focus, focusTarget, baseSmoothCoef);
        if (narrows(focus))
            narrowLowBand(bands, 1.0 - focus);
        alignedL[i] = (float)(bands[2] + bands[0]);
        alignedR[i] = (float)(bands[3] + bands[1]);
    };

    // As in the oversampled loop, the second sections run one sample behind the first.
    Double4 next, bands;
    split.processFirst(left[0], right[0], next);
    for (int i = 0; i < len - 1; ++i)
    {
        split.processSecond(next, bands);
        split.processFirst(left[i + 1], right[i + 1], next);
        keepBandSum(i, bands);
    }
    split.processSecond(next, bands);
    keepBandSum(len - 1, bands);

    split.storeTo(baseSplit);
    focusBase = focus;
    splitDelay.process(alignedL, alignedR, alignedL, alignedR, len);
}

/** The one-pole control smoothers of the oversampled pass, written per sample. A
    smoother whose next step leaves it unchanged stays where it is for good, so when all
    four are there the chunk is simply filled. Returns whether they were. */
MIREL_VECTOR_CLONES bool LiteSplitClipper::smoothControls(int n, float ceilTarget, float bassTarget) noexcept
{
    float* const out[4] = {osCeil.data(), osBassGain.data(), osMix.data(), osFocus.data()};
    float* const state[4] = {&ceilingGain, &bassCeilingGain, &mix, &focusOs};
    const float target[4] = {ceilTarget, bassTarget, mixTarget, focusTarget};
    const float coef = osSmoothCoef;

    bool settled = true;
    for (int c = 0; c < 4; ++c)
        settled = settled && onePoleStep(*state[c], target[c], coef) == *state[c];
    if (settled)
    {
        for (int c = 0; c < 4; ++c)
            std::fill(out[c], out[c] + n, *state[c]);
        return true;
    }

    float y[4] = {ceilingGain, bassCeilingGain, mix, focusOs};
    for (int j = 0; j < n; ++j)
        for (int c = 0; c < 4; ++c)
        {
            y[c] = onePoleStep(y[c], target[c], coef);
            out[c][j] = y[c];
        }
    for (int c = 0; c < 4; ++c)
        *state[c] = y[c];
    return false;
}

namespace
{
enum class Narrowing
{
    off,       // the focus amount stays at or below 1e-7
    constant,  // the focus amount stays put above 1e-7
    perSample, // the focus amount glides
};

/** The recursive loop of the oversampled pass, its state held in registers. */
struct Follower
{
    BandSplit120::Lanes split;
    Double4 power; // {low, low, mid/high, mid/high}: each band power twice
    double powerCoef;
    float peakEnv;
    float envCoef[2]; // release, attack
    float* bandsOut;  // four per sample
    float* peakOut;

    /** Samples from..to-1: split, narrow, follow the band powers and the highs' peak. */
    template <Narrowing narrowing>
    MIREL_ALWAYS_INLINE void run(const float* left, const float* right, const float* focus, double sideScale,
                                 int from, int to) noexcept
    {
        if (from >= to)
            return;
        // The second sections run one sample behind the first ones, so that the two
        // recursions of a step do not wait on each other.
        Double4 next, bands;
        split.processFirst(left[from], right[from], next);
        for (int j = from; j < to - 1; ++j)
        {
            split.processSecond(next, bands);
            split.processFirst(left[j + 1], right[j + 1], next);
            follow<narrowing>(bands, focus, sideScale, j);
        }
        split.processSecond(next, bands);
        follow<narrowing>(bands, focus, sideScale, to - 1);
    }

    /** Narrows and follows the bands of sample j and leaves them in the scratch. */
    template <Narrowing narrowing>
    MIREL_ALWAYS_INLINE void follow(Double4& bands, const float* focus, double sideScale, int j) noexcept
    {
        if (narrowing == Narrowing::constant)
            narrowLowBand(bands, sideScale);
        if (narrowing == Narrowing::perSample && narrows(focus[j]))
            narrowLowBand(bands, 1.0 - focus[j]);

        // 0.5 * (L^2 + R^2) of each band, each twice.
        const Double4 squares = bands * bands;
        power = power + powerCoef * (0.5 * (squares + swapPairs(squares)) - power);

        const Float4 b = __builtin_convertvector(bands, Float4);
        std::memcpy(bandsOut + 4 * j, &b, sizeof(b));
        const float peak = std::max(std::fabs(b[2]), std::fabs(b[3]));
        // Chosen by a branch rather than by indexing with the comparison: the envelope
        // mostly releases, so the branch predicts well and the comparison stays off the
        // envelope's recursion (about 1.5 % of the clipper's time).
        const float coef = peak > peakEnv ? envCoef[1] : envCoef[0];
        peakEnv += coef * (peak - peakEnv);
        peakOut[j] = peakEnv;
    }
};
} // namespace

/** The recursive part of the oversampled pass for samples from..to-1: the split, the
    bass narrowing, the band powers and the highs' peak envelope, in a tight loop that
    leaves the bands and the envelope in the scratch for the clips. */
MIREL_VECTOR_CLONES void LiteSplitClipper::followRun(const float* left, const float* right, int from, int to,
                                                     bool focusSettled) noexcept
{
    Follower f{BandSplit120::Lanes(osSplit),
               Double4{bandPower[0], bandPower[0], bandPower[1], bandPower[1]},
               bandPowerCoef,
               highPeakEnv,
               {highPeakReleaseCoef, highPeakAttackCoef},
               osBands.data(),
               osHighPeak.data()};
    const float* focus = osFocus.data();

    if (!focusSettled)
        f.run<Narrowing::perSample>(left, right, focus, 0.0, from, to);
    else if (narrows(focusOs))
        f.run<Narrowing::constant>(left, right, focus, 1.0 - focusOs, from, to);
    else
        f.run<Narrowing::off>(left, right, focus, 0.0, from, to);

    f.split.storeTo(osSplit);
    bandPower[0] = f.power[0];
    bandPower[1] = f.power[2];
    highPeakEnv = f.peakEnv;
}

/** Runs the recursive part over n samples and renews the guard depth every 64 samples:
    none while the bass is at most 6 dB above the mid/high band in power, full from 12 dB. */
void LiteSplitClipper::splitAndFollow(const float* left, const float* right, int n,
                                      bool focusSettled) noexcept
{
    float* guard = osGuard.data();
    int j = 0;
    while (j < n)
    {
        if (guardCountdown < 2)
        {
            followRun(left, right, j, j + 1, focusSettled);
            const double ratioDb =
                10.0 * std::log10(std::max(bandPower[0], 1.0e-20) / std::max(bandPower[1], 1.0e-20));
            guardAmount = (float)std::clamp((ratioDb - 6.0) / 6.0, 0.0, 1.0);
            guardCountdown = guardPeriod;
            guard[j++] = guardAmount;
            continue;
        }
        const int run = std::min(n - j, guardCountdown - 1);
        followRun(left, right, j, j + run, focusSettled);
        std::fill(guard + j, guard + j + run, guardAmount);
        guardCountdown -= run;
        j += run;
    }
}

namespace
{
namespace L = mirel::simd;

/** The low band's ceiling at an oversampled sample: a dominant bass gives way to the
    highs present so that bass plus highs stay under the final clip. */
template <typename T>
MIREL_ALWAYS_INLINE T guardedBassCeiling(T ceil, T ceilAbove, T bassGain, T highPeak, T guard) noexcept
{
    const T bassCeil = bassGain * ceil;
    const T floor = bassCeil * LiteSplitClipper::guardFloor;
    const T room = 0.98f * ceilAbove - highPeak;
    const T target = L::select(room < floor, floor, L::min(bassCeil, room));
    const T guarded = bassCeil + guard * (target - bassCeil);
    return L::select(guard > 0.0f, guarded, bassCeil);
}

/** The deepest clip of a run of samples, lane by lane, as the pair |clipped| / |x| with
    the smallest ratio. Candidates are compared by cross-multiplying, so only the ratio
    read at the end takes a division. Samples with |x| <= 1e-9 never count, and where
    the curve did not act the candidate's ratio is exactly 1, which changes nothing. */
template <typename T> struct DeepestClip
{
    T clipped = L::filled<T>(1.0f);
    T unclipped = L::filled<T>(1.0f);

    MIREL_ALWAYS_INLINE void add(T clippedValue, T x) noexcept
    {
        const T c = L::abs(clippedValue), a = L::abs(x);
        const auto deeper = (a > 1.0e-9f) & (c * unclipped < clipped * a);
        clipped = L::select(deeper, c, clipped);
        unclipped = L::select(deeper, a, unclipped);
    }

    MIREL_ALWAYS_INLINE void readRatio(T& ratio) const noexcept { ratio = clipped / unclipped; }
};

/** One curve over both channels' values of a band. A curve leaves every value at or under
    its knee as it is, so where that holds for all of them it is not evaluated at all. */
template <typename T>
MIREL_ALWAYS_INLINE void clipPair(T (&values)[2], T knee, T ceiling, DeepestClip<T>& deepest) noexcept
{
    if (!L::anyLane((L::abs(values[0]) > knee) | (L::abs(values[1]) > knee)))
        return;
    for (auto& v : values)
    {
        const T clipped = softClipCurve(v, knee, ceiling);
        deepest.add(clipped, v);
        v = clipped;
    }
}

/** All clips of one oversampled sample (or of eight, as lanes): each channel's bands
    against their own ceilings, then their sums against the final one. The outputs are
    the residuals (clipped minus unclipped) scaled by the mix. */
template <typename T>
MIREL_ALWAYS_INLINE void clipSample(const T (&bands)[4], const T& ceil, const T& bassGain, const T& mix,
                                    const T& highPeak, const T& guard, T& outL, T& outR,
                                    DeepestClip<T>& lowDepth, DeepestClip<T>& highDepth) noexcept
{
    using C = LiteSplitClipper;
    const T ceilAbove = ceil * C::finalAbove;
    const T bassCeil = guardedBassCeiling(ceil, ceilAbove, bassGain, highPeak, guard);

    T low[2] = {bands[0], bands[1]};
    T high[2] = {bands[2], bands[3]};
    clipPair(low, C::lowKnee * bassCeil, bassCeil, lowDepth);
    clipPair(high, C::highKnee * ceil, ceil, highDepth);
    T out[2] = {low[0] + high[0], low[1] + high[1]};
    clipPair(out, C::finalKnee * ceilAbove, ceilAbove, highDepth);

    outL = (out[0] - (bands[0] + bands[2])) * mix;
    outR = (out[1] - (bands[1] + bands[3])) * mix;
}

/** Eight samples of four bands each into four lanes of eight samples each. */
MIREL_ALWAYS_INLINE void loadBands(const float* p, Float8 (&bands)[4]) noexcept
{
    // Rows of two samples, four apart, then a 4 x 4 transpose within each half.
    const auto row = [p](int s)
    {
        Float4 first, second;
        mirel::simd::load(first, p + 4 * s);
        mirel::simd::load(second, p + 4 * (s + 4));
        Float8 joined;
        mirel::simd::join(first, second, joined);
        return joined;
    };
    const Float8 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const Float8 t0 = mirel::simd::shuffle<0, 8, 1, 9, 4, 12, 5, 13>(r0, r1);
    const Float8 t1 = mirel::simd::shuffle<2, 10, 3, 11, 6, 14, 7, 15>(r0, r1);
    const Float8 t2 = mirel::simd::shuffle<0, 8, 1, 9, 4, 12, 5, 13>(r2, r3);
    const Float8 t3 = mirel::simd::shuffle<2, 10, 3, 11, 6, 14, 7, 15>(r2, r3);
    bands[0] = mirel::simd::shuffle<0, 1, 8, 9, 4, 5, 12, 13>(t0, t2);
    bands[1] = mirel::simd::shuffle<2, 3, 10, 11, 6, 7, 14, 15>(t0, t2);
    bands[2] = mirel::simd::shuffle<0, 1, 8, 9, 4, 5, 12, 13>(t1, t3);
    bands[3] = mirel::simd::shuffle<2, 3, 10, 11, 6, 7, 14, 15>(t1, t3);
}
} // namespace

/** The non-recursive part of the oversampled pass: the three clips of both channels
    into the residual, with the depth ratios, eight samples at a time as lanes. */
MIREL_VECTOR_CLONES void LiteSplitClipper::clipBands(float* left, float* right, int n, float& lowRatio,
                                                     float& highRatio) noexcept
{
    float* bands = osBands.data();
    const float* ceil = osCeil.data();
    const float* bassGain = osBassGain.data();
    const float* mixes = osMix.data();
    const float* peaks = osHighPeak.data();
    const float* guards = osGuard.data();

    // Every sample goes through the same lane code, the last, partial group too: its
    // unused lanes get silent bands (no clip, ratio 1) and their outputs are dropped.
    DeepestClip<Float8> lowDepth, highDepth;
    for (int j = 0; j < n; j += clipLanes)
    {
        const int lanes = std::min(clipLanes, n - j);
        if (lanes < clipLanes)
            std::fill(bands + 4 * (j + lanes), bands + 4 * (j + clipLanes), 0.0f);
        Float8 b[4], c[5], out[2];
        loadBands(bands + 4 * j, b);
        mirel::simd::load(c[0], ceil + j);
        mirel::simd::load(c[1], bassGain + j);
        mirel::simd::load(c[2], mixes + j);
        mirel::simd::load(c[3], peaks + j);
        mirel::simd::load(c[4], guards + j);
        clipSample(b, c[0], c[1], c[2], c[3], c[4], out[0], out[1], lowDepth, highDepth);
        if (lanes == clipLanes)
        {
            mirel::simd::store(left + j, out[0]);
            mirel::simd::store(right + j, out[1]);
        }
        else
        {
            std::memcpy(left + j, &out[0], sizeof(float) * (size_t)lanes);
            std::memcpy(right + j, &out[1], sizeof(float) * (size_t)lanes);
        }
    }
    Float8 lowRatios, highRatios;
    lowDepth.readRatio(lowRatios);
    highDepth.readRatio(highRatios);
    for (int l = 0; l < clipLanes; ++l)
    {
        lowRatio = std::min(lowRatio, lowRatios[l]);
        highRatio = std::min(highRatio, highRatios[l]);
    }
}

void LiteSplitClipper::runOversampledPass(float* left, float* right, int osLen, float ceilTarget,
                                          float bassTarget, float& lowRatio, float& highRatio) noexcept
{
    for (int start = 0; start < osLen; start += scratchLength)
    {
        const int n = std::min(osLen - start, scratchLength);
        const bool settled = smoothControls(n, ceilTarget, bassTarget);
        splitAndFollow(left + start, right + start, n, settled);
        clipBands(left + start, right + start, n, lowRatio, highRatio);
    }
}

void LiteSplitClipper::process(float* left, float* right, int numSamples, float* deltaLeft, float* deltaRight)
{
    if (left == nullptr || right == nullptr || dryAligned[0].empty() || numSamples <= 0)
        return;

    const float ceilTarget = gainFromDb(ceilingDb);
    const float bassTarget = gainFromDb(bassCeilingOffsetDb);
    float lowRatio = 1.0f;
    float highRatio = 1.0f;
    const bool wantDelta = deltaLeft != nullptr && deltaRight != nullptr;

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int len = std::min(numSamples - start, maxBlock);
        float* l = left + start;
        float* r = right + start;

        runHostRatePass(l, r, len);

        // Only the clipping residual goes through the oversampler.
        const auto os = oversampler.processUp(l, r, len);
        runOversampledPass(os[0], os[1], len * osFactor, ceilTarget, bassTarget, lowRatio, highRatio);
        oversampler.processDown(l, r, len);

        const float* alignedL = dryAligned[0].data();
        const float* alignedR = dryAligned[1].data();
        for (int i = 0; i < len; ++i)
        {
            l[i] += alignedL[i];
            r[i] += alignedR[i];
        }
        if (wantDelta)
        {
            std::copy(alignedL, alignedL + len, deltaLeft + start);
            std::copy(alignedR, alignedR + len, deltaRight + start);
        }
    }

    readings.lowClipDb = depthDb(lowRatio, mix);
    readings.highClipDb = depthDb(highRatio, mix);
}
