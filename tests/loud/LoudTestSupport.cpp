/*
 * Generates the hard test signals, computes a reference band split and band limiting with plain
 * biquads, and drives clipper and limiter as one chain. material() picks a generator with fixed
 * arguments and seeds for each enum value. The setKnobs overloads turn knob values into the
 * stages' own units; LoudChain calls them before preparing or running either stage, so a field
 * changed between blocks counts from the next process call.
 */
#include "LoudTestSupport.h"

#include "support/ReferenceFilters.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace loudtest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

using testfilters::Biquad;

Biquad butterworth(double f0, double fs, bool highPass)
{
    return testfilters::butterworth2(fs, f0, highPass);
}
} // namespace

Stereo pinkFullScale(int n, uint32_t seed)
{
    // The offset seed gives the right channel its own noise. Both channels share one scale factor,
    // which keeps their balance.
    Stereo s;
    s.left = testsignals::pinkNoise(n, 0.25, seed);
    s.right = testsignals::pinkNoise(n, 0.25, seed + 101);
    return s.scaled(1.0 / s.peak());
}

Stereo squareWave(double frequency, double fs, int n)
{
    Stereo s(n);
    for (int i = 0; i < n; ++i)
    {
        // The factor 1.37 and the quarter-period offset keep the edges of the two channels from
        // moving together. At 1 kHz and 48 kHz the left channel holds 24 samples at +1, then 24 at
        // -1, while the right has a period of about 35 samples.
        const double phaseL = std::fmod(i * frequency / fs, 1.0);
        const double phaseR = std::fmod(i * frequency * 1.37 / fs + 0.25, 1.0);
        s.left[(size_t)i] = phaseL < 0.5 ? 1.0f : -1.0f;
        s.right[(size_t)i] = phaseR < 0.5 ? 1.0f : -1.0f;
    }
    return s;
}

Stereo clicks(double fs, int n)
{
    // Single clicks, click pairs of equal and of opposite sign, on both channels apart.
    Stereo s(n);
    const int spacing = (int)(0.05 * fs);
    int kind = 0;
    // At 48 kHz clicks start at sample 1200 and follow every 2400. Kinds 0 and 2 fall on the left,
    // 1 and 3 on the right, so only one channel clicks at a time. The bound i + 2 < n keeps the
    // second sample of a pair inside the buffer.
    for (int i = spacing / 2; i + 2 < n; i += spacing, ++kind)
    {
        auto& ch = (kind % 2 == 0) ? s.left : s.right;
        switch (kind % 4)
        {
        case 0:
            ch[(size_t)i] = 1.0f;
            break;
        case 1:
            ch[(size_t)i] = -1.0f;
            break;
        case 2:
            ch[(size_t)i] = ch[(size_t)i + 1] = 1.0f;
            break;
        default:
            ch[(size_t)i] = 1.0f;
            ch[(size_t)i + 1] = -1.0f;
            break;
        }
    }
    return s;
}

Stereo logSweep(double fromHz, double toHz, double fs, int n)
{
    Stereo s(n);
    const double duration = n / fs;
    const double k = std::log(toHz / fromHz);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        // Integral of the momentary frequency fromHz * exp(k * t / duration), which makes the
        // pitch rise evenly in octaves. From 20 Hz to 20 kHz, k is ln 1000 = 6.91 and half-way the
        // sweep passes 632 Hz. The two frequencies must differ, as k is a divisor.
        const double phase = 2.0 * pi * fromHz * duration / k * (std::exp(t / duration * k) - 1.0);
        s.left[(size_t)i] = (float)std::sin(phase);
        s.right[(size_t)i] = (float)std::cos(phase);
    }
    return s;
}

Stereo quarterRateSine(double phase, int n)
{
    Stereo s(n);
    for (int i = 0; i < n; ++i)
    {
        // A step of a quarter turn per sample puts the tone at fs / 4 for any rate. Phase 0
        // samples the crests (0, 1, 0, -1); phase pi/4 gives only values of magnitude 0.707,
        // hiding a crest 3 dB higher between the samples.
        s.left[(size_t)i] = (float)std::sin(0.5 * pi * i + phase);
        s.right[(size_t)i] = (float)std::sin(0.5 * pi * i + phase + 0.5);
    }
    return s;
}

