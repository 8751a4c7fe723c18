#include "LoudTestSupport.h"

#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace loudtest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** Direct form I biquad in double. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad butterworth(double f0, double fs, bool highPass)
{
    const double w0 = 2.0 * pi * f0 / fs;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * (1.0 / std::sqrt(2.0)));
    const double a0 = 1.0 + alpha;
    Biquad q;
    if (highPass)
    {
        q.b0 = (1.0 + c) / 2.0 / a0;
        q.b1 = -(1.0 + c) / a0;
    }
    else
    {
        q.b0 = (1.0 - c) / 2.0 / a0;
        q.b1 = (1.0 - c) / a0;
    }
    q.b2 = q.b0;
    q.a1 = -2.0 * c / a0;
    q.a2 = (1.0 - alpha) / a0;
    return q;
}

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr int tpFactor = 16;
constexpr int tpHalf = 128;
constexpr int tpTaps = 2 * tpHalf;

/** Table k - 1 reconstructs the point k/16 past a sample from the 256 samples around it. */
const std::vector<float>& truePeakTable()
{
    static const std::vector<float> table = []
    {
        std::vector<float> t((size_t)(tpFactor - 1) * tpTaps);
        const double beta = 12.0;
        for (int k = 1; k < tpFactor; ++k)
        {
            const double frac = (double)k / tpFactor;
            for (int j = 0; j < tpTaps; ++j)
            {
                const double d = (j - (tpHalf - 1)) - frac; // tap j holds sample i - 127 + j
                const double r = d / (tpHalf + 1);
                const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
                t[(size_t)((k - 1) * tpTaps + j)] = (float)(std::sin(pi * d) / (pi * d) * w);
            }
        }
        return t;
    }();
    return table;
}
} // namespace

Stereo Stereo::scaled(double gain) const
{
    Stereo s = *this;
    for (auto* ch : {&s.l, &s.r})
        for (auto& v : *ch)
            v = (float)(v * gain);
    return s;
}

Stereo Stereo::delayed(int samples) const
{
    Stereo s(size());
    for (int i = samples; i < size(); ++i)
    {
        s.l[(size_t)i] = l[(size_t)(i - samples)];
        s.r[(size_t)i] = r[(size_t)(i - samples)];
    }
    return s;
}

Stereo Stereo::tail(int fromSample) const
{
    Stereo s;
    s.l.assign(l.begin() + fromSample, l.end());
    s.r.assign(r.begin() + fromSample, r.end());
    return s;
}

double Stereo::peak() const
{
    return std::max(testsignals::peak(l.data(), size()), testsignals::peak(r.data(), size()));
}

Stereo pinkFullScale(int n, uint32_t seed)
{
    Stereo s;
    s.l = testsignals::pinkNoise(n, 0.25, seed);
    s.r = testsignals::pinkNoise(n, 0.25, seed + 101);
    return s.scaled(1.0 / s.peak());
}

Stereo squareWave(double frequency, double fs, int n)
{
    Stereo s(n);
    for (int i = 0; i < n; ++i)
    {
        const double phaseL = std::fmod(i * frequency / fs, 1.0);
        const double phaseR = std::fmod(i * frequency * 1.37 / fs + 0.25, 1.0);
        s.l[(size_t)i] = phaseL < 0.5 ? 1.0f : -1.0f;
        s.r[(size_t)i] = phaseR < 0.5 ? 1.0f : -1.0f;
    }
    return s;
}

Stereo clicks(double fs, int n)
{
    // Single clicks, click pairs of equal and of opposite sign, on both channels apart.
    Stereo s(n);
    const int spacing = (int)(0.05 * fs);
    int kind = 0;
    for (int i = spacing / 2; i + 2 < n; i += spacing, ++kind)
    {
        auto& ch = (kind % 2 == 0) ? s.l : s.r;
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
        const double phase = 2.0 * pi * fromHz * duration / k * (std::exp(t / duration * k) - 1.0);
        s.l[(size_t)i] = (float)std::sin(phase);
        s.r[(size_t)i] = (float)std::cos(phase);
    }
    return s;
}

Stereo quarterRateSine(double phase, int n)
{
    Stereo s(n);
    for (int i = 0; i < n; ++i)
    {
        s.l[(size_t)i] = (float)std::sin(0.5 * pi * i + phase);
        s.r[(size_t)i] = (float)std::sin(0.5 * pi * i + phase + 0.5);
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
    for (auto* ch : {&s.l, &s.r})
    {
        double x1 = 0.0, x2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double x = dist(rng);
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
            s.l[(size_t)i] += (float)(amplitude * std::sin(a + 0.3 * (double)k));
            s.r[(size_t)i] += (float)(amplitude * std::sin(a + 1.1 * (double)k + 0.7));
        }
    }
    return s;
}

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

