#include "cli/Dither.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using Mode = Dither::Mode;
using Signal = std::vector<float>;

constexpr double pi = 3.14159265358979323846;
constexpr double lsb16 = 1.0 / 32768.0;
// The dither knows no sample rate; the spectra below are read as if at 44.1 kHz.
constexpr double fs = 44100.0;
constexpr int fftOrder = 14;
constexpr int fftSize = 1 << fftOrder;

/** Runs one channel through a 16-bit dither in blocks of 512. */
Signal quantise(Signal x, Mode mode, juce::uint32 seed = 1, int bits = 16)
{
    Dither d;
    d.prepare(1, bits, mode, seed);
    for (size_t done = 0; done < x.size(); done += 512)
    {
        float* ch[] = {x.data() + done};
        d.process(ch, 1, (int)std::min<size_t>(512, x.size() - done));
    }
    return x;
}

/** Power per FFT bin, averaged over consecutive segments (rectangular window), scaled so that
    white noise of variance s^2 reads s^2 in every bin and a bin-centred tone of amplitude A
    reads A^2 N / 4. */
std::vector<double> averagedSpectrum(const Signal& x)
{
    juce::dsp::FFT fft(fftOrder);
    std::vector<float> work(2 * fftSize);
    std::vector<double> power(fftSize / 2 + 1, 0.0);
    const int segments = (int)(x.size() / fftSize);
    for (int s = 0; s < segments; ++s)
    {
        std::fill(work.begin(), work.end(), 0.0f);
        std::copy_n(x.begin() + (long)s * fftSize, fftSize, work.begin());
        fft.performRealOnlyForwardTransform(work.data(), true);
        for (int k = 0; k <= fftSize / 2; ++k)
        {
            const double re = work[(size_t)(2 * k)], im = work[(size_t)(2 * k + 1)];
            power[(size_t)k] += (re * re + im * im) / fftSize / segments;
        }
    }
    return power;
}

int binOf(double hz)
{
    return (int)std::lround(hz / fs * fftSize);
}

/** Mean power per bin from lowHz to highHz. */
double bandPower(const std::vector<double>& p, double lowHz, double highHz)
{
    double sum = 0.0;
    const int a = binOf(lowHz), b = binOf(highHz);
    for (int k = a; k <= b; ++k)
        sum += p[(size_t)k];
    return sum / (b - a + 1);
}

double db(double power)
{
    return 10.0 * std::log10(power);
}

double meanOf(const Signal& x)
{
    double s = 0.0;
    for (float v : x)
        s += v;
    return s / (double)x.size();
}

double rmsOf(const Signal& x)
{
    double s = 0.0;
    for (float v : x)
        s += (double)v * v;
    return std::sqrt(s / (double)x.size());
}

const int longLength = 64 * fftSize; // about 24 s
} // namespace

//==============================================================================
TEST(Dither, TpdfOnSilenceIsWhiteNoiseOfHalfAnLsbRms)
{
    // Two uniform values of +-0.5 LSB add 1/12 + 1/12 = 1/6 LSB^2; rounding adds 1/12 more:
    // 1/4 LSB^2, 0.5 LSB rms = -96.3 dBFS at 16 bits. On silence the steps are -1, 0, +1
    // with probabilities 1/8, 3/4, 1/8.
    const auto y = quantise(Signal((size_t)longLength, 0.0f), Mode::tpdf);
    EXPECT_NEAR(rmsOf(y) / lsb16, 0.5, 0.005);
    EXPECT_NEAR(20.0 * std::log10(rmsOf(y)), -96.33, 0.1);
    EXPECT_NEAR(meanOf(y) / lsb16, 0.0, 0.003) << "no DC";

    long counts[3] = {};
    for (float v : y)
    {
        const double k = v / lsb16;
        ASSERT_TRUE(k == -1.0 || k == 0.0 || k == 1.0) << k;
        ++counts[(int)k + 1];
    }
    EXPECT_NEAR((double)counts[1] / longLength, 0.75, 0.005);
    EXPECT_NEAR((double)counts[0] / longLength, 0.125, 0.005);

    // Flat: every 2.7 kHz wide band within 0.2 dB of the whole.
    const auto p = averagedSpectrum(y);
    const double whole = bandPower(p, 20.0, 22000.0);
    EXPECT_NEAR(whole / (lsb16 * lsb16), 0.25, 0.01);
    for (double f = 20.0; f + 2700.0 <= 22000.0; f += 2700.0)
        EXPECT_NEAR(db(bandPower(p, f, f + 2700.0)), db(whole), 0.2) << f << " Hz";
}

