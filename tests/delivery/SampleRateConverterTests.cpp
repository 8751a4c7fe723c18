#include "cli/SampleRateConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct RatePair
{
    double from, to;
    std::string name;
    double lowerNyquist() const { return 0.5 * std::min(from, to); }
};

void PrintTo(const RatePair& r, std::ostream* os)
{
    *os << r.name;
}

const RatePair ratePairs[] = {{96000.0, 44100.0, "96000_to_44100"},
                              {44100.0, 48000.0, "44100_to_48000"},
                              {48000.0, 96000.0, "48000_to_96000"}};

/** Fills every channel with the signal given as a function of time in seconds. */
juce::AudioBuffer<float> make(int channels, double seconds, double rate,
                              const std::function<double(double)>& f)
{
    const int n = (int)std::lround(seconds * rate);
    juce::AudioBuffer<float> b(channels, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = (float)f(i / rate);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample(ch, i, v);
    }
    return b;
}

juce::AudioBuffer<float> convert(const juce::AudioBuffer<float>& in, const RatePair& r)
{
    juce::AudioBuffer<float> out;
    const auto error = SampleRateConverter::convert(in, r.from, r.to, out);
    EXPECT_TRUE(error.isEmpty()) << error;
    return out;
}

/** The complex amplitude of the component at a whole number of hertz, over whole seconds
    from `fromSecond`, against sin(2 pi f t): magnitude = amplitude, argument = phase. With whole
    seconds every other whole-hertz component is exactly orthogonal to it. */
std::complex<double> component(const juce::AudioBuffer<float>& b, int channel, double rate, double hz,
                               int fromSecond, int seconds)
{
    const int start = (int)(fromSecond * rate), n = (int)(seconds * rate);
    std::complex<double> sum = 0.0;
    const float* x = b.getReadPointer(channel);
    for (int i = start; i < start + n; ++i)
        sum += (double)x[i] * std::polar(1.0, -2.0 * pi * hz * i / rate);
    // sin(wt + p) = (e^{j(wt+p)} - e^{-j(wt+p)}) / 2j: the sum picks the first term.
    return sum * std::complex<double>(0.0, 2.0) / (double)n;
}

double dbOf(double ratio)
{
    return 20.0 * std::log10(ratio);
}

class Conversion : public testing::TestWithParam<RatePair>
{
};
} // namespace

TEST_P(Conversion, OneKilohertzKeepsItsLevelFrequencyAndTime)
{
    const auto r = GetParam();
    const double amplitude = 0.5, phase = 0.7;
    const auto in =
        make(2, 6.0, r.from, [&](double t) { return amplitude * std::sin(2.0 * pi * 1000.0 * t + phase); });
    const auto out = convert(in, r);

    for (int ch = 0; ch < 2; ++ch)
    {
        // Seconds 1 to 5, clear of both ends.
        const auto c = component(out, ch, r.to, 1000.0, 1, 4);
        EXPECT_NEAR(dbOf(std::abs(c) / amplitude), 0.0, 0.01);
        // A time offset shows as a phase offset; 0.01 output samples at 1 kHz is a few mrad.
        const double offsetSamples = (std::arg(c) - phase) / (2.0 * pi * 1000.0) * r.to;
        EXPECT_NEAR(offsetSamples, 0.0, 0.01);
        // The frequency: the phase does not move from one second to the next.
        double drift =
            std::arg(component(out, ch, r.to, 1000.0, 4, 1) / component(out, ch, r.to, 1000.0, 1, 1));
        EXPECT_NEAR(drift / (2.0 * pi * 3.0), 0.0, 1e-6) << "frequency error in Hz";
    }
}

TEST_P(Conversion, PassbandIsFlatToNinetyPercentOfTheLowerNyquistFrequency)
{
    // Forty tones from 20 Hz to 0.9 of the lower Nyquist frequency at once, each at its own
    // whole number of hertz and phase.
    const auto r = GetParam();
    const double top = std::floor(0.9 * r.lowerNyquist());
    std::vector<double> tones;
    for (int k = 0; k < 40; ++k)
        tones.push_back(std::round(20.0 * std::pow(top / 20.0, k / 39.0)));
    const double amplitude = 0.02;
    const auto in = make(1, 4.0, r.from,
                         [&](double t)
                         {
                             double v = 0.0;
                             for (size_t k = 0; k < tones.size(); ++k)
                                 v += amplitude * std::sin(2.0 * pi * tones[k] * t + 0.37 * (double)(k * k));
                             return v;
                         });
    const auto out = convert(in, r);

    double worst = 0.0, worstAt = 0.0;
    for (size_t k = 0; k < tones.size(); ++k)
    {
        const double deviation =
            std::abs(dbOf(std::abs(component(out, 0, r.to, tones[k], 1, 2)) / amplitude));
        if (deviation > worst)
        {
            worst = deviation;
            worstAt = tones[k];
        }
    }
    // Measured: 0.002 dB (96 to 44.1 kHz), 0.006 dB (44.1 to 48 kHz), under 0.00001 dB (48 to 96 kHz);
    // the medium quality is 0.2 dB down at the top.
    EXPECT_LT(worst, 0.01) << "dB at " << worstAt << " Hz";
}

