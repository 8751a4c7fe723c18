#include "GuiTest.h"

#include "editor/MirelEditor.h"
#include "editor/NoltRandom.h"
#include "plugin/MirelAudioProcessor.h"

#include <cmath>
#include <set>

namespace
{
struct Rgb
{
    float r, g, b;
};

/** The window background at a pixel centre without stars and grain: space, the four
    colour clouds and the vignette, composited as the background paints them. */
Rgb expectedBackground(float px, float py)
{
    Rgb c{0x05, 0x06, 0x0b};
    struct Cloud
    {
        float x, y, radius;
        juce::uint32 rgb;
        int alpha;
    };
    const Cloud clouds[] = {{120.0f, 40.0f, 430.0f, 0x2e2a7a, 0x4c},
                            {900.0f, 480.0f, 430.0f, 0x0c4a55, 0x42},
                            {880.0f, 30.0f, 240.0f, 0x4d3480, 0x29},
                            {90.0f, 500.0f, 320.0f, 0x0f2f55, 0x38}};
    for (const auto& cloud : clouds)
    {
        const float t = std::hypot(px - cloud.x, py - cloud.y) / cloud.radius;
        if (t >= 1.0f)
            continue;
        const float a = static_cast<float>(cloud.alpha) / 255.0f * (1.0f - t);
        const juce::Colour colour(cloud.rgb);
        c = {c.r + (colour.getRed() - c.r) * a, c.g + (colour.getGreen() - c.g) * a,
             c.b + (colour.getBlue() - c.b) * a};
    }
    const float v = std::hypot(px - 500.0f, py - 225.0f) / 620.0f;
    const float shade = 128.0f / 255.0f * juce::jlimit(0.0f, 1.0f, (v - 0.4f) / 0.6f);
    return {c.r * (1.0f - shade), c.g * (1.0f - shade), c.b * (1.0f - shade)};
}

/** Distance from a point to the nearest of the 300 seeded stars of a 1000 x 500 window. */
float distanceToNearestStar(float px, float py)
{
    mirel::nolt::Lcg random(20261007u);
    float nearest = 1.0e9f;
    for (int i = 0; i < 300; ++i)
    {
        const float x = random.next() * 1000.0f;
        const float y = random.next() * 500.0f;
        random.next();
        random.next();
        nearest = std::min(nearest, std::hypot(px - x, py - y));
    }
    return nearest;
}

float meanBrightness(const juce::Image& image, int x, int y0, int y1)
{
    float sum = 0.0f;
    for (int y = y0; y < y1; ++y)
        sum += brightness(image.getPixelAt(x, y));
    return sum / static_cast<float>(y1 - y0);
}
} // namespace

class EditorPictureTest : public GuiTest
{
protected:
    MirelAudioProcessor processor;
};

TEST_F(EditorPictureTest, WholeEditorRendersHeadless)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    const auto picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);

    // Keep the picture: beside the test binary always, in docs/ for the README on request.
    juce::File files[] = {juce::File(MIREL_PICTURE_DIR).getChildFile("editor.png"),
                          juce::File(MIREL_SOURCE_DIR).getChildFile("docs/editor.png")};
    for (const auto& file : files)
    {
        if (file == files[1] &&
            juce::SystemStats::getEnvironmentVariable("MIREL_UPDATE_PICTURES", {}).isEmpty())
            continue;
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, out));
    }

    ASSERT_EQ(picture.getWidth(), 1000);
    ASSERT_EQ(picture.getHeight(), 500);

    // Not blank: many distinct colours across a middle row.
    std::set<juce::uint32> colours;
    for (int x = 0; x < 1000; ++x)
        colours.insert(picture.getPixelAt(x, 250).getARGB());
    EXPECT_GT(colours.size(), 100u);

    // The window background in star-free corners: space, clouds and vignette, with
    // the grain lifting a few levels on average.
    struct Patch
    {
        int x, y;
    };
    for (const auto& patch : {Patch{992, 1}, Patch{2, 493}})
    {
        ASSERT_GT(
            distanceToNearestStar(static_cast<float>(patch.x) + 2.5f, static_cast<float>(patch.y) + 2.5f),
            12.0f);
        Rgb mean{0, 0, 0}, expected{0, 0, 0};
        for (int y = patch.y; y < patch.y + 5; ++y)
            for (int x = patch.x; x < patch.x + 5; ++x)
            {
                const auto px = picture.getPixelAt(x, y);
                mean = {mean.r + px.getRed() / 25.0f, mean.g + px.getGreen() / 25.0f,
                        mean.b + px.getBlue() / 25.0f};
                const auto e = expectedBackground(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                expected = {expected.r + e.r / 25.0f, expected.g + e.g / 25.0f, expected.b + e.b / 25.0f};
            }
        EXPECT_NEAR(mean.r, expected.r + 1.0f, 2.5f) << patch.x;
        EXPECT_NEAR(mean.g, expected.g + 1.0f, 2.5f) << patch.x;
        EXPECT_NEAR(mean.b, expected.b + 1.0f, 2.5f) << patch.x;
    }

    // The centre panel's glass edge at x = 288: brighter than the shadow outside it
    // and the dark glass inside it.
    const float edge = meanBrightness(picture, 288, 150, 350);
    EXPECT_GT(edge, meanBrightness(picture, 284, 150, 350) + 5.0f);
    EXPECT_GT(edge, meanBrightness(picture, 292, 150, 350) + 5.0f);

    // The faint column separator at x = 280.
    const float separator = meanBrightness(picture, 280, 60, 440);
    EXPECT_GT(separator, meanBrightness(picture, 277, 60, 440) + 6.0f);
    EXPECT_GT(separator, meanBrightness(picture, 283, 60, 440) + 6.0f);
}
