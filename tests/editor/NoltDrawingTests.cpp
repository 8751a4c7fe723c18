/*
 * Draws tubes, glass shapes and the editor background into off-screen images and checks them pixel
 * by pixel. The tube and glass tests call the drawing functions directly. The surface tests count
 * how often a Surface calls its two callbacks, one that paints and one that gets the image
 * afterwards. The background tests join both: they paint through a Surface, with the grain as the
 * second callback.
 */
#include "GuiTest.h"

#include "editor/MirelEditor.h"
#include "editor/NoltDrawing.h"
#include "editor/NoltSurface.h"

namespace
{
// A tube of 20 x 180 at (10, 10): inset e = 2.4, inner top 12.4, inner bottom 187.6.
const juce::Rectangle<float> tubeArea(10.0f, 10.0f, 20.0f, 180.0f);
constexpr float innerTop = 12.4f;
constexpr float innerBottom = 187.6f;
const juce::Colour liquidRed(0xffff2020u);

// fillTopY is the y coordinate of the liquid's surface in image pixels, so a larger value means
// less liquid, and a negative value asks for none.
juce::Image renderTube(float fillTopY)
{
    auto image = blankImage(40, 200);
    juce::Graphics g(image);
    mirel::nolt::tube(g, tubeArea, fillTopY, liquidRed);
    return image;
}

/** Pixels whose red clearly dominates: only the liquid (and its glow) is red here. */
int redPixels(const juce::Image& image, int* topRow = nullptr)
{
    int count = 0;
    // Starts below the last row, so an image without red reports its height, here 200, as the top
    // row.
    int top = image.getHeight();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getAlpha() > 0x80 && c.getRed() > c.getGreen() + 40)
            {
                ++count;
                top = std::min(top, y);
            }
        }
    if (topRow != nullptr)
        *topRow = top;
    return count;
}
} // namespace

class TubeTest : public GuiTest
{
};

TEST_F(TubeTest, NoLiquidForNegativeFillOrAtTheInnerBottom)
{
    const auto empty = renderTube(-1.0f);
    EXPECT_EQ(redPixels(empty), 0);
    EXPECT_GT(empty.getPixelAt(20, 100).getAlpha(), 0) << "the glass body is still drawn";

    // At or below one pixel above the inner bottom the tube stays empty.
    for (float fill : {innerBottom - 1.0f, innerBottom - 0.5f, innerBottom, 195.0f})
        EXPECT_TRUE(samePixels(renderTube(fill), empty)) << "fillTopY " << fill;

    EXPECT_GT(redPixels(renderTube(innerBottom - 1.5f)), 0) << "just above the limit the liquid shows";
}

TEST_F(TubeTest, LiquidSurfaceFollowsFillLevelAndStopsAtTheInnerTop)
{
    int top = 0;
    EXPECT_GT(redPixels(renderTube(120.0f), &top), 500);
    EXPECT_GE(top, 119);
    EXPECT_LE(top, 121);

    // A surface above the inner top is drawn from the inner top.
    const auto atInnerTop = renderTube(innerTop);
    // 0 and 5 lie above 12.4 and give a full tube. Zero is a valid level here, unlike -1, which
    // leaves the tube empty.
    EXPECT_TRUE(samePixels(renderTube(0.0f), atInnerTop));
    EXPECT_TRUE(samePixels(renderTube(5.0f), atInnerTop));
    EXPECT_FALSE(samePixels(renderTube(40.0f), atInnerTop));
}

class GlassTest : public GuiTest
{
};

