#include "dsp/loud/HalfBandOversampler.h"

#include "dsp/VectorClones.h"
#include "dsp/simd/Vectors.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A stage computes 16 consecutive outputs per channel at a time, in groups of 8 lanes:
// a group is one AVX register or two SSE ones, so the accumulators of both channels
// stay in registers with either instruction set. Stages always compute whole chunks;
// the buffers have room for the overhang, whose outputs nobody reads.
constexpr int group = 8;
constexpr int groupsPerChannel = 2;
constexpr int lanes = group * groupsPerChannel;
constexpr int accumulators = 2 * groupsPerChannel;
constexpr size_t overhang = 2 * lanes;

// The four operations on a group of lanes, written for each compiler in the form its
// vectoriser keeps in registers with both instruction sets.
#if defined(__clang__)
// Vectors are passed by value between always-inlined helpers only, never across a real call.
#pragma GCC diagnostic ignored "-Wpsabi"
#define MIREL_GROUP_INLINE MIREL_ALWAYS_INLINE
#define MIREL_EACH_GROUP

using Group = mirel::simd::Float8;
static_assert(mirel::simd::laneCount<Group> == group, "one group is one vector");

/** acc = c (a + b) */
MIREL_GROUP_INLINE void foldFirst(Group& acc, float c, const float* a, const float* b) noexcept
{
    Group x, y;
    mirel::simd::load(x, a);
    mirel::simd::load(y, b);
    acc = c * (x + y);
}

/** acc += c (a + b) */
MIREL_GROUP_INLINE void foldNext(Group& acc, float c, const float* a, const float* b) noexcept
{
    Group x, y;
    mirel::simd::load(x, a);
    mirel::simd::load(y, b);
    acc += c * (x + y);
}

/** out[2 l] = even[l], out[2 l + 1] = odd[l] */
MIREL_GROUP_INLINE void storeInterleaved(float* out, const Group& even, const float* odd) noexcept
{
    Group o;
    mirel::simd::load(o, odd);
    mirel::simd::store(out, mirel::simd::shuffle<0, 8, 1, 9, 2, 10, 3, 11>(even, o));
    mirel::simd::store(out + group, mirel::simd::shuffle<4, 12, 5, 13, 6, 14, 7, 15>(even, o));
}

/** out[l] = acc[l] + 0.5 centre[l] */
MIREL_GROUP_INLINE void storeWithCentre(float* out, const Group& acc, const float* centre) noexcept
{
    Group c;
    mirel::simd::load(c, centre);
    mirel::simd::store(out, Group(acc + 0.5f * c));
}
#else
// GCC: plain lane loops. With the eight-float vectors of dsp/simd the x86-64-v3 clone runs
// about 10 % faster, but the baseline clone, which has no 32-byte registers, keeps the
// accumulators on the stack and runs four times slower. MIREL_LANE_LOOP keeps such a loop a
// loop, so the vectoriser maps the group onto vector registers; GCC would otherwise unroll it
// first and then vectorise the tap loop around it as in-order reductions, a scalar add per
// tap and lane.
// MIREL_EACH_GROUP unrolls a loop over the groups, so their addresses are constants.
#define MIREL_GROUP_INLINE inline
#if defined(__GNUC__)
#define MIREL_LANE_LOOP _Pragma("GCC unroll 1")
#define MIREL_EACH_GROUP _Pragma("GCC unroll 8")
#else
#define MIREL_LANE_LOOP
#define MIREL_EACH_GROUP
#endif

struct Group
{
    float lane[group];
};

MIREL_GROUP_INLINE void foldFirst(Group& acc, float c, const float* a, const float* b) noexcept
{
    MIREL_LANE_LOOP
    for (int l = 0; l < group; ++l)
        acc.lane[l] = c * (a[l] + b[l]);
}

MIREL_GROUP_INLINE void foldNext(Group& acc, float c, const float* a, const float* b) noexcept
{
    MIREL_LANE_LOOP
    for (int l = 0; l < group; ++l)
        acc.lane[l] += c * (a[l] + b[l]);
}

MIREL_GROUP_INLINE void storeInterleaved(float* out, const Group& even, const float* odd) noexcept
{
    MIREL_LANE_LOOP
    for (int l = 0; l < group; ++l)
    {
        out[2 * l] = even.lane[l];
        out[2 * l + 1] = odd[l];
    }
}

MIREL_GROUP_INLINE void storeWithCentre(float* out, const Group& acc, const float* centre) noexcept
{
    MIREL_LANE_LOOP
    for (int l = 0; l < group; ++l)
        out[l] = acc.lane[l] + 0.5f * centre[l];
}
#endif

/** Channel and first lane of accumulator k, as an offset from channel 0's first lane. */
MIREL_GROUP_INLINE int offsetOf(int k, int stride) noexcept
{
    return (k / groupsPerChannel) * stride + (k % groupsPerChannel) * group;
}

