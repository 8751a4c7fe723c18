// The cost of an independent open true-peak limiter (x42-dpl, hosted through lilv)
// on the same kind of programme and block size, so the chain's cost can be compared
// with it in the same run.
#include "ProcessorSetup.h"

#include <benchmark/benchmark.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        auto [it, inserted] = ids.emplace(uri, (LV2_URID)ids.size() + 1);
        return it->second;
    }
};

/** x42-dpl (stereo) in true-peak mode with its other controls at their defaults, hosted
    through lilv for blocks of up to maxBlock frames. */
class X42Limiter
{
public:
    X42Limiter(double rate, int maxBlock)
        : inL((size_t)maxBlock), inR((size_t)maxBlock), outL((size_t)maxBlock), outR((size_t)maxBlock)
    {
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, "http://gareus.org/oss/lv2/dpl#stereo");
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin == nullptr)
            return;

        map = {&uridMap, &UridMap::map};
        mapFeature = {LV2_URID__map, &map};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        instance = lilv_plugin_instantiate(plugin, rate, features);
        if (instance == nullptr)
            return;

        const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
        controls.assign(numPorts, 0.0f);
        LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
        LilvNode* inputClass = lilv_new_uri(world, LILV_URI_INPUT_PORT);
        LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
        int audioIn = 0, audioOut = 0;
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, inputClass);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audioClass))
            {
                float* buf = isInput ? (audioIn++ == 0 ? inL.data() : inR.data())
                                     : (audioOut++ == 0 ? outL.data() : outR.data());
                lilv_instance_connect_port(instance, i, buf);
            }
            else if (lilv_port_is_a(plugin, port, atomClass))
            {
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(isInput ? atomIn.data() : atomOut.data());
                seq->atom.type = UridMap::map(&uridMap, LV2_ATOM__Sequence);
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                lilv_instance_connect_port(instance, i, seq);
            }
            else
            {
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
                controls[i] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
                lilv_node_free(def);
                if (symbol == "truepeak")
                    controls[i] = 1.0f;
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
        }
        for (auto* node : {audioClass, inputClass, atomClass})
            lilv_node_free(node);
        lilv_instance_activate(instance);
    }

    ~X42Limiter()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
    }

    bool loaded() const noexcept { return instance != nullptr; }

    /** Limits n frames (at most maxBlock) of left and right, times gain, into its own
        output buffers. */
    void run(const float* left, const float* right, int n, float gain)
    {
        std::transform(left, left + n, inL.begin(), [gain](float x) { return x * gain; });
        std::transform(right, right + n, inR.begin(), [gain](float x) { return x * gain; });
        reinterpret_cast<LV2_Atom_Sequence*>(atomOut.data())->atom.size = (uint32_t)atomOut.size() - 8;
        lilv_instance_run(instance, (uint32_t)n);
        benchmark::DoNotOptimize(outL.data());
    }

private:
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap uridMap;
    LV2_URID_Map map{};
    LV2_Feature mapFeature{};
    std::vector<float> inL, inR, outL, outR, controls;
    std::vector<uint8_t> atomIn = std::vector<uint8_t>(4096), atomOut = std::vector<uint8_t>(8192);
};

/** x42-dpl for the benchmark's rate and block size, or null (the benchmark skipped) when
    it is not installed. */
std::unique_ptr<X42Limiter> loadX42(benchmark::State& state)
{
    auto limiter = std::make_unique<X42Limiter>((double)state.range(0), (int)state.range(1));
    if (limiter->loaded())
        return limiter;
    state.SkipWithError("x42-dpl is not installed (Debian package x42-plugins)");
    return nullptr;
}

// x42-dpl gets the programme +6 dB, as the processor's LOUD drive in the benchmark gives it.
constexpr float x42Drive = 2.0f;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + (long)(v.size() / 2), v.end());
    return v[v.size() / 2];
}
} // namespace

static void BM_ReferenceLimiterX42TruePeak(benchmark::State& state)
{
    const auto limiter = loadX42(state);
    if (limiter == nullptr)
        return;
    const int block = (int)state.range(1);
    benchsupport::ProgrammeFeed feed((double)state.range(0), block);
    for (auto _ : state)
    {
        const auto& in = feed.next();
        limiter->run(in.getReadPointer(0), in.getReadPointer(1), block, x42Drive);
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceLimiterX42TruePeak)->Args({48000, 512})->Args({44100, 512})->Args({96000, 512});

/** The whole chain (all stages on, TRUE PEAK) and x42-dpl on the same programme, taking
    turns: sixteen blocks of the chain, then the same sixteen blocks through x42-dpl, each
    turn timed. Whatever else slows the machine down slows both sides of a pair of turns
    alike, so the median of the per-pair ratios ("ratio", the chain's cost over
    x42-dpl's) stays steady where two separate benchmarks drift apart; turns of several
    blocks let each side run with its own data in the caches, as it does on its own.
    chain_ns and x42_ns are the medians of each side's cost per stereo frame. */
static void BM_ChainVersusX42(benchmark::State& state)
{
    const auto limiter = loadX42(state);
    if (limiter == nullptr)
        return;
    const double rate = (double)state.range(0);
    const int block = (int)state.range(1);
    constexpr int turn = 16;
    auto processor = std::make_unique<MirelAudioProcessor>();
    benchsupport::prepareAllStages(*processor, rate, block);

    benchsupport::ProgrammeFeed feed(rate, block);
    juce::AudioBuffer<float> x42Input(2, block * turn);
    juce::MidiBuffer midi;
    std::vector<double> chainNs, x42Ns, ratios;
    using Clock = std::chrono::steady_clock;
    const auto perFrame = [block](Clock::duration d)
    { return std::chrono::duration<double, std::nano>(d).count() / (block * turn); };

    for (auto _ : state)
    {
        Clock::duration chainTime{};
        for (int b = 0; b < turn; ++b)
        {
            auto& buffer = feed.next();
            for (int ch = 0; ch < 2; ++ch)
                x42Input.copyFrom(ch, b * block, buffer, ch, 0, block);
            const auto t0 = Clock::now();
            processor->processBlock(buffer, midi);
            chainTime += Clock::now() - t0;
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
        const auto t1 = Clock::now();
        for (int b = 0; b < turn; ++b)
            limiter->run(x42Input.getReadPointer(0, b * block), x42Input.getReadPointer(1, b * block), block,
                         x42Drive);
        const auto x42Time = Clock::now() - t1;

        chainNs.push_back(perFrame(chainTime));
        x42Ns.push_back(perFrame(x42Time));
        ratios.push_back(chainNs.back() / x42Ns.back());
    }
    state.SetItemsProcessed(state.iterations() * block * turn);
    state.counters["chain_ns"] = median(chainNs);
    state.counters["x42_ns"] = median(x42Ns);
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_ChainVersusX42)->Args({48000, 512})->Args({44100, 512})->Args({96000, 512});
