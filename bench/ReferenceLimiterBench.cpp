// The cost of an independent open true-peak limiter (x42-dpl, hosted through lilv)
// on the same programme and block size, so the chain's cost can be compared with
// it in the same run.
#include <benchmark/benchmark.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <map>
#include <random>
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

/** Ten seconds of the same kind of music-like programme the processor benchmark uses. */
std::vector<float> programme(double rate, int channel)
{
    const int n = (int)(rate * 10.0);
    std::vector<float> x((size_t)n);
    std::mt19937 rng(42u + (unsigned)channel);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    float pink = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod(t, 0.5);
        pink = 0.97f * pink + 0.03f * dist(rng);
        x[(size_t)i] = (float)(0.6 * std::exp(-beat * 18.0) * std::sin(2.0 * M_PI * 55.0 * beat) +
                               0.2 * std::sin(2.0 * M_PI * 41.2 * t)) +
                       2.5f * pink;
        x[(size_t)i] *= 2.0f; // +6 dB drive, as in the processor benchmark
    }
    return x;
}
} // namespace

static void BM_ReferenceLimiterX42TruePeak(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const int block = (int)state.range(1);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, "http://gareus.org/oss/lv2/dpl#stereo");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (plugin == nullptr)
    {
        state.SkipWithError("x42-dpl is not installed (Debian package x42-plugins)");
        lilv_node_free(uri);
        lilv_world_free(world);
        return;
    }

    UridMap uridMap;
    LV2_URID_Map map{&uridMap, &UridMap::map};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, features);

    const auto inL = programme(rate, 0), inR = programme(rate, 1);
    std::vector<float> bufInL((size_t)block), bufInR((size_t)block), outL((size_t)block), outR((size_t)block);
    const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
    std::vector<float> controls(numPorts, 0.0f);
    std::vector<uint8_t> atomIn(4096), atomOut(8192);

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
            float* buf = isInput ? (audioIn++ == 0 ? bufInL.data() : bufInR.data())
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
    lilv_instance_activate(instance);

    size_t position = 0;
    for (auto _ : state)
    {
        if (position + (size_t)block > inL.size())
            position = 0;
        std::copy_n(inL.begin() + (long)position, block, bufInL.begin());
        std::copy_n(inR.begin() + (long)position, block, bufInR.begin());
        position += (size_t)block;
        reinterpret_cast<LV2_Atom_Sequence*>(atomOut.data())->atom.size = (uint32_t)atomOut.size() - 8;
        lilv_instance_run(instance, (uint32_t)block);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    for (auto* node : {audioClass, inputClass, atomClass, uri})
        lilv_node_free(node);
    lilv_world_free(world);
}
BENCHMARK(BM_ReferenceLimiterX42TruePeak)->Args({48000, 512})->Args({44100, 512})->Args({96000, 512});