// A rim colour with alpha 0 selects the white rim at alpha 0x14 (20), whatever its RGB. An opaque
// rim keeps its RGB but is drawn at alpha 0x29 (41).
TEST_F(GlassTest, DomeRimIsFaintWhiteWhenTransparentElseTheRimColourAt0x29)
{
    struct Case
    {
        juce::Colour rim;
        int alpha;
        juce::Colour rgb;
    };
    const juce::Colour rimBlue(0xff3366ccu);
    for (const auto& c :
         {Case{juce::Colours::transparentBlack, 0x14, juce::Colours::white},
          Case{juce::Colour(0x003366ccu), 0x14, juce::Colours::white}, Case{rimBlue, 0x29, rimBlue}})
    {
        auto image = blankImage(120, 80);
        {
            juce::Graphics g(image);
            mirel::nolt::glassDome(g, {10.0f, 10.0f, 100.0f, 60.0f}, 6.0f, c.rim);
        }
        // Middle of the left edge: below the sheen, only the 1-pixel rim covers it.
        const auto px = image.getPixelAt(10, 50);
        EXPECT_NEAR(px.getAlpha(), c.alpha, 1);
        // The wide tolerance comes from premultiplied storage: at alpha 20 one step of a stored
        // channel is worth 255 / 20, almost 13 levels of the colour read back.
        EXPECT_NEAR(px.getRed(), c.rgb.getRed(), 12);
        EXPECT_NEAR(px.getGreen(), c.rgb.getGreen(), 12);
        EXPECT_NEAR(px.getBlue(), c.rgb.getBlue(), 12);
        EXPECT_EQ(image.getPixelAt(60, 50).getAlpha(), 0) << "the middle stays clear";
    }
}

TEST_F(GlassTest, BaseDrawsTheBottomGlowOnlyForAVisibleTint)
{
    auto render = [](juce::Colour tint)
    {
        auto image = blankImage(120, 100);
        juce::Graphics g(image);
        mirel::nolt::glassBase(g, {10.0f, 10.0f, 100.0f, 80.0f}, 10.0f, mirel::nolt::colours::glassTint, 0.9f,
                               tint);
        return image;
    };

    const auto none = render(juce::Colours::transparentBlack);
    EXPECT_TRUE(samePixels(render(juce::Colour(0x0000ff00u)), none))
        << "alpha 0 means no glow, whatever the RGB";

    const auto green = render(juce::Colour(0xff00ff00u));
    EXPECT_EQ(none.getPixelAt(60, 50).getARGB(), green.getPixelAt(60, 50).getARGB())
        << "above the glow: unchanged";
    EXPECT_GT(green.getPixelAt(60, 88).getGreen(), none.getPixelAt(60, 88).getGreen() + 8)
        << "bottom rows glow";
}

class SurfaceTest : public GuiTest
{
protected:
    int paints = 0;
    int posts = 0;

    // Draws the surface as a display with the given scale would. The scale goes in through the
    // transform of the Graphics, since draw takes no scale argument; area stays in unscaled units.
    void drawAt(mirel::nolt::Surface& surface, juce::Image& target, float scale, juce::Rectangle<int> area)
    {
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        surface.draw(
            g, area,
            [this](juce::Graphics& pg, juce::Rectangle<float> r)
            {
                ++paints;
                pg.setColour(juce::Colours::red);
                pg.fillRect(r.withWidth(10.5f)); // ends mid-pixel at scale 1, on a pixel edge at scale 2
            },
            [this](juce::Image&) { ++posts; });
    }
};

TEST_F(SurfaceTest, RendersAgainOnlyWhenSizeOrScaleChanges)
{
    mirel::nolt::Surface surface;
    auto target = blankImage(200, 200);
    const juce::Rectangle<int> area(0, 0, 60, 40);

    drawAt(surface, target, 1.0f, area);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(posts, 1);

    drawAt(surface, target, 1.0f, area);
    drawAt(surface, target, 1.01f, area);                   // a change of 0.01 or less keeps the cache
    drawAt(surface, target, 0.5f, area);                    // scales below 1 render as 1
    drawAt(surface, target, 1.0f, area.withPosition(5, 5)); // only the size counts
    EXPECT_EQ(paints, 1);

    // 1.02 is 0.02 away from the cached scale of 1, more than the 0.01 allowed, so this renders
    // again. The later steps change the scale to 2 and then the width from 60 to 61, one render
    // each.
    drawAt(surface, target, 1.02f, area);
    EXPECT_EQ(paints, 2);
    drawAt(surface, target, 2.0f, area);
    EXPECT_EQ(paints, 3);
    drawAt(surface, target, 2.0f, area.withWidth(61));
    EXPECT_EQ(paints, 4);
    EXPECT_EQ(posts, 4);
}