TEST(Dither, ChannelsGetIndependentDither)
{
    const int n = 1 << 20;
    Signal left((size_t)n, 0.0f), right((size_t)n, 0.0f);
    Dither d;
    d.prepare(2, 16, Mode::tpdf, 7);
    float* ch[] = {left.data(), right.data()};
    d.process(ch, 2, n);

    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = 0; i < n; ++i)
    {
        lr += (double)left[(size_t)i] * right[(size_t)i];
        ll += (double)left[(size_t)i] * left[(size_t)i];
        rr += (double)right[(size_t)i] * right[(size_t)i];
    }
    EXPECT_LT(std::abs(lr / std::sqrt(ll * rr)), 0.005) << "correlation of the two channels' noise";
    EXPECT_NEAR(std::sqrt(ll / n) / lsb16, 0.5, 0.005);
    EXPECT_NEAR(std::sqrt(rr / n) / lsb16, 0.5, 0.005);
}

TEST(Dither, ShapedMovesTheNoiseFromTheMidrangeToTheTop)
{
    const Signal silence((size_t)longLength, 0.0f);
    const auto tpdf = averagedSpectrum(quantise(silence, Mode::tpdf));
    const auto shapedSignal = quantise(silence, Mode::shaped);
    const auto shaped = averagedSpectrum(shapedSignal);

    // The noise transfer 1 - 1.2 z^-1 + 0.5 z^-2 gives: -11 dB from 1 to 5 kHz, -10 dB below 500 Hz,
    // +8 dB above 15 kHz, and 1 + 1.44 + 0.25 = 2.69 times the power in all (0.82 LSB rms).
    EXPECT_LT(db(bandPower(shaped, 1000.0, 5000.0)) - db(bandPower(tpdf, 1000.0, 5000.0)), -9.0);
    EXPECT_LT(db(bandPower(shaped, 20.0, 500.0)) - db(bandPower(tpdf, 20.0, 500.0)), -8.0);
    EXPECT_GT(db(bandPower(shaped, 15000.0, 22000.0)) - db(bandPower(tpdf, 15000.0, 22000.0)), 6.0);
    EXPECT_NEAR(rmsOf(shapedSignal) / lsb16, 0.82, 0.02);
    EXPECT_LT(rmsOf(shapedSignal) / lsb16, 1.0);
    EXPECT_NEAR(meanOf(shapedSignal) / lsb16, 0.0, 0.003) << "no DC";

    double worst = 0.0;
    for (float v : shapedSignal)
        worst = std::max(worst, std::abs((double)v) / lsb16);
    EXPECT_LE(worst, 4.0) << "the feedback keeps every sample within a few steps";
}

//==============================================================================
// A quiet tone on an exact FFT bin (about 1 kHz): rounding alone turns it into a stepped wave
// full of odd harmonics; dithered, the harmonics vanish into a steady floor.
struct ToneCase
{
    const char* name;
    double levelDbfs;
};

class DitherQuietTone : public testing::TestWithParam<ToneCase>
{
protected:
    static constexpr int toneBin = 372; // 1001.3 Hz at 44.1 kHz

    static Signal tone(double levelDbfs)
    {
        const double amplitude = std::pow(10.0, levelDbfs / 20.0);
        Signal x((size_t)longLength);
        for (int i = 0; i < longLength; ++i)
            x[(size_t)i] = (float)(amplitude * std::sin(2.0 * pi * toneBin * i / fftSize + 0.3));
        return x;
    }

    /** Mean power of the bins around bin k (+-40), leaving out k and its neighbours. */
    static double floorAround(const std::vector<double>& p, int k)
    {
        double sum = 0.0;
        int n = 0;
        for (int j = k - 40; j <= k + 40; ++j)
            if (std::abs(j - k) > 2)
            {
                sum += p[(size_t)j];
                ++n;
            }
        return sum / n;
    }
};