/** Lane l of channel ch: sum over j of taps[j] (x[l - span + j] + x[l - j]), in the order
    of j, with channel ch at x + ch * stride. */
MIREL_GROUP_INLINE void foldedSum(Group (&acc)[accumulators], const float* x, int stride, const float* taps,
                                  int pairs, int span) noexcept
{
    MIREL_EACH_GROUP
    for (int k = 0; k < accumulators; ++k)
        foldFirst(acc[k], taps[0], x + offsetOf(k, stride) - span, x + offsetOf(k, stride));
    for (int j = 1; j < pairs; ++j)
    {
        const float c = taps[j];
        const float* older = x - span + j;
        const float* newer = x - j;
        MIREL_EACH_GROUP
        for (int k = 0; k < accumulators; ++k)
            foldNext(acc[k], c, older + offsetOf(k, stride), newer + offsetOf(k, stride));
    }
}

/** Up stage, inputs i to i + lanes - 1 of both channels (channel 1 at x + xStride):
    the even outputs are folded symmetric sums, the odd ones the input delayed to the
    centre tap. */
MIREL_GROUP_INLINE void upChunk(const float* x, int xStride, float* y, int yStride, int i, const float* taps,
                                int pairs, int span) noexcept
{
    Group acc[accumulators];
    foldedSum(acc, x + i, xStride, taps, pairs, span);

    const int centre = (span - 1) / 2;
    MIREL_EACH_GROUP
    for (int k = 0; k < accumulators; ++k)
        storeInterleaved(y + (k / groupsPerChannel) * yStride + 2 * (i + (k % groupsPerChannel) * group),
                         acc[k], x + offsetOf(k, xStride) + i - centre);
}

/** Down stage, outputs i to i + lanes - 1 of both channels: folded symmetric sums of
    the even input samples plus half the odd one at the centre tap. */
MIREL_GROUP_INLINE void downChunk(const float* even, int evenStride, const float* odd, int oddStride,
                                  float* y, int yStride, int i, const float* taps, int pairs,
                                  int span) noexcept
{
    Group acc[accumulators];
    foldedSum(acc, even + i, evenStride, taps, pairs, span);

    const int centre = (span + 1) / 2;
    MIREL_EACH_GROUP
    for (int k = 0; k < accumulators; ++k)
        storeWithCentre(y + offsetOf(k, yStride) + i, acc[k], odd + offsetOf(k, oddStride) + i - centre);
}

/** Moves the last span samples of a history-plus-block channel to its front. */
inline void keepHistory(float* channel, int span, int blockLength) noexcept
{
    std::memmove(channel, channel + blockLength, (size_t)span * sizeof(float));
}
} // namespace

void HalfBandOversampler::StereoBuffer::allocate(size_t lengthPerChannel)
{
    stride = (int)lengthPerChannel;
    data.assign(2 * lengthPerChannel, 0.0f);
}

void HalfBandOversampler::StereoBuffer::clear() noexcept
{
    std::fill(data.begin(), data.end(), 0.0f);
}

void HalfBandOversampler::prepare(const std::vector<StageDesign>& designs, int maxBlockSize)
{
    maxBlock = std::max(1, maxBlockSize);
    stages.assign(designs.size(), Stage{});
    factor = 1;
    float uncompensated = 0.0f;

    for (size_t s = 0; s < designs.size(); ++s)
    {
        const auto& d = designs[s];
        auto& stage = stages[s];
        using Design = juce::dsp::FilterDesign<float>;
        const auto up = Design::designFIRLowpassHalfBandEquirippleMethod(d.transitionUp, d.stopbandUpDb);
        const auto down =
            Design::designFIRLowpassHalfBandEquirippleMethod(d.transitionDown, d.stopbandDownDb);

        // Orders are 4m + 2: taps 0, 2, .., 2m of each half are nonzero, the centre is 0.5.
        const int upOrder = (int)up->getFilterOrder();
        const int downOrder = (int)down->getFilterOrder();
        jassert(upOrder % 4 == 2 && downOrder % 4 == 2);
        stage.upSpan = upOrder / 2;
        stage.downSpan = downOrder / 2;
        const float* hUp = up->getRawCoefficients();
        const float* hDown = down->getRawCoefficients();
        for (int j = 0; 2 * j < stage.upSpan; ++j)
            stage.upTaps.push_back(2.0f * hUp[2 * j]);
        for (int j = 0; 2 * j < stage.downSpan; ++j)
            stage.downTaps.push_back(hDown[2 * j]);

        const size_t inputLength = (size_t)maxBlock * (size_t)factor + overhang;
        stage.upInput.allocate((size_t)stage.upSpan + inputLength);
        stage.downEven.allocate((size_t)stage.downSpan + inputLength);
        stage.downOdd.allocate((size_t)(stage.downSpan + 1) / 2 + inputLength);

        // Each stage's latency, in host samples, accumulated as the framework does.
        factor *= 2;
        uncompensated += (float)(upOrder + downOrder) * 0.5f / (float)factor;
    }

    oversampled.allocate((size_t)maxBlock * (size_t)factor + overhang);

    // Round the latency up to whole samples with a fractional delay of 0.618 to 1.618
    // samples (a first-order Thiran all-pass stays well behaved in that range).
    float fractional = 1.0f - (uncompensated - std::floor(uncompensated));
    if (fractional == 1.0f)
        fractional = 0.0f;
    else if (fractional < 0.618f)
        fractional += 1.0f;
    latency = uncompensated + fractional;
    useFractionalDelay = fractional > 0.0f;

    int whole = (int)std::floor(fractional);
    float fraction = fractional - (float)whole;
    if (fraction < 0.618f && whole >= 1)
    {
        fraction += 1.0f;
        --whole;
    }
    jassert(whole == 0);
    thiranAlpha = (1.0f - fraction) / (1.0f + fraction);

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        stage.upInput.clear();
        stage.downEven.clear();
        stage.downOdd.clear();
    }
    oversampled.clear();
    thiranIn[0] = thiranIn[1] = 0.0f;
    thiranOut[0] = thiranOut[1] = 0.0f;
}

