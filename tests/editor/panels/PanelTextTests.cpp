/*
 * Pins the exact strings the paneltext helpers produce for numbers and for the status line. Most
 * tests walk a table of inputs and expected text, streaming the input on failure so the failing
 * row can be found. The recurring rule is that the sign is settled after rounding, so a tiny
 * negative never reads as minus zero.
 */
#include "editor/PanelText.h"

#include <gtest/gtest.h>

namespace
{
struct NumberCase
{
    float value;
    int decimals;
    const char* expected;
};

TEST(PanelText, FixedHidesNegativeZeroBelowTheDisplayThreshold)
{
    // Half a display step still counts as zero: at two decimals -0.005 reads 0.00, while -0.006
    // reads -0.01.
    const NumberCase cases[] = {
        {-0.04f, 1, "0.0"},    {0.04f, 1, "0.0"},    {-0.049f, 1, "0.0"},  {-0.06f, 1, "-0.1"},
        {-3.26f, 1, "-3.3"},   {12.0f, 1, "12.0"},   {-0.004f, 2, "0.00"}, {-0.005f, 2, "0.00"},
        {-0.006f, 2, "-0.01"}, {-0.26f, 2, "-0.26"}, {0.4f, 1, "0.4"},     {-100.0f, 2, "-100.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirel::paneltext::fixed(c.value, c.decimals), c.expected)
            << c.value << " with " << c.decimals;
}

TEST(PanelText, SignedDbCarriesPlusFromZeroOn)
{
    // The plus depends on the rounded value: -0.001 at two decimals becomes zero and so reads
    // +0.00 dB.
    const NumberCase cases[] = {
        {2.5f, 1, "+2.5 dB"},  {-0.3f, 2, "-0.30 dB"}, {0.0f, 1, "+0.0 dB"},     {24.0f, 1, "+24.0 dB"},
        {-6.0f, 1, "-6.0 dB"}, {-2.0f, 2, "-2.00 dB"}, {-1.0e-7f, 1, "+0.0 dB"}, {-0.001f, 2, "+0.00 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirel::paneltext::signedDb(c.value, c.decimals), c.expected)
            << c.value << " with " << c.decimals;
}

TEST(PanelText, PercentIsTheNearestInteger)
{
    EXPECT_EQ(mirel::paneltext::percent(50.0f), "50%");
    EXPECT_EQ(mirel::paneltext::percent(30.0f), "30%");
    EXPECT_EQ(mirel::paneltext::percent(0.0f), "0%");
    EXPECT_EQ(mirel::paneltext::percent(49.6f), "50%");
    EXPECT_EQ(mirel::paneltext::percent(99.9f), "100%");
    EXPECT_EQ(mirel::paneltext::percent(12.3f), "12%");
}

TEST(PanelText, FormatDbReplacesNegativeZero)
{
    // The decimals column is not passed on here; formatDb gets the value alone and gives one
    // decimal.
    const NumberCase cases[] = {
        {-0.04f, 1, "0.0"},   {0.04f, 1, "0.0"},   {-5.5f, 1, "-5.5"},   {-11.5f, 1, "-11.5"},
        {-10.0f, 1, "-10.0"}, {-0.06f, 1, "-0.1"}, {-22.0f, 1, "-22.0"}, {3.26f, 1, "3.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirel::paneltext::formatDb(c.value), c.expected) << c.value;
}

TEST(PanelText, LoudnessReadsInfAtAndBelowMinus69)
{
    // The limit is inclusive: -69.0 gives -Inf and -68.9 is printed as a number.
    EXPECT_EQ(mirel::paneltext::loudness(-70.0f), "-Inf");
    EXPECT_EQ(mirel::paneltext::loudness(-69.0f), "-Inf");
    EXPECT_EQ(mirel::paneltext::loudness(-68.9f), "-68.9");
    EXPECT_EQ(mirel::paneltext::loudness(-14.2f), "-14.2");
}

TEST(PanelText, StatusLineTakesTheFirstMatchingCase)
{
    constexpr auto Off = LoudnessMatch::State::off;
    constexpr auto Tracking = LoudnessMatch::State::tracking;
    constexpr auto Waiting = LoudnessMatch::State::waiting;
    struct Case
    {
        // Filled by position: delta flag, match state, flag for the MATCH prefix, trim, input
        // loudness, output loudness. Reordering the fields of Status would silently change what
        // the rows mean.
        mirel::paneltext::Status status;
        const char* expected;
    };
    // Delta wins over waiting, and waiting wins over the readings. The MATCH prefix follows the
    // third value, not the state: Off with true still shows +1.5 dB.
    const Case cases[] = {
        {{false, Off, false, 0.0f, -70.0f, -70.0f}, "IN -Inf  /  OUT -Inf LUFS"},
        {{false, Off, false, 0.0f, -14.2f, -12.7f}, "IN -14.2  /  OUT -12.7 LUFS"},
        {{false, Off, true, 1.5f, -14.2f, -12.7f}, "MATCH +1.5 dB | IN -14.2  /  OUT -12.7 LUFS"},
        {{false, Tracking, true, -2.26f, -14.2f, -12.0f}, "MATCH -2.3 dB | IN -14.2  /  OUT -12.0 LUFS"},
        {{false, Tracking, true, 0.0f, -70.0f, -70.0f}, "MATCH +0.0 dB | IN -Inf  /  OUT -Inf LUFS"},
        // A trim that rounds to zero is never shown as a negative zero.
        {{false, Tracking, true, -0.02f, -9.0f, -9.0f}, "MATCH +0.0 dB | IN -9.0  /  OUT -9.0 LUFS"},
        {{false, Waiting, true, 0.0f, -14.2f, -12.7f}, "Waiting for audio..."},
        {{true, Waiting, true, 1.5f, -14.2f, -12.7f}, "DELTA: listening to what LOUD removes"},
        {{true, Off, false, 0.0f, -70.0f, -70.0f}, "DELTA: listening to what LOUD removes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirel::paneltext::statusLine(c.status), c.expected);
}
} // namespace