TEST_P(DitherQuietTone, HarmonicsStandAboveTheFloorOnlyWithoutDither)
{
    const double level = GetParam().levelDbfs;
    const auto x = tone(level);
    const double amplitude = std::pow(10.0, level / 20.0);
    const double toneBinPower = amplitude * amplitude * fftSize / 4.0;

    const auto tpdf = averagedSpectrum(quantise(x, Mode::tpdf));
    const auto shaped = averagedSpectrum(quantise(x, Mode::shaped));
    const auto plainSignal = quantise(x, Mode::none);
    const auto plain = averagedSpectrum(plainSignal);

    for (int h = 2; h <= 9; ++h)
    {
        SCOPED_TRACE("harmonic " + std::to_string(h));
        const int k = h * toneBin;
        // 64 averaged segments: a noise bin scatters some 13 % around the floor.
        EXPECT_LT(tpdf[(size_t)k], 1.6 * floorAround(tpdf, k));
        EXPECT_LT(shaped[(size_t)k], 1.6 * floorAround(shaped, k));
    }

    // The dithered tone keeps its level.
    EXPECT_NEAR(db(tpdf[(size_t)toneBin]), db(toneBinPower), 0.3);
    EXPECT_NEAR(db(shaped[(size_t)toneBin]), db(toneBinPower), 0.3);

    if (level > -96.0)
    {
        // At -90 dBFS (1.04 LSB) rounding alone gives a three-step wave: its odd harmonics stand
        // far above the dithered floor (at this level the fifth and seventh; the third and ninth
        // pass near zero).
        int standing = 0;
        for (int h : {3, 5, 7, 9})
            if (db(plain[(size_t)(h * toneBin)]) > db(floorAround(tpdf, h * toneBin)) + 20.0)
                ++standing;
        EXPECT_GE(standing, 2);
    }
    else
    {
        // At -100 dBFS (0.33 LSB) rounding alone loses the tone altogether.
        EXPECT_EQ(rmsOf(plainSignal), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DitherQuietTone,
                         testing::Values(ToneCase{"minus90dBFS", -90.0}, ToneCase{"minus100dBFS", -100.0}),
                         [](const testing::TestParamInfo<ToneCase>& p) { return p.param.name; });

//==============================================================================
TEST(Dither, DitheredErrorHasNoMeanWhereRoundingIsBiased)
{
    // A constant between two steps: rounding alone is off by a fixed amount; with dither the
    // error averages out to zero.
    const int n = 1 << 20;
    for (double offset : {0.1, 0.25, 0.3, 0.5, 0.77, -0.4, -0.5, 1000.3})
    {
        SCOPED_TRACE(offset);
        const Signal x((size_t)n, (float)(offset * lsb16));
        const double exact = (double)x[0] / lsb16;
        const double plainError = meanOf(quantise(x, Mode::none)) / lsb16 - exact;
        EXPECT_NEAR(plainError, std::floor(exact + 0.5) - exact, 1e-9);
        EXPECT_NEAR(meanOf(quantise(x, Mode::tpdf)) / lsb16 - exact, 0.0, 0.003);
        EXPECT_NEAR(meanOf(quantise(x, Mode::shaped)) / lsb16 - exact, 0.0, 0.003);
    }
}

TEST(Dither, ValuesLandOnTheGridWithinTheFormatsRange)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> wide(-1.3f, 1.3f);
    Signal x(100000);
    for (auto& v : x)
        v = wide(rng);
    x[10] = 1.0f;
    x[11] = -1.0f;
    x[12] = 5.0f;
    x[13] = -5.0f;
    x[14] = std::numeric_limits<float>::quiet_NaN();
    x[15] = std::numeric_limits<float>::infinity();
    x[16] = -std::numeric_limits<float>::infinity();
    x[17] = 0.99999f;

    for (int bits : {8, 16, 24})
        for (Mode mode : {Mode::none, Mode::tpdf, Mode::shaped})
        {
            SCOPED_TRACE("bits " + std::to_string(bits) + " mode " + std::to_string((int)mode));
            const double steps = std::ldexp(1.0, bits - 1);
            const double maxError = mode == Mode::none ? 0.5 : mode == Mode::tpdf ? 1.5 : 4.1;
            const auto y = quantise(x, mode, 9, bits);
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double k = (double)y[i] * steps;
                ASSERT_EQ(k, std::floor(k)) << "not on the grid at " << i;
                ASSERT_GE(k, -steps) << i;
                ASSERT_LE(k, steps - 1.0) << i;
                if (i > 17 && std::abs(x[i]) < 1.0f - maxError / steps)
                {
                    ASSERT_LE(std::abs(k - (double)x[i] * steps), maxError) << i;
                }
            }
            EXPECT_EQ(y[12], (float)((steps - 1.0) / steps)) << "clamped to the top step";
            EXPECT_EQ(y[13], -1.0f) << "clamped to the bottom step";
            EXPECT_EQ(y[15], y[12]);
            EXPECT_EQ(y[16], -1.0f);
            if (mode != Mode::shaped)
            {
                EXPECT_EQ(y[10], y[12]) << "full scale rounds to 1 and is clamped";
                EXPECT_NEAR(y[14], 0.0f, 1.5 / steps) << "NaN counts as 0";
            }
        }
}

