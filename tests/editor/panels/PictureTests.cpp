#include "PanelTestSupport.h"

#include "editor/MainControls.h"
#include "editor/MeterHub.h"
#include "editor/MirelEditor.h"
#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "editor/OutputMonitor.h"
#include "editor/ReadingRules.h"
#include "editor/TriZoneMonitor.h"
#include "plugin/MirelAudioProcessor.h"

#include <cmath>
#include <set>

namespace
{
namespace palette = mirel::style::palette;
using panelstest::colourDistance;

/** The whole window at fixed measurements: a loud master with the limiter and both
    clippers working, and an input whose bands read PERFECT, PERFECT and CRUSHED. */
class PictureTest : public GuiTest
{
protected:
    PictureTest()
    {
        editor.reset(processor.createEditor());
        mainControls = dynamic_cast<MainControls*>(findPanel(288));
        trizone = dynamic_cast<TriZoneMonitor*>(findPanel(0));
        auto& p = processor.published;
        p.inputShortTermLufs.store(-11.0f);
        p.outputMomentaryLufs.store(-8.5f);
        p.outputShortTermLufs.store(-9.0f);
        p.outputIntegratedLufs.store(-9.4f);
        p.monoShortTermLufs.store(-10.3f);
        p.shortTermMaxLufs.store(-8.1f);
        p.truePeakMaxDb.store(-0.42f);
        const float level[] = {-18.5f, -13.0f, -33.0f};
        const float crest[] = {3.0f, 9.0f, 2.0f};
        for (size_t k = 0; k < 3; ++k)
        {
            p.bandLevelDb[k].store(level[k]);
            p.bandLevel3sDb[k].store(level[k] + 0.3f);
            p.bandCrestDb[k].store(crest[k]);
        }
    }

    ~PictureTest() override { editor.reset(); }

    juce::Component* findPanel(int x) const
    {
        for (auto* child : editor->getChildren())
            if (child->getX() == x && child->getWidth() > 0 &&
                dynamic_cast<juce::TooltipWindow*>(child) == nullptr)
                return child;
        return nullptr;
    }

    /** Six seconds of hub ticks with swinging gain reduction, then the panels' own timers. */
    void runMeters()
    {
        auto* hub = findHub();
        ASSERT_NE(hub, nullptr);
        auto& p = processor.published;
        for (int i = 0; i < MeterHub::historyLength; ++i)
        {
            const float t = static_cast<float>(i);
            p.limiterDeepestDb.store(-1.5f - 1.2f * std::sin(t * 0.11f));
            p.clipLowDeepestDb.store(-2.0f - 1.5f * std::sin(t * 0.07f));
            p.clipHighDeepestDb.store(-1.0f - 0.8f * std::sin(t * 0.05f + 1.0f));
            p.glueDeepestDb.store(-2.4f);
            p.densityDeepestDb.store(-1.7f);
            p.clarityNetsDeepestDb.store(-0.6f);
            hub->tick(1000.0 + t * 33.3);
        }
        for (int i = 0; i < 40; ++i)
            trizone->timerCallback();
        mainControls->timerCallback();
    }

    MeterHub* findHub() const
    {
        auto* editorWithHub = dynamic_cast<MirelEditor*>(editor.get());
        return editorWithHub != nullptr ? &editorWithHub->getMeterHub() : nullptr;
    }

    juce::Image snapshot(const char* name)
    {
        auto image = panelstest::render(*editor);
        save(image, juce::File(MIREL_PICTURE_DIR).getChildFile(name));
        if (juce::SystemStats::getEnvironmentVariable("MIREL_UPDATE_PICTURES", {}).isNotEmpty())
            save(image, juce::File(MIREL_DOCS_DIR).getChildFile(name));
        return image;
    }