TEST_P(Conversion, AliasesAndImagesAreFarDown)
{
    // Downsampling: tones above the new Nyquist frequency fold back to to - f.
    // Upsampling: a tone f leaves an image at from - f, which lands at from - f or (beyond the
    // new Nyquist frequency) at to - (from - f).
    const auto r = GetParam();
    std::vector<std::pair<double, double>> cases; // input tone, where its alias or image would land
    if (r.to < r.from)
    {
        for (double f : {23000.0, 30000.0, 40000.0})
            cases.push_back({f, r.to - f});
    }
    else
    {
        for (double f : {1000.0, 12000.0, 20000.0})
        {
            const double image = r.from - f;
            cases.push_back({f, image <= 0.5 * r.to ? image : r.to - image});
        }
    }

    const double amplitude = 0.5;
    for (const auto& toneAndLanding : cases)
    {
        const double tone = toneAndLanding.first, landing = toneAndLanding.second;
        SCOPED_TRACE(std::to_string((int)tone) + " Hz");
        const auto in =
            make(1, 4.0, r.from, [&](double t) { return amplitude * std::sin(2.0 * pi * tone * t); });
        const auto out = convert(in, r);
        const double rejection = dbOf(std::abs(component(out, 0, r.to, landing, 1, 2)) / amplitude);
        // Measured: -161 to -249 dB. The 20-bit "high" quality reaches only -138 to -163 dB here,
        // the medium quality -117 to -153 dB.
        EXPECT_LT(rejection, -155.0) << "at " << landing << " Hz";
    }
}

TEST_P(Conversion, PulsesComeOutAtTheirTime)
{
    const auto r = GetParam();
    // A Gaussian pulse narrow enough to be sharp (sigma 76 us) and smooth enough to hold nothing
    // the conversion removes (-200 dB at 20 kHz), at an instant between samples of both rates.
    const double sigma = 76e-6, t0 = 0.0501234567;
    const auto gauss = [&](double t) { return std::exp(-(t - t0) * (t - t0) / (2.0 * sigma * sigma)); };
    const auto in = make(1, 0.2, r.from, gauss);
    const auto out = convert(in, r);

    double worst = 0.0, energy = 0.0, moment = 0.0;
    for (int m = 0; m < out.getNumSamples(); ++m)
    {
        const double y = out.getSample(0, m);
        worst = std::max(worst, std::abs(y - gauss(m / r.to)));
        energy += y * y;
        moment += y * y * m;
    }
    EXPECT_LT(worst, 2e-4) << "the pulse sampled at the new rate";
    EXPECT_NEAR(moment / energy, t0 * r.to, 0.01) << "centre in output samples";

    // A one-sample click where both rates have a sample: the output is symmetric about the
    // same instant, and peaks there.
    const double at = 0.05; // 4800, 2205, 2400 ... samples: whole at every rate here
    juce::AudioBuffer<float> click(1, (int)(0.1 * r.from));
    click.clear();
    click.setSample(0, (int)std::lround(at * r.from), 1.0f);
    const auto clicked = convert(click, r);
    const int centre = (int)std::lround(at * r.to);
    const float* y = clicked.getReadPointer(0);
    EXPECT_EQ(std::max_element(y, y + clicked.getNumSamples()) - y, centre);
    for (int k = 1; k < 20; ++k)
        EXPECT_NEAR(y[centre - k], y[centre + k], 2e-6f) << k;
}

