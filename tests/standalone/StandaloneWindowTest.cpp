#include "hosting/CustomPluginScanner.h"
#include "support/TestHelpers.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output;
}

bool haveTool (const juce::String& tool) { return run ({"sh", "-c", "command -v " + tool}).trim().isNotEmpty(); }

/** The X window of the application: the largest top-level window titled with the product's name. */
juce::String findWindow (const juce::String& title)
{
    juce::String best;
    int bestArea = 0;
    for (const auto& line : juce::StringArray::fromLines (run ({"xwininfo", "-root", "-tree"})))
    {
        const auto trimmed = line.trim();
        if (!trimmed.startsWith ("0x") || !trimmed.contains ("\"" + title + "\""))
            continue;
        // "0x2a00007 "Cantrel": ("Cantrel" "Cantrel")  628x480+0+0  +486+360"
        const auto geometry =
            trimmed.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf ("+", false, false);
        const int w = geometry.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        const int h = geometry.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        if (w * h > bestArea && w > 300 && h > 200)
        {
            bestArea = w * h;
            best = trimmed.upToFirstOccurrenceOf (" ", false, false);
        }
    }
    return best;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::File screenshotFolder()
{
    auto buildDir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    while (!buildDir.getChildFile ("CMakeCache.txt").existsAsFile() && buildDir.getParentDirectory() != buildDir)
        buildDir = buildDir.getParentDirectory();
    return buildDir.getChildFile ("screenshots");
}
} // namespace

