/*
 * Tests the editor window, then the look-and-feel's colours and knob drawing, then the style's
 * fonts and titles. The editor tests open a MirelEditor on the fixture's processor, and one of
 * them runs processBlock on a second thread while editors open and close, comparing memory before
 * and after. The drawing tests paint into off-screen images that start transparent and judge
 * single pixels or counts of inked ones, with thresholds where antialiasing makes exact values
 * unsuitable.
 */
#include "GuiTest.h"

#include "editor/MirelEditor.h"
#include "editor/MirelLookAndFeel.h"
#include "editor/MirelStyle.h"
#include "editor/MirelTypefaces.h"
#include "plugin/MirelAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <thread>

namespace
{
// Takes ownership of the processor's editor, or returns null when there is none of this type.
// createEditorIfNeeded hands back the active editor if one exists, so the previous pointer must be
// gone before the next call, or two owners would delete the same editor.
std::unique_ptr<MirelEditor> openEditor(MirelAudioProcessor& processor)
{
    auto* editor = dynamic_cast<MirelEditor*>(processor.createEditorIfNeeded());
    return std::unique_ptr<MirelEditor>(editor);
}
} // namespace

class EditorTest : public GuiTest
{
protected:
    // As a fixture member it outlives the editors, which the tests hold as locals.
    MirelAudioProcessor processor;
};

TEST_F(EditorTest, FixedWindowWithThreePanels)
{
    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1000, 500));
    EXPECT_FALSE(editor->isResizable());
    EXPECT_EQ(editor->getInputHealthPanel().getBounds(), juce::Rectangle<int>(0, 0, 280, 500));
    // The centre panel gets what the side columns and gaps leave: 1000 - 2 * 280 - 2 * 8 = 424
    // wide and 500 - 2 * 20 = 460 high.
    EXPECT_EQ(editor->getMainControlsPanel().getBounds(), juce::Rectangle<int>(288, 20, 424, 460));
    EXPECT_EQ(editor->getOutputMonitorPanel().getBounds(), juce::Rectangle<int>(720, 0, 280, 500));
    EXPECT_TRUE(editor->getMainControlsPanel().isVisible());
    // The panel must find its look-and-feel through its parent; one set on the panel itself would
    // have another address.
    EXPECT_EQ(&editor->getMainControlsPanel().getLookAndFeel(), &editor->getLookAndFeel());
    EXPECT_NE(dynamic_cast<MirelLookAndFeel*>(&editor->getLookAndFeel()), nullptr);
}

TEST_F(EditorTest, NarrowWindowsNeverGiveTheCentrePanelANegativeSize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> left, centre, right;
    };
    // The centre needs 2 * 280 + 2 * 8 = 576 before it gets any width: 560 leaves -16, which
    // becomes 0, and 600 leaves 24. The left column is served first, so at 500 the right one gets
    // 220, and at 200 nothing. A height of 30 is less than the two margins of 20, so the centre's
    // height becomes 0 as well.
    const Case cases[] = {
        {560, 500, {0, 0, 280, 500}, {288, 20, 0, 460}, {280, 0, 280, 500}},
        {500, 300, {0, 0, 280, 300}, {288, 20, 0, 260}, {280, 0, 220, 300}},
        {200, 30, {0, 0, 200, 30}, {208, 20, 0, 0}, {200, 0, 0, 30}},
        {600, 500, {0, 0, 280, 500}, {288, 20, 24, 460}, {320, 0, 280, 500}},
    };
    auto editor = openEditor(processor);
    for (const auto& c : cases)
    {
        // One editor goes through all the sizes, so this also shows that a layout depends on the
        // current size and not on the one before.
        editor->setSize(c.width, c.height);
        EXPECT_EQ(editor->getInputHealthPanel().getBounds(), c.left) << c.width;
        EXPECT_EQ(editor->getMainControlsPanel().getBounds(), c.centre) << c.width;
        EXPECT_EQ(editor->getOutputMonitorPanel().getBounds(), c.right) << c.width;
    }
}

TEST_F(EditorTest, TimerTicksTheHubAndItsListeners)
{
    auto editor = openEditor(processor);
    struct TickCounter : MeterHub::Listener
    {
        void meterHubTicked() override { ++ticks; }
        int ticks = 0;
    } counter;
    editor->getMeterHub().addListener(&counter);

    // Stands in for a reduction of 4 dB reported by the audio side; the next tick should collect
    // it.
    processor.published.limiterDeepestDb.store(-4.0f);
    runMessagesFor(400);

    // About 12 ticks at 33 ms; allow for a slow machine.
    EXPECT_GE(counter.ticks, 3);
    EXPECT_LE(counter.ticks, 14);
    // The counter is destroyed before the editor, being declared after it, so the hub must let go
    // of the pointer here.
    editor->getMeterHub().removeListener(&counter);
    // Zero shows that a tick took the reading and emptied the accumulator. The value itself
    // remains visible in the three-second minimum, since 400 ms is much shorter than that window.
    EXPECT_EQ(processor.published.limiterDeepestDb.load(), 0.0f);
    EXPECT_LE(editor->getMeterHub().limiterDeepest3s, -4.0f + 1e-6f);
}