TEST_P(Conversion, ClickAtTheVeryStartIsNeitherCutNorMoved)
{
    // A click on the first frame comes out on the first frame, as high as the same click
    // in the middle of the file.
    const auto r = GetParam();
    const int length = (int)r.from;
    juce::AudioBuffer<float> click(2, length);
    click.clear();
    click.setSample(0, 0, 1.0f);
    click.setSample(1, 0, -0.5f);
    click.setSample(0, length / 2, 1.0f);
    const auto out = convert(click, r);
    const float* y = out.getReadPointer(0);
    const int half = (int)std::lround(0.5 * r.to);
    EXPECT_EQ(std::max_element(y, y + half / 2) - y, 0);
    EXPECT_NEAR(y[0], y[half], 1e-5f);
    EXPECT_NEAR(out.getSample(1, 0), -0.5f * y[0], 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Rates, Conversion, testing::ValuesIn(ratePairs),
                         [](const testing::TestParamInfo<RatePair>& p) { return p.param.name; });

//==============================================================================
TEST(SampleRateConverter, LengthIsTheRoundedProductAndChannelsAreKept)
{
    const struct
    {
        int frames;
        double from, to;
    } cases[] = {{0, 44100, 48000},     {1, 44100, 48000},      {1, 96000, 44100},     {2, 96000, 44100},
                 {3, 48000, 96000},     {441, 44100, 48000},    {1000, 48000, 44100},  {44101, 44100, 96000},
                 {96001, 96000, 44100}, {100003, 88200, 44100}, {12345, 32000, 48000}, {7777, 192000, 44100},
                 {5000, 44100, 192000}};
    for (const auto& c : cases)
        for (int channels : {1, 2, 3})
        {
            SCOPED_TRACE(std::to_string(c.frames) + " frames " + std::to_string((int)c.from) + " to " +
                         std::to_string((int)c.to) + ", " + std::to_string(channels) + " channels");
            // A different constant on each channel.
            juce::AudioBuffer<float> in(channels, c.frames);
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill(in.getWritePointer(ch), 0.1f * (float)(ch + 1), c.frames);
            juce::AudioBuffer<float> out;
            ASSERT_TRUE(SampleRateConverter::convert(in, c.from, c.to, out).isEmpty());
            ASSERT_EQ(out.getNumSamples(), (int)std::llround(c.frames * c.to / c.from));
            ASSERT_EQ(out.getNumChannels(), channels);
            const int n = out.getNumSamples();
            if (n < 1000)
                continue;
            for (int ch = 0; ch < channels; ++ch)
            {
                const double level = 0.1 * (ch + 1);
                EXPECT_NEAR(out.getSample(ch, n / 2), level, 1e-5) << "channel " << ch;
                // The tail is flushed: the last frame, at most a sample past the input's end,
                // still carries the edge of the step.
                EXPECT_GT(out.getSample(ch, n - 1), 0.05 * level) << "channel " << ch;
            }
        }
}

// The input's ends are converted as if silence surrounded it: a tone from the first frame to
// the last comes out exactly as the same tone set in silence (by a span that maps onto whole
// output frames) comes out there, first and last frames included.
TEST(SampleRateConverter, EndsComeOutAsIfSilenceSurroundedTheInput)
{
    const struct
    {
        double from, to;
    } cases[] = {{96000, 44100},  {44100, 48000},  {48000, 96000},
                 {192000, 44100}, {44100, 192000}, {88200, 48000}};
    for (const auto& c : cases)
        for (int frames : {9001, 12345})
        {
            SCOPED_TRACE(std::to_string((int)c.from) + " to " + std::to_string((int)c.to) + ", " +
                         std::to_string(frames) + " frames");
            const int g = std::gcd((int)c.from, (int)c.to);
            const int unitIn = (int)c.from / g, unitOut = (int)c.to / g;
            const int margin = (4096 / unitIn + 1) * unitIn;
            const auto tone = [](int i) { return 0.5f * (float)std::sin(0.05 * i + 1.0); };

            juce::AudioBuffer<float> alone(1, frames), surrounded(1, frames + 2 * margin);
            surrounded.clear();
            for (int i = 0; i < frames; ++i)
            {
                alone.setSample(0, i, tone(i));
                surrounded.setSample(0, margin + i, tone(i));
            }
            juce::AudioBuffer<float> a, b;
            ASSERT_TRUE(SampleRateConverter::convert(alone, c.from, c.to, a).isEmpty());
            ASSERT_TRUE(SampleRateConverter::convert(surrounded, c.from, c.to, b).isEmpty());
            const int shift = margin / unitIn * unitOut;
            double worst = 0.0;
            int worstAt = -1;
            for (int m = 0; m < a.getNumSamples(); ++m)
            {
                const double d = std::abs(a.getSample(0, m) - b.getSample(0, shift + m));
                if (d > worst)
                {
                    worst = d;
                    worstAt = m;
                }
            }
            EXPECT_LT(worst, 1e-6) << "at output frame " << worstAt << " of " << a.getNumSamples();
        }
}

TEST(SampleRateConverter, SameRateIsACopy)
{
    juce::AudioBuffer<float> in(2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        in.setSample(0, i, (float)std::sin(i * 0.37));
        in.setSample(1, i, i == 500 ? 1.0f : 0.0f);
    }
    juce::AudioBuffer<float> out(5, 3);
    ASSERT_TRUE(SampleRateConverter::convert(in, 48000.0, 48000.0, out).isEmpty());
    ASSERT_EQ(out.getNumChannels(), 2);
    ASSERT_EQ(out.getNumSamples(), 1000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(out.getSample(ch, i), in.getSample(ch, i));
}

TEST(SampleRateConverter, BadRatesAreAOneLineError)
{
    juce::AudioBuffer<float> in(2, 100);
    in.clear();
    const double bad[][2] = {{0.0, 44100.0},  {44100.0, 0.0}, {-48000.0, 44100.0},
                             {44100.0, -1.0}, {NAN, 48000.0}, {48000.0, INFINITY}};
    for (const auto& rates : bad)
    {
        juce::AudioBuffer<float> out(2, 10);
        const auto error = SampleRateConverter::convert(in, rates[0], rates[1], out);
        EXPECT_TRUE(error.startsWith("cannot convert from ")) << error;
        EXPECT_TRUE(error.contains("sample rates must be positive")) << error;
        EXPECT_FALSE(error.containsAnyOf("\r\n")) << error;
        EXPECT_EQ(out.getNumSamples(), 0);
    }
}