TEST (StandaloneApplication, OpensItsWholeEditorWithoutAnAudioDevice)
{
    const juce::File app (CANTREL_STANDALONE_PATH);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() || !haveTool ("xwininfo"))
        GTEST_SKIP() << "needs the test display (scripts/with-display.sh)";
    ASSERT_TRUE (haveTool ("import")) << "imagemagick is missing: scripts/setup.sh installs it";

    juce::ChildProcess standalone;
    ASSERT_TRUE (standalone.start (app.getFullPathName(), 0));

    juce::String window;
    const auto found = cantrel::test::pumpUntil (
        [&]
        {
            window = findWindow (CANTREL_PRODUCT_NAME);
            return window.isNotEmpty() || !standalone.isRunning();
        },
        30000);
    ASSERT_TRUE (found && window.isNotEmpty()) << "no window of the application appeared";

    // The toolbar is the row of the favourites' yellow star, under the window's title bar. Screenshots are
    // taken until it shows: how long the first paints of the editor and its panel take depends on the build and
    // the machine's load.
    auto isStarYellow = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() < 90; };
    const auto shot = screenshotFolder().getChildFile ("cantrel-standalone.png");
    shot.getParentDirectory().createDirectory();
    juce::Image image;
    int top = -1, bottom = -1;
    auto findStar = [&]
    {
        top = bottom = -1;
        for (int y = 0; y < juce::jmin (200, image.getHeight()); ++y)
            for (int x = image.getWidth() / 2; x < image.getWidth(); ++x)
                if (isStarYellow (image.getPixelAt (x, y)))
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
    };
    cantrel::test::pumpUntil (
        [&]
        {
            cantrel::test::pumpFor (500);
            shot.deleteFile();
            run ({"import", "-window", window, shot.getFullPathName()});
            image = juce::ImageFileFormat::loadFrom (shot);
            findStar();
            return top >= 0 || !standalone.isRunning();
        },
        60000);
    // One more shot once the star is there, so the panel below it has had its first paint too.
    cantrel::test::pumpFor (1000);
    shot.deleteFile();
    run ({"import", "-window", window, shot.getFullPathName()});
    standalone.kill();
    ASSERT_TRUE (shot.existsAsFile());

    image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    ASSERT_GT (image.getWidth(), 300);
    ASSERT_GT (image.getHeight(), 200);

    // Between the modulation toggle and the preset bar (a quarter of the way across) the toolbar shows the
    // palette's background, grown from the product's seed.
    findStar();
    ASSERT_GE (top, 0) << "no favourites star in the toolbar";
    ASSERT_GE (bottom - top, 8);

    const auto background =
        StyleSheet::buildPalette (juce::Colours::aquamarine.withBrightness (0.1f).withSaturation (0.1f))[2];
    // Between the automation recorder and the preset bar.
    const int x = image.getWidth() / 2 - 100;
    for (int y = top; y <= bottom; ++y)
        EXPECT_TRUE (near (image.getPixelAt (x, y), background, 12))
            << "toolbar pixel (" << x << ", " << y << ") " << image.getPixelAt (x, y).toDisplayString (false);

    // The product panel's three stage switches sit side by side, 63 px apart, ending 5 px inside the right
    // edge: the row where the first is reddest, the second greenest and the third bluest is the switches' row.
    const int firstSwitch = image.getWidth() - 194;
    auto meanOfSwitch = [&] (int index, int y)
    {
        float sum[3]{};
        const int from = firstSwitch + index * 63 + 6, to = from + 51;
        for (int px = from; px < to; ++px)
        {
            const auto c = image.getPixelAt (px, y);
            sum[0] += c.getRed();
            sum[1] += c.getGreen();
            sum[2] += c.getBlue();
        }
        return std::array<float, 3>{sum[0] / (float) (to - from), sum[1] / (float) (to - from),
                                    sum[2] / (float) (to - from)};
    };
    auto strongest = [] (const std::array<float, 3>& c)
    { return (int) (std::max_element (c.begin(), c.end()) - c.begin()); };

    int switchRows = 0;
    std::array<float, 3> flanger{};
    for (int y = bottom; y < image.getHeight(); ++y)
    {
        const auto first = meanOfSwitch (0, y);
        if (strongest (first) == 0 && strongest (meanOfSwitch (1, y)) == 1 && strongest (meanOfSwitch (2, y)) == 2)
        {
            ++switchRows;
            for (int k = 0; k < 3; ++k)
                flanger[(size_t) k] += first[(size_t) k];
        }
    }
    ASSERT_GE (switchRows, 10) << "no row of red, green and blue stage switches in the product panel";

    const auto flangerColour = juce::Colour::fromFloatRGBA (flanger[0] / (255.0f * (float) switchRows),
                                                            flanger[1] / (255.0f * (float) switchRows),
                                                            flanger[2] / (255.0f * (float) switchRows), 1.0f);
    EXPECT_GE (flangerColour.getRed(), flangerColour.getGreen() + 5) << flangerColour.toDisplayString (false);
    EXPECT_GE (flangerColour.getRed(), flangerColour.getBlue() + 5) << flangerColour.toDisplayString (false);
    EXPECT_LT (flangerColour.getBrightness(), 0.5f) << "the Flanger switch is dark red";
    const auto hue = flangerColour.getHue();
    EXPECT_TRUE (hue < 0.08f || hue > 0.92f) << "hue " << hue;
}

TEST (StandaloneApplication, ServesAsItsOwnScannerWorker)
{
    // Started with a worker's command line the application opens no window and scans what it is asked for.
    const juce::File app (CANTREL_STANDALONE_PATH);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();
    const juce::File zamEq2 ("/usr/lib/vst3/ZamEQ2.vst3");
    if (!zamEq2.exists())
        GTEST_SKIP() << "needs zam-plugins (scripts/setup.sh)";

    CustomPluginScanner scanner;
    scanner.setWorkerExecutable (app);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    ASSERT_TRUE (scanner.findPluginTypesFor (format, found, zamEq2.getFullPathName()));
    ASSERT_FALSE (found.isEmpty());
    EXPECT_TRUE (found[0]->name.contains ("ZamEQ2")) << found[0]->name;
    EXPECT_EQ (found[0]->pluginFormatName, "VST3");
    scanner.scanFinished();
}