double truePeak16(const std::vector<float>& x)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto& table = truePeakTable();
    const int n = (int)x.size();
    std::vector<float> padded((size_t)(n + 2 * tpTaps), 0.0f);
    std::copy(x.begin(), x.end(), padded.begin() + tpTaps);

    double best = testsignals::peak(x.data(), n);
    // Points between sample i and i + 1, from before the first sample to after the last.
    for (int i = -tpHalf; i < n + tpHalf; ++i)
    {
        const float* w = padded.data() + tpTaps + i - (tpHalf - 1);
        for (int k = 0; k < tpFactor - 1; ++k)
        {
            const float* c = table.data() + (size_t)k * tpTaps;
            float acc[8] = {};
            for (int j = 0; j < tpTaps; j += 8)
                for (int m = 0; m < 8; ++m)
                    acc[m] += c[j + m] * w[j + m];
            const double y =
                ((acc[0] + acc[4]) + (acc[2] + acc[6])) + ((acc[1] + acc[5]) + (acc[3] + acc[7]));
            best = std::max(best, std::fabs(y));
        }
    }
    return best;
}

double truePeak16(const Stereo& x)
{
    return std::max(truePeak16(x.l), truePeak16(x.r));
}

Stereo referenceBandSum(const Stereo& in, double fs, double focus)
{
    Stereo out(in.size());
    Biquad lowA[2] = {butterworth(120.0, fs, false), butterworth(120.0, fs, false)};
    Biquad lowB[2] = {lowA[0], lowA[0]};
    Biquad highA[2] = {butterworth(120.0, fs, true), butterworth(120.0, fs, true)};
    Biquad highB[2] = {highA[0], highA[0]};
    for (int i = 0; i < in.size(); ++i)
    {
        double low[2], high[2];
        const double x[2] = {in.l[(size_t)i], in.r[(size_t)i]};
        for (int ch = 0; ch < 2; ++ch)
        {
            low[ch] = lowB[ch](lowA[ch](x[ch]));
            high[ch] = highB[ch](highA[ch](x[ch]));
        }
        const double mid = 0.5 * (low[0] + low[1]);
        const double side = 0.5 * (low[0] - low[1]) * (1.0 - focus);
        out.l[(size_t)i] = (float)(mid + side + high[0]);
        out.r[(size_t)i] = (float)(mid - side + high[1]);
    }
    return out;
}

std::vector<std::array<double, 5>> bandLimitSections(double fs)
{
    // Passband to 20 kHz (or 0.4475 fs), stopband from 22 kHz (or 0.4675 fs).
    const double hi = std::min(0.4675 * fs, 22000.0);
    const double lo = std::min(hi - 0.02 * fs, 20000.0);
    const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod(
        (float)((hi + lo) / 2.0), fs, (float)((hi - lo) / fs), -0.05f, -60.0f);
    std::vector<std::array<double, 5>> sections;
    for (const auto& section : design)
    {
        const float* c = section->coefficients.begin();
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
    for (auto* ch : {&out.l, &out.r})
        for (const auto& c : sections)
        {
            Biquad q{c[0], c[1], c[2], c[3], c[4]};
            for (auto& v : *ch)
                v = (float)q(v);
        }
    return out;
}

void forEachBlock(int total, const std::vector<int>& blockSizes, const std::function<void(int, int)>& fn)
{
    size_t k = 0;
    for (int start = 0; start < total;)
    {
        const int len = std::min(total - start, blockSizes[k++ % blockSizes.size()]);
        fn(start, len);
        start += len;
    }
}

//==============================================================================
void LoudChain::prepare(double fs, int maxBlock)
{
    clipper.setParameters(ceiling, punch, outputMode, focus);
    clipper.prepare(fs, maxBlock);
    limiter.setParameters(ceiling, ceilingMode, outputMode);
    limiter.prepare(fs);
}

void LoudChain::process(float* l, float* r, int n)
{
    clipper.setParameters(ceiling, punch, outputMode, focus);
    clipper.process(l, r, n, nullptr, nullptr);
    limiter.setParameters(ceiling, ceilingMode, outputMode);
    limiter.process(l, r, n);
}

Stereo LoudChain::run(const Stereo& in, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    Stereo out = in;
    forEachBlock(in.size(), {blockSize},
                 [&](int start, int len) { process(out.l.data() + start, out.r.data() + start, len); });
    return out;
}

} // namespace loudtest
