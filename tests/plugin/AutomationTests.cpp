// A host that automates everything at once: every parameter jumping to random values at
// random block boundaries, blocks of every size, the switches, DELTA, MATCH, resets and
// re-preparation for other rates and block sizes, on loud material with damaged samples. The
// processor must stay finite and bounded throughout and hold its ceiling again once the
// controls settle.
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
/** Loud, bright programme with a bass line, a click every 0.3 s, a silent stretch every
    few seconds and, now and then, a sample that is not a number or infinite. */
float programme(int channel, int i, double rate)
{
    const double t = i / rate;
    if (std::fmod(t, 4.0) > 3.6)
        return 0.0f;
    if (i % 9973 == 17)
        return channel == 0 ? std::numeric_limits<float>::quiet_NaN()
                            : std::numeric_limits<float>::infinity();
    const uint32_t h = (uint32_t)i * 2654435761u + (uint32_t)channel * 40503u;
    const float noise = (float)((h >> 8) & 0xffff) / 32768.0f - 1.0f;
    const float bass = (float)std::sin(2.0 * 3.14159265358979 * 45.0 * t);
    const float click = (i % (int)(0.3 * rate)) == 0 ? 1.0f : 0.0f;
    return 0.6f * noise + 0.5f * bass + click;
}
} // namespace

TEST(Automation, EverythingAtOnceStaysFiniteAndBoundedAndTheCeilingHoldsAfterwards)
{
    for (double rate : {44100.0, 96000.0})
    {
        MirelAudioProcessor p;
        p.prepareToPlay(rate, 512);
        std::mt19937 rng(2026);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::uniform_int_distribution<int> blockSize(1, 2048);
        juce::MidiBuffer midi;
        const auto params = p.getParameters();

        int position = 0;
        float largest = 0.0f, largestDelta = 0.0f;
        bool allFinite = true;
        const auto play = [&](int n)
        {
            juce::AudioBuffer<float> block(2, n);
            proctest::fill(block, position, [&](int ch, int i) { return programme(ch, i, rate); });
            const bool listening = p.deltaListen.load();
            p.processBlock(block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float x = block.getSample(ch, i);
                    allFinite = allFinite && std::isfinite(x);
                    float& bound = listening ? largestDelta : largest;
                    bound = std::max(bound, std::fabs(x));
                }
            position += n;
        };

        // Ten seconds of chaos.
        while (position < (int)(10.0 * rate))
        {
            for (auto* param : params)
                if (unit(rng) < 0.25f)
                    param->setValueNotifyingHost(unit(rng));
            const float event = unit(rng);
            if (event < 0.02f)
                p.deltaListen.store(!p.deltaListen.load());
            else if (event < 0.04f)
                p.postMatchSwitch(unit(rng) < 0.5f);
            else if (event < 0.05f)
                p.resetStatsRequest.store(true);
            else if (event < 0.055f)
                p.reset();
            else if (event < 0.06f)
                // The user picks another audio device: another rate and block size.
                p.prepareToPlay(unit(rng) < 0.5f ? rate : 48000.0,
                                1 << std::uniform_int_distribution<int>(5, 12)(rng));
            play(blockSize(rng));
        }
        EXPECT_TRUE(allFinite) << rate;
        // Far from any level the chain can make on purpose (MATCH and Pre-master included):
        // a sanity bound that an unstable filter or gain would break.
        EXPECT_LT(largest, 8.0f) << rate;
        // DELTA is what the LOUD section removes from the driven signal: with up to 33 dB of
        // drive (LOUD plus the legacy drive) on peaks of 2, up to about 94.
        EXPECT_LT(largestDelta, 128.0f) << rate;

        // Then a host that settles: Client, TRUE PEAK, -1 dB ceiling, no DELTA, no MATCH.
        p.deltaListen.store(false);
        p.postMatchSwitch(false);
        proctest::setParam(p, "outputMode", 0.0f);
        proctest::setParam(p, "ceilingMode", 0.0f);
        proctest::setParam(p, "ceiling", -1.0f);
        proctest::setParam(p, "loudness", 12.0f);
        for (int second = 0; second < 3; ++second)
        {
            largest = 0.0f;
            for (int k = 0; k < (int)rate / 256; ++k)
                play(256);
        }
        EXPECT_TRUE(allFinite) << rate;
        EXPECT_LE(largest, std::pow(10.0f, -1.0f / 20.0f) * 1.006f) << rate;
    }
}