    static void save(const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream(file);
        ASSERT_TRUE(stream.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat().writeImageToStream(image, stream);
    }

    /** Checks that the picture has the window's size and real content. */
    static void expectAPicture(const juce::Image& image)
    {
        ASSERT_EQ(image.getWidth(), 1000);
        ASSERT_EQ(image.getHeight(), 500);
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                colours.insert(image.getPixelAt(x, y).getARGB());
        EXPECT_GT(colours.size(), 2000u);
    }

    /** Brightest pixel of a rectangle: where a text or a line is drawn. */
    static float brightest(const juce::Image& image, juce::Rectangle<int> area)
    {
        float best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = std::max(best, image.getPixelAt(x, y).getPerceivedBrightness());
        return best;
    }

    /** Pixels of a rectangle within a few steps of a colour: a text or a lamp drawn in it. */
    static int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += colourDistance(image.getPixelAt(x, y), colour) <= 24 ? 1 : 0;
        return count;
    }

    MirelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    MainControls* mainControls = nullptr;
    TriZoneMonitor* trizone = nullptr;
};

TEST_F(PictureTest, ControlsPage)
{
    ASSERT_NE(mainControls, nullptr);
    ASSERT_NE(trizone, nullptr);
    runMeters();
    const auto image = snapshot("controls.png");
    expectAPicture(image);

    // Panel (288, 20): the accent ticks of the BUS and LOUD wells, under the glass sheen.
    EXPECT_LE(colourDistance(image.getPixelAt(309, 81), palette::lowBlue), 24);
    EXPECT_LE(colourDistance(image.getPixelAt(309, 229), palette::highRed), 24);
    // The view switch's thumb lies on CONTROLS: its left half is the lit one.
    EXPECT_GT(image.getPixelAt(288 + 238, 20 + 28).getPerceivedBrightness(),
              image.getPixelAt(288 + 330, 20 + 28).getPerceivedBrightness());
    // Text in the status line and the chain line.
    EXPECT_GT(brightest(image, {288 + 100, 20 + 406, 224, 22}), 0.5f);
    EXPECT_GT(brightest(image, {288 + 20, 20 + 440, 384, 18}), 0.4f);

    // Output monitor (720, 0): the TRUE PEAK lamp is lit green ("UNDER CEILING").
    EXPECT_LE(colourDistance(image.getPixelAt(967, 326), palette::midGreen), 2);
    // Input health (0, 0): the verdicts under the pillars (MID and HIGH, 83 pixels apart)
    // are written in their colours, green for PERFECT, amber for CRUSHED.
    const juce::Rectangle<int> midVerdict(105, 468, 70, 22), highVerdict(188, 468, 70, 22);
    EXPECT_GT(pixelsNear(image, midVerdict, palette::midGreen), 20);
    EXPECT_EQ(pixelsNear(image, highVerdict, palette::midGreen), 0);
    EXPECT_GT(pixelsNear(image, highVerdict, mirel::readingrules::amber), 20);
}

TEST_F(PictureTest, MonitoringPage)
{
    ASSERT_NE(mainControls, nullptr);
    mainControls->setMonitoringView(true);
    runMeters();
    const auto image = snapshot("monitoring.png");
    expectAPicture(image);

    // The page sits at (10, 50) of the panel at (288, 20). Legend dots, opaque.
    EXPECT_LE(colourDistance(image.getPixelAt(311, 224), palette::highRed), 2);
    EXPECT_LE(colourDistance(image.getPixelAt(441, 224), mirel::nolt::colours::rose), 2);
    EXPECT_LE(colourDistance(image.getPixelAt(576, 224), mirel::nolt::colours::platinum), 2);
    // The GLUE G.R. bar: 2.4 of 9 dB in orange.
    EXPECT_LE(colourDistance(image.getPixelAt(378, 270), juce::Colour(0xffffb366u)), 8);
    // The thumb has moved to MONITORING.
    EXPECT_GT(image.getPixelAt(288 + 330, 20 + 28).getPerceivedBrightness(),
              image.getPixelAt(288 + 238, 20 + 28).getPerceivedBrightness());
    // No BUS well any more: the tick's place shows the page's graph well instead.
    EXPECT_GT(colourDistance(image.getPixelAt(309, 81), palette::lowBlue), 24);
}
} // namespace
