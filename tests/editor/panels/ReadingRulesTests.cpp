/*
 * Checks the rules that turn meter readings into text and colour, and the smoothing that feeds the
 * band verdicts. Most tests walk a table of readings through one stateless function, with rows
 * placed close to either side of a threshold so that a shifted limit or a changed comparison
 * fails. The band smoothing test instead calls update repeatedly on one object, so its expected
 * numbers depend on the calls before them and its steps cannot be reordered.
 */
#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "editor/ReadingRules.h"
#include "editor/TriZoneMonitor.h"

#include <gtest/gtest.h>

namespace
{
namespace palette = mirel::style::palette;
using mirel::readingrules::amber;
using mirel::readingrules::overRed;

// Replaces the colour's alpha and keeps its RGB. The value must lie in 0 to 255, since the cast
// wraps anything larger; 0x4c is 76 of 255, about 30 percent opaque.
juce::Colour alphaOf(juce::Colour c, int alpha)
{
    // withAlpha is overloaded for a byte and for a float from 0 to 1; a plain int would be
    // ambiguous, and the cast selects the byte version.
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}

struct PeakCase
{
    float truePeak;
    bool samplePeak;
    float ceiling;
    const char* text;
    juce::Colour colour;
};

TEST(ReadingRules, TruePeakCardStatusAllowsTheToleranceAboveTheReference)
{
    // With samplePeak false the limit follows the ceiling: at -0.3 it falls between -0.26 and
    // -0.24, at -1.0 between -0.97 and -0.90. With samplePeak true the ceiling drops out and the
    // limit lies between 0.04 and 0.06, so -0.24 is over in one mode and under in the other. -80
    // still counts as no signal, -79.9 does not.
    const PeakCase cases[] = {
        {-100.0f, false, -0.3f, "NO SIGNAL", alphaOf(palette::textLabel, 0x4c)},
        {-80.0f, false, -0.3f, "NO SIGNAL", alphaOf(palette::textLabel, 0x4c)},
        {-79.9f, false, -0.3f, "UNDER CEILING", palette::midGreen},
        {-0.26f, false, -0.3f, "UNDER CEILING", palette::midGreen},
        {-0.24f, false, -0.3f, "OVER CEILING", overRed},
        {-0.97f, false, -1.0f, "UNDER CEILING", palette::midGreen},
        {-0.90f, false, -1.0f, "OVER CEILING", overRed},
        {-0.24f, true, -0.3f, "UNDER 0 dBTP", palette::midGreen},
        {0.04f, true, -2.0f, "UNDER 0 dBTP", palette::midGreen},
        {0.06f, true, -2.0f, "OVER 0 dBTP", overRed},
        {-100.0f, true, -0.3f, "NO SIGNAL", alphaOf(palette::textLabel, 0x4c)},
    };
    for (const auto& c : cases)
    {
        const auto r = mirel::readingrules::truePeakStatus(c.truePeak, c.samplePeak, c.ceiling);
        // All rows share this line, so the streamed reading and mode are what identify the failing
        // row.
        EXPECT_EQ(r.text, c.text) << c.truePeak << (c.samplePeak ? " sample" : " true") << " peak";
        EXPECT_EQ(r.colour, c.colour) << c.truePeak;
    }
}

TEST(ReadingRules, TruePeakMaxRowIsRedOnlyBeyondTheTolerance)
{
    // The limits agree with those of the status card, so row and card change colour together.
    // Without a signal the row shows a dash but stays green, and -0.004 must lose its minus sign
    // when it rounds to zero.
    const PeakCase cases[] = {
        {-100.0f, false, -1.0f, "-", palette::midGreen},
        {-0.97f, false, -1.0f, "-0.97 dBTP", palette::midGreen},
        {-0.90f, false, -1.0f, "-0.90 dBTP", overRed},
        {-0.97f, true, -1.0f, "-0.97 dBTP", palette::midGreen},
        {-0.90f, true, -1.0f, "-0.90 dBTP", palette::midGreen},
        {0.04f, true, -1.0f, "0.04 dBTP", palette::midGreen},
        {0.06f, true, -1.0f, "0.06 dBTP", overRed},
        {-0.004f, true, -1.0f, "0.00 dBTP", palette::midGreen},
        {-0.26f, false, -0.3f, "-0.26 dBTP", palette::midGreen},
        {-0.24f, false, -0.3f, "-0.24 dBTP", overRed},
    };
    for (const auto& c : cases)
    {
        const auto r = mirel::readingrules::truePeakMaxRow(c.truePeak, c.samplePeak, c.ceiling);
        EXPECT_EQ(r.text, c.text) << c.truePeak;
        EXPECT_EQ(r.colour, c.colour) << c.truePeak << (c.samplePeak ? " sample" : " true") << " peak";
    }
}

TEST(ReadingRules, CodecMarginAndLimiterLamp)
{
    // Above -1.0 the text gives the excess over -1.0: -0.6 yields +0.4 and 0.5 yields +1.5. The
    // colour comes from the unrounded value, so -0.98 is already amber although its excess of 0.02
    // prints as +0.0.
    const struct
    {
        float truePeak;
        const char* text;
        juce::Colour colour;
    } cases[] = {
        {-100.0f, "-", palette::textLabel}, {-80.0f, "-", palette::textLabel},
        {-79.0f, "OK", palette::midGreen},  {-1.0f, "OK", palette::midGreen},
        {-0.6f, "LOW +0.4 dB", amber},      {0.5f, "LOW +1.5 dB", amber},
        {-0.98f, "LOW +0.0 dB", amber},
    };
    for (const auto& c : cases)
    {
        const auto r = mirel::readingrules::codecMargin(c.truePeak);
        EXPECT_EQ(r.text, c.text) << c.truePeak;
        EXPECT_EQ(r.colour, c.colour) << c.truePeak;
    }

    // The comparison is strict: -0.05 itself is still idle, and the reading has to go below it to
    // become active.
    EXPECT_EQ(mirel::readingrules::limiterStatus(-0.06f).text, "ACTIVE");
    EXPECT_EQ(mirel::readingrules::limiterStatus(-0.06f).colour, mirel::nolt::colours::platinum);
    EXPECT_EQ(mirel::readingrules::limiterStatus(-0.05f).text, "IDLE");
    EXPECT_EQ(mirel::readingrules::limiterStatus(0.0f).colour, alphaOf(palette::textLabel, 0x4c));
}

TEST(ReadingRules, RowTexts)
{
    // The two figures are -14 and -16 minus the loudness, capped at zero: -9 gives -5 and -7,
    // while -20 would give positive values and shows zeros. At -13.96 the first is -0.04, which
    // must print without a minus sign.
    EXPECT_EQ(mirel::readingrules::streaming(-9.0f), "-5.0 | -7.0");
    EXPECT_EQ(mirel::readingrules::streaming(-20.0f), "0.0 | 0.0");
    EXPECT_EQ(mirel::readingrules::streaming(-13.96f), "0.0 | -2.0");
    EXPECT_EQ(mirel::readingrules::streaming(-69.0f), "-");
    EXPECT_EQ(mirel::readingrules::streaming(-70.0f), "-");

    // The sign is flipped for display, and the plus appears only if the rounded value is not zero:
    // -2.34 becomes +2.3, but -0.03 becomes a bare 0.0.
    EXPECT_EQ(mirel::readingrules::densityLift(-0.03f), "0.0 dB");
    EXPECT_EQ(mirel::readingrules::densityLift(0.0f), "0.0 dB");
    EXPECT_EQ(mirel::readingrules::densityLift(-2.34f), "+2.3 dB");

    // The cut-off value itself already shows the dash: -69 here and -50 for plr.
    EXPECT_EQ(mirel::readingrules::shortTermMax(-70.0f), "-");
    EXPECT_EQ(mirel::readingrules::shortTermMax(-69.0f), "-");
    EXPECT_EQ(mirel::readingrules::shortTermMax(-8.04f), "-8.0 LUFS");
    EXPECT_EQ(mirel::readingrules::plr(-100.0f), "-");
    EXPECT_EQ(mirel::readingrules::plr(-50.0f), "-");
    EXPECT_EQ(mirel::readingrules::plr(8.26f), "8.3 dB");

    EXPECT_EQ(mirel::readingrules::overs(0).text, "0");
    EXPECT_EQ(mirel::readingrules::overs(0).colour, palette::midGreen);
    EXPECT_EQ(mirel::readingrules::overs(3).text, "3");
    EXPECT_EQ(mirel::readingrules::overs(3).colour, overRed);
}

TEST(ReadingRules, MonoLossColours)
{
    // Both limits belong to the milder colour: exactly 1.0 is still green and exactly 2.0 still
    // amber.
    const struct
    {
        float lu;
        const char* text;
        juce::Colour colour;
    } cases[] = {
        {-100.0f, "-", palette::midGreen},
        {-50.0f, "-", palette::midGreen},
        {0.5f, "0.5 LU", palette::midGreen},
        {1.0f, "1.0 LU", palette::midGreen},
        {1.5f, "1.5 LU", amber},
        {2.0f, "2.0 LU", amber},
        {2.5f, "2.5 LU", overRed},
        {0.02f, "0.0 LU", palette::midGreen},
    };
    for (const auto& c : cases)
    {
        const auto r = mirel::readingrules::monoLoss(c.lu);
        EXPECT_EQ(r.text, c.text) << c.lu;
        EXPECT_EQ(r.colour, c.colour) << c.lu;
    }
}

TEST(ReadingRules, GraphRangeSwitchesBelowMinus5p5)
{
    // Exactly -5.5 keeps the small range. The range has two steps, so -30 still gets 12 although
    // it lies far beyond it.
    EXPECT_EQ(mirel::readingrules::graphRangeDb(0.0f), 6.0f);
    EXPECT_EQ(mirel::readingrules::graphRangeDb(-5.5f), 6.0f);
    EXPECT_EQ(mirel::readingrules::graphRangeDb(-5.51f), 12.0f);
    EXPECT_EQ(mirel::readingrules::graphRangeDb(-30.0f), 12.0f);
}

TEST(ReadingRules, BandVerdictPrecedenceAndEdges)
{
    // Validity is decided first, then position, then crest. The IDLE row would otherwise read
    // PERFECT, and the low band at -20 with crest 0 reads TOO QUIET, not CRUSHED. Range ends and
    // minimum crest are inclusive: low accepts -11.5 to -5.5 and a crest of 1.0.
    const struct
    {
        const char* band;
        mirel::trizone::BandTarget target;
        bool valid;
        float position, crest;
        const char* text;
        juce::Colour colour;
    } cases[] = {
        {"low", mirel::trizone::low, false, -8.0f, 6.0f, "IDLE", alphaOf(palette::textLabel, 0x33)},
        {"low", mirel::trizone::low, true, -11.5f, 1.0f, "PERFECT", palette::midGreen},
        {"low", mirel::trizone::low, true, -5.5f, 1.0f, "PERFECT", palette::midGreen},
        {"low", mirel::trizone::low, true, -11.51f, 6.0f, "TOO QUIET", palette::lowBlue},
        {"low", mirel::trizone::low, true, -5.49f, 6.0f, "TOO LOUD", palette::highRed},
        {"low", mirel::trizone::low, true, -8.0f, 0.99f, "CRUSHED", amber},
        {"low", mirel::trizone::low, true, -20.0f, 0.0f, "TOO QUIET", palette::lowBlue},
        {"low", mirel::trizone::low, true, 3.0f, 0.0f, "TOO LOUD", palette::highRed},
        {"mid", mirel::trizone::mid, true, -4.0f, 4.99f, "CRUSHED", amber},
        {"mid", mirel::trizone::mid, true, -7.5f, 5.0f, "PERFECT", palette::midGreen},
        {"mid", mirel::trizone::mid, true, -1.4f, 9.0f, "TOO LOUD", palette::highRed},
        {"high", mirel::trizone::high, true, -22.1f, 9.0f, "TOO QUIET", palette::lowBlue},
        {"high", mirel::trizone::high, true, -14.0f, 4.0f, "PERFECT", palette::midGreen},
        {"high", mirel::trizone::high, true, -18.0f, 3.9f, "CRUSHED", amber},
    };
    for (const auto& c : cases)
    {
        const auto r = mirel::readingrules::bandVerdict(c.valid, c.position, c.crest, c.target);
        EXPECT_EQ(r.text, c.text) << c.band << " at " << c.position << " crest " << c.crest;
        EXPECT_EQ(r.colour, c.colour) << c.band << " at " << c.position;
    }

    // The crest colour switches at the same inclusive minimum as the CRUSHED verdict, so the two
    // cannot disagree at the edge.
    EXPECT_EQ(mirel::readingrules::crestColour(1.0f, mirel::trizone::low), alphaOf(palette::midGreen, 0xb2));
    EXPECT_EQ(mirel::readingrules::crestColour(0.99f, mirel::trizone::low), alphaOf(amber, 0xb2));
}

TEST(TriZoneBand, FollowsTheMixRelativeLevels)
{
    using Band = TriZoneMonitor::BandState;

    // Quiet mix or missing band: idle and unprimed.
    for (const auto& [level, level3s, mix] :
         {std::tuple{-20.0f, -20.0f, -60.0f}, std::tuple{-69.0f, -20.0f, -14.0f},
          std::tuple{-20.0f, -69.0f, -14.0f}})
    {
        // Both flags are set by hand first; on a fresh object the checks could pass without update
        // clearing anything. Each row has a single input at or below its limit.
        Band s;
        s.primed = true;
        s.valid = true;
        s.update(level, level3s, 6.0f, mix);
        EXPECT_FALSE(s.valid) << level << " " << level3s << " " << mix;
        EXPECT_FALSE(s.primed);
    }

    Band s;
    // Levels are stored relative to the mix: -20 against -14 gives -6, and the 3-second level of
    // -22 gives -8. The crest moves a tenth of the way from 0 to 8.
    s.update(-20.0f, -22.0f, 8.0f, -14.0f);
    EXPECT_TRUE(s.valid);
    EXPECT_TRUE(s.primed);
    EXPECT_FLOAT_EQ(s.nowDb, -6.0f); // the first reading is taken over
    EXPECT_FLOAT_EQ(s.positionDb, -8.0f);
    EXPECT_FLOAT_EQ(s.crestDb, 0.8f); // the crest factor always smooths

    // The new level is -2 relative to the mix, above the held -6, so it is taken whole. The
    // position moves 15 percent of the way from -8 to -6, reaching -7.7.
    s.update(-16.0f, -20.0f, 8.0f, -14.0f);
    EXPECT_FLOAT_EQ(s.nowDb, -2.0f); // a rise shows at once
    EXPECT_FLOAT_EQ(s.positionDb, -8.0f + 0.15f * 2.0f);
    EXPECT_FLOAT_EQ(s.crestDb, 0.8f + 0.1f * 7.2f);

    // The target is now -12, below the held -2, so the value covers 12 percent of the 10 dB drop
    // and lands at -3.2.
    s.update(-26.0f, -20.0f, 8.0f, -14.0f);
    EXPECT_FLOAT_EQ(s.nowDb, -2.0f + 0.12f * (-12.0f + 2.0f)); // a fall follows slowly

    // A pause clears the priming but not the crest factor; the next reading is taken over.
    const float crest = s.crestDb;
    s.update(-20.0f, -20.0f, 8.0f, -65.0f);
    EXPECT_FALSE(s.valid);
    // With priming still set, the fall from -3.2 to -16 would be smoothed to about -4.7; landing
    // on -16 exactly proves the restart.
    s.update(-30.0f, -31.0f, 2.0f, -14.0f);
    EXPECT_FLOAT_EQ(s.nowDb, -16.0f);
    EXPECT_FLOAT_EQ(s.positionDb, -17.0f);
    EXPECT_FLOAT_EQ(s.crestDb, crest + 0.1f * (2.0f - crest));

    // A missing 3-second level keeps the smoothed values as they were.
    const Band before = s;
    // The level alone is usable here, yet the whole update is refused. The exact comparisons below
    // hold because no smoothing step may touch the values.
    s.update(-10.0f, -70.0f, 9.0f, -14.0f);
    EXPECT_FALSE(s.valid);
    EXPECT_FALSE(s.primed);
    EXPECT_EQ(s.nowDb, before.nowDb);
    EXPECT_EQ(s.positionDb, before.positionDb);
    EXPECT_EQ(s.crestDb, before.crestDb);
}

TEST(TriZoneBand, FormatDbNeverShowsNegativeZero)
{
    // -0.04 rounds to zero at one decimal, where plain number formatting would give -0.0; real
    // negative values keep their sign.
    EXPECT_EQ(TriZoneMonitor::formatDb(-0.04f), "0.0");
    EXPECT_EQ(TriZoneMonitor::formatDb(-5.5f), "-5.5");
    EXPECT_EQ(TriZoneMonitor::formatDb(-11.5f), "-11.5");
}
} // namespace