// Growth is measured over six open and close cycles after a warm-up, while the audio thread keeps
// processing blocks and counts its own allocations.
TEST_F(EditorTest, OpeningAndClosingWhileAudioRunsLeaksNothingAndNeverStallsTheAudioThread)
{
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails(2, 2, 48000.0, blockSize);
    processor.prepareToPlay(48000.0, blockSize);

    std::atomic<bool> running{true};
    std::atomic<int64_t> blocks{0};
    long audioAllocations = 0; // read after the thread has ended
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random(7);
            // Made after the buffer and before the loop, so that allocating the buffer's samples
            // is not charged to the audio processing.
            const AllocationCounter counter;
            while (running.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(ch, i, 0.5f * (random.nextFloat() - 0.5f));
                processor.processBlock(buffer, midi);
                blocks.fetch_add(1);
                // The loop never waits for a device, so it offers its time slice to the message
                // thread after each block.
                std::this_thread::yield();
            }
            audioAllocations = counter.allocations();
        });

    // One full life of an editor. A failed ASSERT in here returns from the lambda and not from the
    // test, so the audio thread is still stopped and joined below.
    auto cycle = [&]
    {
        auto editor = openEditor(processor);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(processor.getActiveEditor(), editor.get());

        // Paint it, tick it, and wait for the audio thread to get on with its blocks.
        auto image = blankImage(1000, 500);
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
        }
        // Counted from after the painting, so the four blocks must be completed while the editor
        // is open and ticking. The deadline of 5 s turns a stalled audio thread into a failed
        // check instead of an endless loop.
        const auto start = blocks.load();
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (blocks.load() < start + 4 && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            // No message loop runs during this wait, so timers can't fire and the hub is ticked by
            // hand.
            editor->getMeterHub().tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GE(blocks.load(), start + 4) << "the audio thread made no progress while the editor was open";
        // Closes the editor while the audio thread is still in its loop, which is the moment this
        // test is about.
        editor.reset();
        EXPECT_EQ(processor.getActiveEditor(), nullptr);

        // Deliver what the panels posted (their labels announce text changes
        // asynchronously), as the host's message loop would.
        deliverPendingMessages();
    };

    // Whatever the framework allocates once and keeps would otherwise be counted as growth.
    for (int i = 0; i < 2; ++i) // warm the framework's caches
        cycle();
    {
        // The glyph cache grows until it holds every glyph the panels draw.
        auto editor = openEditor(processor);
        auto image = blankImage(1000, 500);
        // Painting repeatedly lets the cache reach its final size before the baseline is read.
        for (int i = 0; i < 30; ++i)
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
        }
    }
    // No editor is open at this point, and the audio thread has already run blocks, so its buffer
    // is part of the baseline together with the warmed caches.
    const auto liveBefore = AllocationCounter::liveBytes();
    for (int i = 0; i < 6; ++i)
        cycle();
    // Must be read before the thread ends: its buffer holds 2 * 256 floats, 2048 bytes, and
    // freeing them first would lower the total and could hide a leak larger than the limit below.
    const auto growth = AllocationCounter::liveBytes() - liveBefore;

    running.store(false);
    // The join also makes the plain variable audioAllocations readable here without a race.
    audio.join();

    // The limit allows about 170 bytes for each of the six editors.
    EXPECT_LT(growth, 1024) << "bytes left behind by 6 editors";
    EXPECT_EQ(audioAllocations, 0) << "the audio thread allocated";
    EXPECT_GT(blocks.load(), 100);
}

class LookAndFeelTest : public GuiTest
{
};