TEST(Dither, SameSeedSameNoiseWhateverTheBlocks)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> quiet(-1e-3f, 1e-3f);
    const int n = 20000;
    Signal left(n), right(n);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t)i] = quiet(rng);
        right[(size_t)i] = quiet(rng);
    }

    for (Mode mode : {Mode::tpdf, Mode::shaped})
    {
        const auto run = [&](juce::uint32 seed, std::vector<int> blocks, bool resetFirst)
        {
            Signal l = left, r = right;
            Dither d;
            d.prepare(2, 16, mode, seed);
            if (resetFirst)
            {
                Signal scratch(777, 0.1f);
                float* s[] = {scratch.data(), scratch.data()};
                d.process(s, 2, 777);
                d.reset();
            }
            int done = 0;
            for (size_t b = 0; done < n; ++b)
            {
                const int len = std::min(n - done, blocks[b % blocks.size()]);
                float* ch[] = {l.data() + done, r.data() + done};
                d.process(ch, 2, len);
                done += len;
            }
            return std::make_pair(l, r);
        };

        const auto whole = run(42, {n}, false);
        EXPECT_EQ(run(42, {1, 7, 512, 33, 4096}, false), whole) << "block sizes do not matter";
        EXPECT_EQ(run(42, {256}, true), whole) << "reset starts the sequence again";
        const auto other = run(43, {n}, false);
        EXPECT_NE(other.first, whole.first) << "another seed, another noise";
        EXPECT_NE(whole.first, whole.second) << "each channel its own noise";
    }
}

TEST(Dither, NoneIsPlainRoundingAndLeavesGridValuesAlone)
{
    Signal x(65536);
    for (int k = -32768; k < 32768; ++k)
        x[(size_t)(k + 32768)] = (float)(k * lsb16);
    EXPECT_EQ(quantise(x, Mode::none), x);

    const Signal between{(float)(0.49 * lsb16), (float)(0.51 * lsb16), (float)(-0.49 * lsb16),
                         (float)(-0.51 * lsb16), (float)(16383.7 * lsb16)};
    const Signal expected{0.0f, (float)lsb16, 0.0f, (float)-lsb16, (float)(16384 * lsb16)};
    EXPECT_EQ(quantise(between, Mode::none), expected);
}

//==============================================================================
// The quantised values go to a 16-bit file unchanged when the writer is handed k * 2^16 as
// integers: every step from -32768 to 32767 reads back as itself from WAV and FLAC.
TEST(Dither, SixteenBitFilesHoldExactlyTheQuantisedValues)
{
    const int n = 65536;
    juce::AudioBuffer<float> buffer(2, n);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        buffer.setSample(0, i, (float)((i - 32768) * lsb16)); // every step once
        buffer.setSample(1, i, any(rng));
    }
    Dither d;
    d.prepare(1, 16, Mode::shaped, 11);
    float* second[] = {buffer.getWritePointer(1)};
    d.process(second, 1, n);

    std::vector<int> ints[2];
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ints[ch].push_back((int)std::lround(buffer.getSample(ch, i) * 32768.0f) * 65536);
    const int* data[] = {ints[0].data(), ints[1].data(), nullptr};

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    for (juce::AudioFormat* format : {(juce::AudioFormat*)&wav, (juce::AudioFormat*)&flac})
    {
        SCOPED_TRACE(format->getFormatName().toStdString());
        juce::MemoryBlock bytes;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format->createWriterFor(new juce::MemoryOutputStream(bytes, false), 44100.0, 2, 16, {}, 0));
            ASSERT_NE(writer, nullptr);
            ASSERT_TRUE(writer->write(data, n));
        }
        std::unique_ptr<juce::AudioFormatReader> reader(
            format->createReaderFor(new juce::MemoryInputStream(bytes, false), true));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->lengthInSamples, n);
        ASSERT_EQ(reader->bitsPerSample, 16u);
        std::vector<int> back[2] = {std::vector<int>(n), std::vector<int>(n)};
        int* dest[] = {back[0].data(), back[1].data()};
        ASSERT_TRUE(reader->read(dest, 2, 0, n, false));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(back[ch][(size_t)i] / 65536, (int)std::lround(buffer.getSample(ch, i) * 32768.0f))
                    << "channel " << ch << " frame " << i;
    }
}
