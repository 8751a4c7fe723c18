#include "metering/DeliveryFigures.h"

#include <gtest/gtest.h>

namespace
{
namespace delivery = mirel::delivery;

TEST(DeliveryFigures, DerivedFiguresNeedTheirReadings)
{
    // PLR needs both readings.
    EXPECT_FLOAT_EQ(*delivery::peakToLoudnessRatio(-1.0f, -9.0f), 8.0f);
    EXPECT_FALSE(delivery::peakToLoudnessRatio(-1.0f, -69.5f));
    EXPECT_FALSE(delivery::peakToLoudnessRatio(-1.0f, -69.0f));
    EXPECT_FALSE(delivery::peakToLoudnessRatio(-85.0f, -9.0f));
    EXPECT_FALSE(delivery::peakToLoudnessRatio(-80.0f, -9.0f));

    // Mono loss is never negative and needs both short-term readings.
    EXPECT_FLOAT_EQ(*delivery::monoLoss(-9.0f, -10.5f), 1.5f);
    EXPECT_FLOAT_EQ(*delivery::monoLoss(-9.0f, -8.0f), 0.0f);
    EXPECT_FALSE(delivery::monoLoss(-9.0f, -70.0f));
    EXPECT_FALSE(delivery::monoLoss(-69.0f, -9.0f));

    // Streaming gains: -9 LUFS is turned down by 5 and 7 dB, -20 LUFS is left alone.
    EXPECT_FLOAT_EQ(*delivery::streamingGain(-9.0f, -14.0f), -5.0f);
    EXPECT_FLOAT_EQ(*delivery::streamingGain(-9.0f, -16.0f), -7.0f);
    EXPECT_FLOAT_EQ(*delivery::streamingGain(-20.0f, -14.0f), 0.0f);
    EXPECT_FALSE(delivery::streamingGain(-70.0f, -14.0f));

    // Codec margin: at or below -1 dBTP is fine, above it the excess is shown.
    EXPECT_FLOAT_EQ(*delivery::codecExcess(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(*delivery::codecExcess(-3.0f), 0.0f);
    EXPECT_NEAR(*delivery::codecExcess(-0.6f), 0.4f, 1e-6f);
    EXPECT_FALSE(delivery::codecExcess(-100.0f));
}
} // namespace