MIREL_VECTOR_CLONES
std::array<float*, 2> HalfBandOversampler::processUp(const float* left, const float* right, int n) noexcept
{
    jassert(n >= 0 && n <= maxBlock);
    if (stages.empty())
    {
        std::copy(left, left + n, oversampled.channel(0));
        std::copy(right, right + n, oversampled.channel(1));
        return {oversampled.channel(0), oversampled.channel(1)};
    }

    std::copy(left, left + n, stages[0].upInput.channel(0) + stages[0].upSpan);
    std::copy(right, right + n, stages[0].upInput.channel(1) + stages[0].upSpan);

    int len = n;
    for (size_t s = 0; s < stages.size(); ++s, len *= 2)
    {
        auto& stage = stages[s];
        const bool last = s + 1 == stages.size();
        StereoBuffer& target = last ? oversampled : stages[s + 1].upInput;
        float* y = target.channel(0) + (last ? 0 : stages[s + 1].upSpan);

        const float* x = stage.upInput.channel(0) + stage.upSpan;
        for (int i = 0; i < len; i += lanes)
            upChunk(x, stage.upInput.stride, y, target.stride, i, stage.upTaps.data(),
                    (int)stage.upTaps.size(), stage.upSpan);

        for (int ch = 0; ch < 2; ++ch)
            keepHistory(stage.upInput.channel(ch), stage.upSpan, len);
    }
    return {oversampled.channel(0), oversampled.channel(1)};
}

MIREL_VECTOR_CLONES
void HalfBandOversampler::processDown(float* left, float* right, int n) noexcept
{
    jassert(n >= 0 && n <= maxBlock);

    // Each stage halves the rate of the stream in the oversampled buffer, in place.
    for (int s = (int)stages.size() - 1; s >= 0; --s)
    {
        auto& stage = stages[(size_t)s];
        const int len = n << s;
        const int oddSpan = (stage.downSpan + 1) / 2;

        // Split the input into its even and odd phases, behind their history.
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* z = oversampled.channel(ch);
            float* e = stage.downEven.channel(ch) + stage.downSpan;
            float* o = stage.downOdd.channel(ch) + oddSpan;
            for (int k = 0; k < len; ++k)
            {
                e[k] = z[2 * k];
                o[k] = z[2 * k + 1];
            }
        }

        const float* even = stage.downEven.channel(0) + stage.downSpan;
        const float* odd = stage.downOdd.channel(0) + oddSpan;
        for (int i = 0; i < len; i += lanes)
            downChunk(even, stage.downEven.stride, odd, stage.downOdd.stride, oversampled.channel(0),
                      oversampled.stride, i, stage.downTaps.data(), (int)stage.downTaps.size(),
                      stage.downSpan);

        for (int ch = 0; ch < 2; ++ch)
        {
            keepHistory(stage.downEven.channel(ch), stage.downSpan, len);
            keepHistory(stage.downOdd.channel(ch), oddSpan, len);
        }
    }

    const float* z[2] = {oversampled.channel(0), oversampled.channel(1)};
    if (!useFractionalDelay)
    {
        std::copy(z[0], z[0] + n, left);
        std::copy(z[1], z[1] + n, right);
        return;
    }

    // y[i] = x[i - 1] + alpha (x[i] - y[i - 1]) per channel.
    const float alpha = thiranAlpha;
    float xPrev[2] = {thiranIn[0], thiranIn[1]};
    float yPrev[2] = {thiranOut[0], thiranOut[1]};
    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = z[ch][i];
            yPrev[ch] = xPrev[ch] + alpha * (x - yPrev[ch]);
            xPrev[ch] = x;
        }
        left[i] = yPrev[0];
        right[i] = yPrev[1];
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        thiranIn[ch] = xPrev[ch];
        thiranOut[ch] = yPrev[ch];
    }
}
