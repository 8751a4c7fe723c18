#include "dsp/loud/BandLimiter.h"

#include "dsp/VectorClones.h"
#include "dsp/simd/Vectors.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstddef>

namespace
{
/** Second-order section, normalised by a0; a first-order one has b2 = a2 = 0. */
struct Section
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};
} // namespace

void BandLimiter::prepare(double rate)
{
    // Elliptic band-limiting low-pass: passband to lo, stopband from hi.
    const double hi = std::min(0.4675 * rate, 22000.0);
    const double lo = std::min(hi - 0.02 * rate, 20000.0);
    const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod(
        (float)((hi + lo) / 2.0), rate, (float)((hi - lo) / rate), -0.05f, -60.0f);

    Section designed[maxSections];
    sections = 0;
    for (const auto& coefficients : design)
    {
        if (sections == maxSections)
            break;
        const float* c = coefficients->coefficients.begin();
        Section& s = designed[sections++];
        if (coefficients->getFilterOrder() == 1)
            s = Section{c[0], c[1], 0.0f, c[2], 0.0f};
        else
            s = Section{c[0], c[1], c[2], c[3], c[4]};
    }

    // Wavefront lanes: the sections fill the last slots of each channel, in list order,
    // behind pass-through sections, so the output always leaves the last slot.
    cascadeVectorsInUse = sections <= sectionsPerVector ? 1 : cascadeVectors;
    const int slots = cascadeVectorsInUse * sectionsPerVector;
    for (int slot = 0; slot < cascadeVectors * sectionsPerVector; ++slot)
    {
        const int section = slot - (slots - sections);
        const Section c = section >= 0 && slot < slots ? designed[section] : Section{};
        for (int ch = 0; ch < 2; ++ch)
        {
            const int lane = (slot / sectionsPerVector) * 2 * sectionsPerVector + ch * sectionsPerVector +
                             slot % sectionsPerVector;
            cascade.b0[lane] = c.b0;
            cascade.b1[lane] = c.b1;
            cascade.b2[lane] = c.b2;
            cascade.a1[lane] = c.a1;
            cascade.a2[lane] = c.a2;
        }
    }

    reset();
}

void BandLimiter::reset() noexcept
{
    state = SectionStates{};
}

namespace
{
// Vectors are passed by value between always-inlined helpers only, never across a real call.
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = mirel::simd::Float8;

/** Each half moves up by one lane: out = {in[3], y[0], y[1], y[2], in[7], y[4], y[5], y[6]}
    where in holds what enters the two halves at lanes 3 and 7. */
MIREL_ALWAYS_INLINE void shiftHalvesUp(Lanes& out, const Lanes& y, const Lanes& in) noexcept
{
    out = mirel::simd::shuffle<11, 0, 1, 2, 15, 4, 5, 6>(y, in);
}

/** The band-limiting wavefront in registers: V vectors of states, last outputs and
    coefficients. */
template <std::size_t V> struct Wavefront
{
    static constexpr std::size_t lanes = mirel::simd::laneCount<Lanes>;
    /** Steps from a frame entering the first slot to leaving the last one. */
    static constexpr int delay = (int)(V * lanes / 2) - 1;

    Lanes s1[V], s2[V], y[V], b0[V], b1[V], b2[V], a1[V], a2[V];

    MIREL_ALWAYS_INLINE void load(const float* s1State, const float* s2State, const float* yState,
                                  const float* const (&c)[5]) noexcept
    {
        for (std::size_t v = 0; v < V; ++v)
        {
            mirel::simd::load(s1[v], s1State + v * lanes);
            mirel::simd::load(s2[v], s2State + v * lanes);
            mirel::simd::load(y[v], yState + v * lanes);
            mirel::simd::load(b0[v], c[0] + v * lanes);
            mirel::simd::load(b1[v], c[1] + v * lanes);
            mirel::simd::load(b2[v], c[2] + v * lanes);
            mirel::simd::load(a1[v], c[3] + v * lanes);
            mirel::simd::load(a2[v], c[4] + v * lanes);
        }
    }

    MIREL_ALWAYS_INLINE void store(float* s1State, float* s2State, float* yState) const noexcept
    {
        for (std::size_t v = 0; v < V; ++v)
        {
            mirel::simd::store(s1State + v * lanes, s1[v]);
            mirel::simd::store(s2State + v * lanes, s2[v]);
            mirel::simd::store(yState + v * lanes, y[v]);
        }
    }

    /** The new frame enters the first slot of each channel, every other slot takes its
        predecessor's last output, and every lane runs its section (transposed direct
        form II). */
    MIREL_ALWAYS_INLINE void step(float xL, float xR) noexcept
    {
        Lanes in[V];
        const Lanes entering = {xL, xL, xL, xL, xR, xR, xR, xR}; // only lanes 3 and 7 enter
        for (std::size_t v = V - 1; v > 0; --v)
            shiftHalvesUp(in[v], y[v], y[v - 1]);
        shiftHalvesUp(in[0], y[0], entering);
        for (std::size_t v = 0; v < V; ++v)
        {
            // b1 · x + s2 does not wait for y, so y reaches the next step's y through
            // two multiply-adds only.
            y[v] = b0[v] * in[v] + s1[v];
            s1[v] = (b1[v] * in[v] + s2[v]) - a1[v] * y[v];
            s2[v] = b2[v] * in[v] - a2[v] * y[v];
        }
    }

    MIREL_ALWAYS_INLINE float leftOut() const noexcept { return y[V - 1][lanes / 2 - 1]; }
    MIREL_ALWAYS_INLINE float rightOut() const noexcept { return y[V - 1][lanes - 1]; }
};

/** n frames through the wavefront. The last slot puts out the frame that entered delay
    steps before; the block's last frames are drained with zeros entering, after the
    states were saved, so the output is complete and the states stay where the input ends. */
template <std::size_t V>
MIREL_ALWAYS_INLINE void runCascade(float* s1State, float* s2State, float* yState, const float* const (&c)[5],
                                    const float* inL, const float* inR, float* outL, float* outR,
                                    int n) noexcept
{
    Wavefront<V> w;
    constexpr int delay = Wavefront<V>::delay;
    w.load(s1State, s2State, yState, c);
    for (int i = 0; i < n; ++i)
    {
        w.step(inL[i], inR[i]);
        if (i >= delay)
        {
            outL[i - delay] = w.leftOut();
            outR[i - delay] = w.rightOut();
        }
    }
    w.store(s1State, s2State, yState);
    for (int i = n; i < n + delay; ++i)
    {
        w.step(0.0f, 0.0f);
        if (i >= delay)
        {
            outL[i - delay] = w.leftOut();
            outR[i - delay] = w.rightOut();
        }
    }
}
} // namespace

MIREL_VECTOR_CLONES
void BandLimiter::process(const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    const float* const coefficients[5] = {cascade.b0, cascade.b1, cascade.b2, cascade.a1, cascade.a2};
    if (cascadeVectorsInUse == 1)
        runCascade<1>(state.s1, state.s2, state.y, coefficients, inL, inR, outL, outR, n);
    else
        runCascade<cascadeVectors>(state.s1, state.s2, state.y, coefficients, inL, inR, outL, outR, n);
}