TEST_F(LookAndFeelTest, ButtonTextIsBrightenedWhenToggledOnAndAgainUnderTheMouse)
{
    juce::TextButton button("MATCH LEVEL");
    button.setColour(juce::TextButton::textColourOnId, mirel::style::palette::midGreen); // 77 ff bb

    button.setToggleState(true, juce::dontSendNotification);
    // 255 - (255 - c) / 1.8, then 255 - (255 - c) / 1.2, each truncated.
    EXPECT_EQ(MirelLookAndFeel::buttonTextColour(button, false), juce::Colour(179, 255, 217));
    // For red, 0x77 is 119: 255 - 136 / 1.8 = 179.4 becomes 179, then 255 - 76 / 1.2 = 191.7
    // becomes 191. The second step has to start from the truncated 179, as 179.4 would end at 192.
    EXPECT_EQ(MirelLookAndFeel::buttonTextColour(button, true), juce::Colour(191, 255, 223));

    button.setToggleState(false, juce::dontSendNotification);
    // The on colour set above must have no effect while the button is off.
    EXPECT_EQ(MirelLookAndFeel::buttonTextColour(button, false), juce::Colour(0xffa9a9bau));
    EXPECT_EQ(MirelLookAndFeel::buttonTextColour(button, true), juce::Colour(0xffa9a9bau).brighter(0.2f));
}

TEST_F(LookAndFeelTest, KnobColourFollowsTheParameterAndDimsWhenDisabled)
{
    struct Case
    {
        const char* name;
        juce::uint32 argb;
    };
    // The last two rows are the special cases: the name is matched without regard to case, and an
    // unknown name gets the same green as the ceiling.
    const Case cases[] = {{"punch", 0xffffb366u},    {"compression", 0xffc5a4ffu},
                          {"focus", 0xff8fd6c8u},    {"clarity", 0xffff9cc2u},
                          {"space", 0xff77bbffu},    {"smile", 0xffeacb95u},
                          {"loudness", 0xffff7788u}, {"ceiling", 0xff77ffbbu},
                          {"LOUDNESS", 0xffff7788u}, {"somethingElse", 0xff77ffbbu}};
    for (const auto& c : cases)
    {
        // The component name alone selects the colour; no parameter is attached.
        juce::Slider slider(c.name);
        EXPECT_EQ(MirelLookAndFeel::knobColour(slider).getARGB(), c.argb) << c.name;
    }

    juce::Component parent;
    juce::Slider slider("punch");
    parent.addAndMakeVisible(slider);
    // Only the parent is disabled. A component counts as disabled when its parent is, so the knob
    // must ask for the effective state. The alpha 0x59 is 89 of 255, about 35 %.
    parent.setEnabled(false);
    EXPECT_EQ(MirelLookAndFeel::knobColour(slider),
              mirel::style::palette::textLabel.withAlpha(static_cast<juce::uint8>(0x59)));
}

TEST_F(LookAndFeelTest, KnobPointerPointsAtTheValueAngle)
{
    MirelLookAndFeel lookAndFeel;
    juce::Slider slider("ceiling"); // midGreen knob
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setLookAndFeel(&lookAndFeel);
    slider.setBounds(0, 0, 100, 100);
    const auto params = slider.getRotaryParameters();

    // Both ends of the travel and its middle, so a wrong start angle, range or direction shows up.
    for (float position : {0.0f, 0.5f, 1.0f})
    {
        auto image = blankImage(100, 100);
        {
            juce::Graphics g(image);
            lookAndFeel.drawRotarySlider(g, 0, 0, 100, 100, position, params.startAngleRadians,
                                         params.endAngleRadians, slider);
        }
        // The tip dot sits at 0.95 kr from the centre along the value angle (kr = 32.5).
        const float theta =
            params.startAngleRadians + position * (params.endAngleRadians - params.startAngleRadians);
        // Rotary angles run clockwise from the top, hence sine for x and minus cosine for y. At an
        // angle of 2 pi the tip is straight up, at (50, 50 - 30.9) = (50, 19.1).
        const float tipX = 50.0f + 0.95f * 32.5f * std::sin(theta);
        const float tipY = 50.0f - 0.95f * 32.5f * std::cos(theta);
        // Pixel n has its centre at n + 0.5, so half a pixel is taken off before rounding.
        const auto tip = image.getPixelAt(juce::roundToInt(tipX - 0.5f), juce::roundToInt(tipY - 0.5f));
        EXPECT_GT(tip.getGreen(), 200) << position;
        // Comparing with red rules out a white or grey highlight, which would pass the first
        // check.
        EXPECT_GT(tip.getGreen(), tip.getRed() + 40) << position;

        // The opposite side of the body carries no pointer.
        const auto opposite =
            image.getPixelAt(juce::roundToInt(100.0f - tipX - 0.5f), juce::roundToInt(100.0f - tipY - 0.5f));
        // This point is the tip mirrored through the centre (50, 50), so a pointer drawn the wrong
        // way round fails here.
        EXPECT_LT(opposite.getGreen(), 120) << position;
    }
    slider.setLookAndFeel(nullptr);
}

