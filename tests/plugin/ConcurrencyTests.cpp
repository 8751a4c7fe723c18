// A host's threads against the audio thread, as a DAW runs them: while one thread
// processes blocks, another automates parameters, saves and restores the state, switches
// MATCH and DELTA, resets the statistics and reads the published meters. Under
// ThreadSanitizer this finds data races between them; in every build, the audio must stay
// finite and the state must still restore.
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

TEST(ProcessorConcurrency, HostThreadAgainstTheAudioThread)
{
    MirelAudioProcessor p;
    p.prepareToPlay(48000.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            int position = 0;
            while (!stop.load())
            {
                proctest::fill(buffer, position,
                               [](int ch, int i) {
                                   return 0.7f * std::sin(0.013f * (float)i + (float)ch) *
                                          ((i / 4800) % 2 ? 1.0f : 0.2f);
                               });
                p.processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(buffer.getSample(ch, i)))
                            finite.store(false);
                position += 256;
                blocks.fetch_add(1);
            }
        });

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto params = p.getParameters();
    juce::MemoryBlock saved;
    float readings = 0.0f;
    for (int round = 0; round < 300 || blocks.load() < 200; ++round)
    {
        for (auto* param : params)
            if (unit(rng) < 0.2f)
                param->setValueNotifyingHost(unit(rng));
        switch (round % 6)
        {
        case 0:
            p.getStateInformation(saved);
            break;
        case 1:
            p.setStateInformation(saved.getData(), (int)saved.getSize());
            break;
        case 2:
            p.postMatchSwitch(unit(rng) < 0.5f);
            break;
        case 3:
            p.deltaListen.store(!p.deltaListen.load());
            break;
        case 4:
            p.resetStatsRequest.store(true);
            break;
        default:
            readings += p.published.outputShortTermLufs.load() + p.getLoudnessMatch().getTrimDb();
            break;
        }
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();

    EXPECT_TRUE(finite.load());
    EXPECT_TRUE(std::isfinite(readings));

    // The last state saved under way is whole: a fresh instance restores every value in it.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
    ASSERT_NE(xml, nullptr);
    MirelAudioProcessor restored;
    restored.setStateInformation(saved.getData(), (int)saved.getSize());
    int checked = 0;
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
    {
        const auto id = child->getStringAttribute("id");
        EXPECT_FLOAT_EQ(restored.parameters.getRawParameterValue(id)->load(),
                        (float)child->getDoubleAttribute("value"))
            << id;
        ++checked;
    }
    EXPECT_EQ(checked, 12);
}
