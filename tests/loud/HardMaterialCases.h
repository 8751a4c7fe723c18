#pragma once

#include "LoudTestSupport.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

/** The hard material of the LOUD section's ceiling tests, as run through the processor
    (LoudChainTests.cpp) and through the stages alone (LoudStagesTests.cpp). */
namespace loudtest
{
inline double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

inline Stereo withSilence(const Stereo& x, int samples)
{
    Stereo s = x;
    s.left.resize(s.left.size() + (size_t)samples, 0.0f);
    s.right.resize(s.right.size() + (size_t)samples, 0.0f);
    return s;
}

struct ChainCase
{
    Material material;
    double fs;
};

inline std::string chainCaseName(const ::testing::TestParamInfo<ChainCase>& info)
{
    return std::string(nameOf(info.param.material)) + "_" + std::to_string((int)info.param.fs);
}

inline std::vector<ChainCase> chainCases()
{
    std::vector<ChainCase> cases;
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (Material m : allMaterials)
            cases.push_back({m, fs});
    return cases;
}

/** Every material at every rate, at three settings of ceiling and drive. */
class HardMaterialTest : public ::testing::TestWithParam<ChainCase>
{
protected:
    struct Setting
    {
        float ceiling, loudness;
    };
    static constexpr Setting settings[3] = {{-0.3f, 0.0f}, {0.0f, 12.0f}, {-2.0f, 6.0f}};

    Stereo input() const
    {
        // Followed by silence so the output ends complete and band-limited.
        const auto c = GetParam();
        return withSilence(material(c.material, c.fs, int(0.3 * c.fs)), int(0.03 * c.fs));
    }

    /** One setting's output against its ceiling: the sample peak and the true peak (16x). */
    static void expectUnderTheCeiling(const Stereo& out, const Setting& s)
    {
        EXPECT_LE(out.peak(), 1.0059 * dbToGain(s.ceiling - 0.15) * (1.0 + 1.0e-6))
            << s.ceiling << " " << s.loudness;
        EXPECT_LE(testsignals::toDb(testsignals::truePeak(out)), s.ceiling) << s.ceiling << " " << s.loudness;
    }
};
} // namespace loudtest