class StyleTest : public GuiTest
{
};

TEST_F(StyleTest, FontsDrawGlyphsEvenAfterCallersRestyleThem)
{
    struct Case
    {
        const char* what;
        juce::Font font;
    };
    // The restyled entries change height, kerning or weight after the style function has returned,
    // so the typeface has to be found again for the altered font.
    const Case cases[] = {
        {"sans plain", mirel::style::sansFont(16.0f, juce::Font::plain)},
        {"sans bold", mirel::style::sansFont(16.0f, juce::Font::bold)},
        {"light", mirel::style::lightFont(16.0f)},
        {"light made bold",
         mirel::style::lightFont(13.0f).withExtraKerningFactor(0.06f).withHeight(16.0f).boldened()},
        {"mono bold", mirel::style::monoFont(13.0f, juce::Font::bold).withHeight(16.0f)},
        {"mono made plain",
         mirel::style::monoFont(13.0f, juce::Font::bold).withHeight(16.0f).withStyle(juce::Font::plain)},
    };

    for (const auto& c : cases)
    {
        auto image = blankImage(200, 30);
        {
            juce::Graphics g(image);
            g.setColour(juce::Colours::white);
            g.setFont(c.font);
            g.drawText("MASTER 12.5", image.getBounds(), juce::Justification::centredLeft, false);
        }
        int inked = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                inked += image.getPixelAt(x, y).getAlpha() > 0x80 ? 1 : 0;
        // White text on a transparent image makes alpha the ink coverage. A face without glyphs
        // would leave no pixel over half covered.
        EXPECT_GT(inked, 60) << c.what;
        EXPECT_GT(c.font.getStringWidthFloat("MASTER"), 30.0f) << c.what;
    }

    // Numbers line up: the mono face keeps one advance for every digit, in both weights.
    for (auto mono : {mirel::style::monoFont(13.0f, juce::Font::bold),
                      mirel::style::monoFont(13.0f, juce::Font::bold).withStyle(juce::Font::plain)})
        EXPECT_FLOAT_EQ(mono.getStringWidthFloat("1111"), mono.getStringWidthFloat("8888"));

    // Light runs narrower than bold for the same text.
    EXPECT_LT(mirel::style::lightFont(16.0f).getStringWidthFloat("MASTER"),
              mirel::style::sansFont(16.0f, juce::Font::bold).getStringWidthFloat("MASTER"));
}

// At 8 and 8.5 px a slashed or dotted zero fills in and reads as an eight ("-0.30" as
// "-0.38"), and a thin minus fades out: the small numbers' face keeps the zero's counter
// open and the minus a dash. (The dotted zero of the former face differs from its eight
// by 0.20 to 0.29 of the eight's ink at these sizes; the open zero by more than 0.4.)
TEST_F(StyleTest, SmallNumbersKeepTheZeroOpenAndTheMinusADash)
{
    // A glyph drawn in white on a transparent image, so that alpha equals coverage.
    struct Ink
    {
        juce::Image image;
        juce::Rectangle<int> box; // every visibly inked pixel

        int alphaAt(int x, int y) const { return image.getPixelAt(x, y).getAlpha(); }
    };
    auto draw = [](const juce::Font& font, const juce::String& text)
    {
        Ink ink{blankImage(40, 24), {}};
        {
            juce::Graphics g(ink.image);
            g.setColour(juce::Colours::white);
            g.setFont(font);
            g.drawText(text, juce::Rectangle<int>(4, 2, 32, 20), juce::Justification::centredLeft, false);
        }
        // Pixels below a quarter coverage don't widen the box. A box that stays empty means that
        // nothing visible was drawn, which the asserts below rely on.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                if (ink.alphaAt(x, y) >= 0x40)
                    ink.box =
                        ink.box.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.box.getUnion({x, y, 1, 1});
        return ink;
    };
    // How much of an eight's ink a zero lacks or adds: a zero filled in by a slash or dot
    // differs from an eight only by a few pixels at this size.
    auto difference = [](const Ink& zero, const Ink& eight)
    {
        double differing = 0.0, total = 0.0;
        for (int y = 0; y < zero.image.getHeight(); ++y)
            for (int x = 0; x < zero.image.getWidth(); ++x)
            {
                // Both glyphs are drawn at the same place, so pixels compare one to one. Identical
                // pictures give 0, and 350 differing out of 1000 gives 0.35.
                differing += std::abs(zero.alphaAt(x, y) - eight.alphaAt(x, y));
                total += eight.alphaAt(x, y);
            }
        return differing / total;
    };

    // Columns holding a solid pixel's worth of ink (a stroke may straddle two rows).
    auto solidColumns = [](const Ink& ink)
    {
        int columns = 0;
        for (int x = ink.box.getX(); x < ink.box.getRight(); ++x)
        {
            int sum = 0;
            for (int y = ink.box.getY(); y < ink.box.getBottom(); ++y)
                sum += ink.alphaAt(x, y);
            // A stroke split over two rows with alpha 100 in each adds up to 200 and passes the
            // limit of 192, although neither pixel would alone.
            columns += sum >= 0xc0 ? 1 : 0;
        }
        return columns;
    };

    // The last check in the loop compares a bold eight with the one drawn in either style, so at
    // these heights the style must not change the picture.
    for (const float height : {8.0f, 8.5f})
        for (const int style : {juce::Font::plain, juce::Font::bold})
        {
            const auto font = mirel::style::monoFont(height, style);
            const auto where = juce::String(height) + " px, style " + juce::String(style);
            const auto zero = draw(font, "0"), eight = draw(font, "8"), minus = draw(font, "-");

            ASSERT_FALSE(zero.box.isEmpty()) << where;
            // The limit lies between the 0.29 of a dotted zero and the 0.4 of an open one.
            EXPECT_GT(difference(zero, eight), 0.35) << where << ": the zero reads as an eight";

            ASSERT_FALSE(minus.box.isEmpty()) << where << ": the minus fades out";
            EXPECT_GE(solidColumns(minus), 2) << where << ": the minus is no solid dash";
            // A thin dash may straddle two rows, but no more.
            EXPECT_LE(minus.box.getHeight(), 2) << where;

            // Restyled later by a caller, it still draws the same face.
            EXPECT_EQ(difference(draw(font.withStyle(juce::Font::bold), "8"), eight), 0.0) << where;
        }
}