TEST_F(SurfaceTest, AnAreaOfZeroWidthOrHeightDrawsNothing)
{
    mirel::nolt::Surface surface;
    auto target = blankImage(60, 40);
    for (const auto& area : {juce::Rectangle<int>(0, 0, 0, 40), juce::Rectangle<int>(0, 0, 60, 0),
                             juce::Rectangle<int>(0, 0, 0, 0)})
    {
        // The painter fills a width of 10.5 whatever area it gets, so with an area of 0 x 40 it
        // still asks for red pixels; none may reach the target.
        drawAt(surface, target, 1.0f, area);
        drawAt(surface, target, 2.0f, area);
    }
    // Three areas at two scales: the scale changes with each draw, so the painter runs each time,
    // 3 x 2 = 6.
    EXPECT_EQ(paints, 6);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(target.getPixelAt(x, y).getAlpha(), 0);
}

TEST_F(SurfaceTest, RendersAtTheDisplayResolution)
{
    mirel::nolt::Surface surface;
    auto target = blankImage(120, 80);
    drawAt(surface, target, 2.0f, {0, 0, 60, 40});

    // 10.5 panel units are 21 whole device pixels at scale 2: a sharp edge.
    EXPECT_EQ(target.getPixelAt(20, 30).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ(target.getPixelAt(21, 30).getAlpha(), 0);

    auto single = blankImage(60, 40);
    mirel::nolt::Surface other;
    drawAt(other, single, 1.0f, {0, 0, 60, 40});
    // Pixel 10 is covered by half, from 10.0 to 10.5, so its alpha should be near 128; 0x60 to
    // 0xa0 is 96 to 160.
    const auto edge = single.getPixelAt(10, 20);
    EXPECT_GT(edge.getAlpha(), 0x60);
    EXPECT_LT(edge.getAlpha(), 0xa0) << "at scale 1 the same edge falls mid-pixel";
}

class BackgroundTest : public GuiTest
{
protected:
    static juce::Image renderBackground(float scale)
    {
        // A new Surface for each call, so two calls are two full renders and not a cached image
        // compared with itself.
        mirel::nolt::Surface surface;
        auto image = blankImage(juce::roundToInt(1000 * scale), juce::roundToInt(500 * scale));
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        surface.draw(
            g, {0, 0, 1000, 500},
            [](juce::Graphics& bg, juce::Rectangle<float> area) {
                MirelEditor::paintBackground(bg, area, {288.0f, 20.0f, 424.0f, 460.0f});
            },
            MirelEditor::applyGrain);
        return image;
    }
};

TEST_F(BackgroundTest, IdenticalOnEveryRender)
{
    const auto first = renderBackground(1.0f);
    EXPECT_TRUE(samePixels(first, renderBackground(1.0f)));
    EXPECT_TRUE(samePixels(renderBackground(2.0f), renderBackground(2.0f)));

    // Opaque everywhere, and not a flat fill.
    int distinct = 0;
    juce::uint32 previous = 0;
    for (int x = 0; x < 1000; ++x)
    {
        const auto px = first.getPixelAt(x, 250);
        EXPECT_EQ(px.getAlpha(), 255);
        // Counts changes from one pixel to the next, not different colours. An opaque pixel is
        // never 0, so the first one counts too.
        distinct += px.getARGB() != previous ? 1 : 0;
        previous = px.getARGB();
    }
    EXPECT_GT(distinct, 300);
}

TEST_F(BackgroundTest, GrainIsSeededBoundedAndSkipsTransparentPixels)
{
    auto image = blankImage(64, 64);
    image.clear({0, 0, 64, 32},
                juce::Colour::greyLevel(0.4f)); // top half opaque grey (102), bottom transparent
    // Image handles share their pixels when assigned, so a real copy is needed; otherwise the
    // grain would be laid twice over the same pixels and the comparison below would hold
    // trivially.
    auto again = image.createCopy();

    MirelEditor::applyGrain(image);
    MirelEditor::applyGrain(again);
    EXPECT_TRUE(samePixels(image, again));

    int lighter = 0, darker = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const int v = image.getPixelAt(x, y).getRed();
            // From 102, 4 % darker is 97.9, and 2.4 % of the 153 levels up to white adds 3.7,
            // giving 105.7; the limits allow for rounding.
            EXPECT_GE(v, 97);  // darkened by at most 4 %
            EXPECT_LE(v, 106); // lightened by at most 2.4 % of the way to white
            lighter += v > 102 ? 1 : 0;
            darker += v < 102 ? 1 : 0;
        }
    EXPECT_GT(lighter, 400);
    EXPECT_GT(darker, 400);

    for (int y = 32; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getARGB(), 0u);
}