Stereo cymbalNoise(double fs, int n, uint32_t seed)
{
    // Twice-differenced white noise (rising 12 dB per octave) in decaying bursts.
    Stereo s(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    const int burst = (int)(0.12 * fs);
    for (auto* ch : {&s.left, &s.right})
    {
        double x1 = 0.0, x2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double x = dist(rng);
            // Restarts at 1 every 120 ms and falls with a 30 ms time constant to about e^-4 =
            // 0.018, so every burst begins with a hard attack. The generator runs on from the left
            // channel into the right, which makes their noise differ.
            const double envelope = std::exp(-(double)(i % burst) / (0.03 * fs));
            (*ch)[(size_t)i] = (float)((x - 2.0 * x1 + x2) * envelope);
            x2 = x1;
            x1 = x;
        }
    }
    return s.scaled(1.0 / s.peak());
}

Stereo tones(const std::vector<double>& frequencies, double amplitude, double fs, int n)
{
    Stereo s(n);
    for (size_t k = 0; k < frequencies.size(); ++k)
    {
        for (int i = 0; i < n; ++i)
        {
            const double a = 2.0 * pi * frequencies[k] * i / fs;
            // Tones add up, so the peak can reach the amplitude times the number of tones. The
            // phase steps of 0.3 and 1.1 per tone make the sum line up differently on the two
            // channels.
            s.left[(size_t)i] += (float)(amplitude * std::sin(a + 0.3 * (double)k));
            s.right[(size_t)i] += (float)(amplitude * std::sin(a + 1.1 * (double)k + 0.7));
        }
    }
    return s;
}

// A new Material needs an entry here, a larger size here and in the header, and a case in both
// nameOf and material.
const Material allMaterials[8] = {Material::pink,          Material::square,       Material::clicks,
                                  Material::sweep,         Material::quarterRate0, Material::quarterRate22,
                                  Material::quarterRate45, Material::cymbal};