// Heights are limited to 0.1 ... 10000, and values inside that range pass unchanged.
TEST_F(StyleTest, LightFontHeightIsClamped)
{
    EXPECT_FLOAT_EQ(mirel::style::lightFont(0.0f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ(mirel::style::lightFont(-5.0f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ(mirel::style::lightFont(13.0f).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(mirel::style::lightFont(1.0e6f).getHeight(), 10000.0f);
}

TEST_F(StyleTest, WellTitleDrawsTheAccentTickAndBothTexts)
{
    const juce::Colour accent(0xffff7788u);
    auto image = blankImage(420, 40);
    {
        juce::Graphics g(image);
        mirel::style::drawWellTitle(g, {0.0f, 0.0f, 420.0f, 40.0f}, "LOUD", "LAST 6 s", accent);
    }
    // The tick fills (10, 7, 2, 9).
    EXPECT_EQ(image.getPixelAt(10, 8).getARGB(), accent.getARGB());
    // Columns 10 and 11 and rows 7 to 15 are covered, so this is the tick's last pixel. Its edges
    // lie on whole pixels, which is why the colour can be compared exactly.
    EXPECT_EQ(image.getPixelAt(11, 15).getARGB(), accent.getARGB());
    EXPECT_EQ(image.getPixelAt(12, 10).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(10, 17).getAlpha(), 0);

    // Counts pixels with any ink in rows 5 to 18, from column x0 up to but not including x1.
    auto inkIn = [&](int x0, int x1)
    {
        int n = 0;
        for (int y = 5; y < 19; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };
    // Starting at 17 keeps the tick itself out of the count.
    EXPECT_GT(inkIn(17, 60), 20) << "title on the left";
    EXPECT_GT(inkIn(340, 410), 20) << "subtitle right-aligned, ending 10 before the edge";
    // Column 410 is in neither range, which leaves room for an antialiased edge.
    EXPECT_EQ(inkIn(411, 420), 0);
}

TEST_F(StyleTest, BuiltInFontsStandInWhereThePlatformLacksTheNamedOnes)
{
    // The expected result depends on the machine's fonts, so the test asks the system first and
    // holds on both kinds.
    const bool hasHelvetica = juce::Font::findAllTypefaceNames().contains("Helvetica Neue");
    EXPECT_EQ(MirelTypefaces::get().substitutesSans(), !hasHelvetica);
    if (!hasHelvetica)
    {
        EXPECT_EQ(mirel::style::sansFont(12.0f, juce::Font::plain).getTypefaceName(), "Inter");
    }

    // A family named by the style resolves through the default look-and-feel too.
    auto named = juce::Font("Menlo", 13.0f, juce::Font::bold);
    // A real width shows that the lookup ended at a face with usable glyphs, whether or not Menlo
    // is installed.
    EXPECT_GT(named.getStringWidthFloat("0.00"), 10.0f);
}
