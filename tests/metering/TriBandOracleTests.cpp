// The input-health analyser against its plain per-sample form (TriBandOracle.h): the chunked,
// lane-parallel analyser must read the same in every block, whatever the block sizes.
#include "TriBandOracle.h"

#include "metering/TriBandAnalyzer.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TriBandAgainstOracle, EveryBlockReadsAsThePerSampleAnalyser)
{
    for (const double fs : {48000.0, 96000.0})
    {
        SCOPED_TRACE(fs);
        // Noise across the bands, a silence long enough to let the filters die out, then a
        // low tone under a bright one; over 3 s, so the block ring wraps.
        const int n = (int)(4.2 * fs);
        testsignals::Signal left = testsignals::pinkNoise(n, 0.2, 5),
                            right = testsignals::pinkNoise(n, 0.1, 6);
        const auto bass = testsignals::sine(60.0, fs, n, 0.5);
        const auto treble = testsignals::sine(9000.0, fs, n, 0.05, 1.0);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / fs;
            if (t >= 1.0 && t < 1.8)
                left[(size_t)i] = right[(size_t)i] = 0.0f;
            else if (t >= 1.8)
            {
                left[(size_t)i] = bass[(size_t)i] + treble[(size_t)i];
                right[(size_t)i] = bass[(size_t)i] - treble[(size_t)i];
            }
        }

        for (const int block : {1, 7, 64, 511, 4096})
        {
            TriBandAnalyzer analyzer;
            analyzer.prepare(fs);
            TriBandOracle oracle(fs);
            double worst = 0.0;
            int worstAt = 0, worstBand = 0, worstReading = 0;
            for (int start = 0; start < n; start += block)
            {
                const int len = std::min(block, n - start);
                analyzer.process(left.data() + start, right.data() + start, len);
                for (int i = start; i < start + len; ++i)
                    oracle.push(left[(size_t)i], right[(size_t)i]);
                for (int b = 0; b < 3; ++b)
                {
                    const auto& got = analyzer.getBand(b);
                    const auto want = oracle.readings(b);
                    const double d[4] = {got.levelDb - want.levelDb, got.peakDb - want.peakDb,
                                         got.crestDb - want.crestDb, got.level3sDb - want.level3sDb};
                    for (int k = 0; k < 4; ++k)
                    {
                        if (std::fabs(d[k]) > worst)
                        {
                            worst = std::fabs(d[k]);
                            worstAt = start + len;
                            worstBand = b;
                            worstReading = k;
                        }
                    }
                }
            }
            EXPECT_LT(worst, 0.02) << "blocks of " << block << ", worst after sample " << worstAt
                                   << " in band " << worstBand << ", reading " << worstReading;
        }
    }
}