const char* nameOf(Material m)
{
    switch (m)
    {
    case Material::pink:
        return "pink";
    case Material::square:
        return "square";
    case Material::clicks:
        return "clicks";
    case Material::sweep:
        return "sweep";
    case Material::quarterRate0:
        return "quarterRate0";
    case Material::quarterRate22:
        return "quarterRate22";
    case Material::quarterRate45:
        return "quarterRate45";
    case Material::cymbal:
        return "cymbal";
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets
    // compilers warn about a forgotten one.
    return "?";
}

Stereo material(Material m, double fs, int n)
{
    switch (m)
    {
    case Material::pink:
        return pinkFullScale(n, 1234);
    case Material::square:
        return squareWave(1000.0, fs, n);
    case Material::clicks:
        return clicks(fs, n);
    case Material::sweep:
        return logSweep(20.0, 20000.0, fs, n);
    case Material::quarterRate0:
        return quarterRateSine(0.0, n);
    case Material::quarterRate22:
        return quarterRateSine(pi / 8.0, n);
    case Material::quarterRate45:
        return quarterRateSine(pi / 4.0, n);
    case Material::cymbal:
        return cymbalNoise(fs, n, 99);
    }
    return Stereo(n);
}

Stereo referenceBandSum(const Stereo& in, double fs, double focus)
{
    Stereo out(in.size());
    Biquad lowA[2] = {butterworth(120.0, fs, false), butterworth(120.0, fs, false)};
    // Copied before any sample has run, so the second section of each band starts with clear
    // state. Two equal Butterworth sections in series make the fourth-order slope whose bands sum
    // to an all-pass without a sign flip.
    Biquad lowB[2] = {lowA[0], lowA[0]};
    Biquad highA[2] = {butterworth(120.0, fs, true), butterworth(120.0, fs, true)};
    Biquad highB[2] = {highA[0], highA[0]};
    for (int i = 0; i < in.size(); ++i)
    {
        double low[2], high[2];
        const double x[2] = {in.left[(size_t)i], in.right[(size_t)i]};
        for (int ch = 0; ch < 2; ++ch)
        {
            low[ch] = lowB[ch](lowA[ch](x[ch]));
            high[ch] = highB[ch](highA[ch](x[ch]));
        }
        const double mid = 0.5 * (low[0] + low[1]);
        // Here focus is a fraction from 0 to 1, not a percentage. With lows of 0.6 and 0.2 and
        // focus 0.5, mid is 0.4 and side 0.1, giving 0.5 and 0.3; focus 1 makes the lows mono.
        const double side = 0.5 * (low[0] - low[1]) * (1.0 - focus);
        out.left[(size_t)i] = (float)(mid + side + high[0]);
        out.right[(size_t)i] = (float)(mid - side + high[1]);
    }
    return out;
}

std::vector<std::array<double, 5>> bandLimitSections(double fs)
{
    // Passband to 20 kHz (or 0.4475 fs), stopband from 22 kHz (or 0.4675 fs).
    const double hi = std::min(0.4675 * fs, 22000.0);
    // Keeps the transition at least 0.02 fs wide, as a narrower one needs a higher order. 48 kHz
    // gives 20000 to 22000 Hz; above 100 kHz this margin sets the lower edge, 18160 Hz at 192 kHz.
    const double lo = std::min(hi - 0.02 * fs, 20000.0);
    const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod(
        (float)((hi + lo) / 2.0), fs, (float)((hi - lo) / fs), -0.05f, -60.0f);
    std::vector<std::array<double, 5>> sections;
    for (const auto& section : design)
    {
        const float* c = section->coefficients.begin();
        // JUCE stores the coefficients without a0, so a first-order section holds just b0, b1, a1.
        // Its third value has to move to the a1 place, with zeros for b2 and a2.
        if (section->getFilterOrder() == 1)
            sections.push_back({c[0], c[1], 0.0, c[2], 0.0});
        else
            sections.push_back({c[0], c[1], c[2], c[3], c[4]});
    }
    return sections;
}

Stereo referenceBandLimit(const Stereo& in, double fs)
{
    const auto sections = bandLimitSections(fs);
    Stereo out = in;
    for (auto* ch : {&out.left, &out.right})
        for (const auto& c : sections)
        {
            // Every section starts from clear state and filters the whole channel before the next
            // one. The arithmetic is double, but results pass between sections as float.
            Biquad q{c[0], c[1], c[2], c[3], c[4]};
            for (auto& v : *ch)
                v = (float)q(v);
        }
    return out;
}

void setKnobs(LiteSplitClipper& clipper, float ceiling, float punch, float outputMode, float focus)
{
    clipper.setCeilingDb(ceiling);
    clipper.setGlueAmount(punch / 100.0f);
    // Output mode 0 engages the stage and 1 releases it, in both overloads.
    clipper.setEngaged(outputMode < 0.5f);
    clipper.setFocus(focus / 100.0f);
}

void setKnobs(LiteMaximizer& limiter, float ceiling, float ceilingMode, float outputMode)
{
    limiter.setCeilingDb(ceiling);
    // Ceiling mode 0 selects true peak, 1 sample peak.
    limiter.setTruePeak(ceilingMode < 0.5f);
    limiter.setEngaged(outputMode < 0.5f);
}

//==============================================================================
void LoudChain::prepare(double fs, int maxBlock)
{
    setKnobs(clipper, ceiling, punch, outputMode, focus);
    clipper.prepare(fs, maxBlock);
    setKnobs(limiter, ceiling, ceilingMode, outputMode);
    limiter.prepare(fs, maxBlock);
}

void LoudChain::process(float* l, float* r, int n)
{
    setKnobs(clipper, ceiling, punch, outputMode, focus);
    clipper.process(l, r, n, nullptr, nullptr);
    setKnobs(limiter, ceiling, ceilingMode, outputMode);
    limiter.process(l, r, n);
}

Stereo LoudChain::run(const Stereo& in, int blockSize)
{
    // Held for the whole run. The chain has to be prepared beforehand; run does not do it, and a
    // second run goes on from the state the first one left.
    const juce::ScopedNoDenormals noDenormals;
    return testsignals::runInBlocks(in, {blockSize},
                                    [&](float* l, float* r, int n, int) { process(l, r, n); });
}

} // namespace loudtest
