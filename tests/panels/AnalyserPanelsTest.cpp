/*
 * Tests the analyser effect's panel in its input, FFT and histogram views, the oscilloscope and
 * the spectrogram on their own, and the vocoder's panel. The analyser tests play a tone or noise
 * through the processor, let the view catch up, then read back the samples, outline or pixels it
 * holds. Expected rows and columns are computed from AudioSpectrumMel, so no stored reference
 * pictures are involved. Tests that need a window skip themselves when none can be shown, and
 * whatever they check before that point has still run.
 */
#include "PanelTestWorld.h"
#include "core/SharedConstants.h"
#include "editor/GlyphWatch.h"
#include "effects/AudioVisualAP.h"
#include "effects/Vocoder.h"
#include "panels/AudioVisualUI.h"
#include "panels/OscScope.h"
#include "panels/Spectrogram.h"
#include "panels/VocoderUI.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using namespace panels_test;

namespace
{
/** The analyser effect's editor, with a transport that plays unless told otherwise. */
struct AnalyserWorld
{
    // The panel belongs to the editor's component tree, so the pointer is valid only as long as
    // the editor lives. It can come back null, which is why the tests assert on it before use.
    AnalyserWorld()
    {
        editor.reset (processor.createEditor());
        panel = findIn<AudioVisualUI> (editor.get());
    }
    // The editor goes first, while the processor, player and style it was built among still exist.
    ~AnalyserWorld() { editor.reset(); }

    widgets_test::StyleScope style;
    AudioVisualAP processor;
    // The player is bound to the processor above it, so it must stay declared after it; members
    // are built in this order and destroyed in reverse.
    TonePlayer player{processor, 48000.0, 512};
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AudioVisualUI* panel = nullptr;
};

/** Columns of the image with any lit pixel. */
int litColumns (const juce::Image& image)
{
    int lit = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.05f)
            {
                ++lit;
                // One lit pixel settles the column; without the break a column would be counted
                // once per lit row.
                break;
            }
    return lit;
}

// Exact comparison with no tolerance. The bounds are compared first, so the loops can use the size
// of one image to index both.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The rows of the component's snapshot, in the column, whose pixel differs from the background colour. */
std::vector<int> rowsDrawn (const juce::Image& image, int x, juce::Colour background)
{
    std::vector<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto p = image.getPixelAt (x, y);
        // The channel differences are summed and alpha is ignored. On a black background (4, 4, 4)
        // adds up to 12 and is still background, while (5, 4, 4) adds up to 13 and counts as
        // drawn.
        if (std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen())
                + std::abs (p.getBlue() - background.getBlue())
            > 12)
            rows.push_back (y);
    }
    return rows;
}
} // namespace

TEST (AnalyserPanel, ThePanelHoldsItsThreeViewsAndTheViewBoxAtTheTop)
{
    AnalyserWorld world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getWidth(), 600);
    EXPECT_EQ (ui.getHeight(), 300);
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);
    EXPECT_EQ (ui.viewBox.getBounds(), R (255, 4, 90, 17));
    ASSERT_EQ (ui.viewBox.getNumItems(), 3);
    EXPECT_EQ (ui.viewBox.getItemText (0), "Input");
    EXPECT_EQ (ui.viewBox.getItemText (1), "FFT");
    EXPECT_EQ (ui.viewBox.getItemText (2), "Histogram");
    EXPECT_EQ (ui.scope.getBounds(), R (0, 0, 600, 300));
    EXPECT_EQ (ui.spectrogram->getBounds(), R (0, 0, 600, 300));
    // The spectrum is rendered at half the panel's size, 300 x 150 for 600 x 300. The FFT test
    // below relies on this factor of two when it maps outline points to panel pixels.
    EXPECT_EQ (ui.spectrumView.getImageWidth(), 300);
    EXPECT_EQ (ui.spectrumView.getImageHeight(), 150);

    // Before the editor is on screen no choice is applied: both views lie one over the other.
    EXPECT_TRUE (ui.scope.isVisible());
    EXPECT_TRUE (ui.spectrogram->isVisible());
}

TEST (AnalyserPanel, InputShowsTheScopeOfTheEffectsOutput)
{
    AnalyserWorld world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    // The checks from here on need a window. Without a display the test is skipped, not failed.
    Shown shown (*world.editor, {40, 40, world.editor->getWidth(), world.editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    ui.refreshUI();
    EXPECT_TRUE (ui.scope.isVisible());
    EXPECT_FALSE (ui.spectrogram->isVisible());
    // One sample for two pixels of width: 600 / 2 = 300.
    EXPECT_EQ (ui.scope.getSampleCount(), 300);

    // Plays 800 ms of a 440 Hz sine at amplitude 0.5. The largest magnitude of either sign in the
    // scope's buffer must then be close to that amplitude, which shows that the buffer holds the
    // signal at its true scale.
    world.player.playFor (800, 440.0, 0.5f);
    auto largest = 0.0f;
    for (const auto s : ui.scope.getSamples())
        largest = juce::jmax (largest, std::abs (s));
    EXPECT_NEAR (largest, 0.5f, 0.05f);

    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "analyser-input").existsAsFile());
}

TEST (AnalyserPanel, FFTShowsTheSpectrumWithAOneKilohertzTonePeakingAtItsMelPosition)
{
    AnalyserWorld world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    Shown shown (*world.editor, {40, 40, world.editor->getWidth(), world.editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    // The synchronous notification runs the box's handler before the call returns, so the
    // visibility can be checked on the next line without pumping messages.
    ui.viewBox.setSelectedId (AudioVisualUI::fftView, juce::sendNotificationSync);
    EXPECT_FALSE (ui.scope.isVisible());
    // In the FFT view neither child is visible; the outline appears in the panel's own picture,
    // which the snapshot below confirms.
    EXPECT_FALSE (ui.spectrogram->isVisible());

    // The spectrum's own thread draws the outline; a loaded machine (or a sanitizer build) draws its first
    // frame later, so play on until one has arrived (7 s at most).
    world.player.playFor (1000, 1000.0, 0.5f);
    const auto width = (float) ui.spectrumView.getImageWidth();
    for (int i = 0; i < 60 && outlinePoints (ui.spectrumView.getFrontOutline(), width).empty(); ++i)
        world.player.playFor (100, 1000.0, 0.5f);
    const auto points = outlinePoints (ui.spectrumView.getFrontOutline(), width);
    ASSERT_FALSE (points.empty());
    // Image rows grow downwards, so the spectrum's peak is the point with the smallest y. The list
    // must not be empty here, hence the assertion before it.
    auto peak = points.front();
    for (const auto& p : points)
        if (p.y < peak.y)
            peak = p;
    // Both sides are proportions of the width, so the check does not depend on the image size. The
    // tolerance of 0.02 is 6 of the 300 columns.
    EXPECT_NEAR (peak.x / width, AudioSpectrumMel.convertTo0to1 (1000.0f), 0.02f);

    // The panel shows the view's frames: its own picture has the outline where the view drew it.
    const auto snapshot = ui.createComponentSnapshot (ui.getLocalBounds());
    // Outline coordinates are in the 300 x 150 image and the snapshot is 600 x 300, so both axes
    // are doubled: an outline point at (100, 40) is looked for in column 200 near row 80.
    const auto column = juce::roundToInt (peak.x * 2.0f);
    auto drawnNearPeak = false;
    for (const auto row : rowsDrawn (snapshot, column, juce::Colours::black))
        drawnNearPeak = drawnNearPeak || std::abs ((float) row - peak.y * 2.0f) < 6.0f;
    EXPECT_TRUE (drawnNearPeak);

    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "analyser-fft").existsAsFile());
}

TEST (AnalyserPanel, HistogramFillsColumnsWhileTheTransportPlaysAndStandsStillWhenStopped)
{
    AnalyserWorld world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    Shown shown (*world.editor, {40, 40, world.editor->getWidth(), world.editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    ui.viewBox.setSelectedId (AudioVisualUI::histogramView, juce::sendNotificationSync);
    ASSERT_TRUE (ui.spectrogram->isVisible());
    EXPECT_FALSE (ui.scope.isVisible());
    auto& spectrogram = *ui.spectrogram;
    // The picture has one column for each frame of the history ring, whatever the width of the
    // view, so column numbers and frame numbers can be compared directly.
    EXPECT_EQ (spectrogram.getImage().getWidth(), world.processor.frameHistory.getNumFrames());

    // About 64 frames a second at 120 bpm in 4/4; a loaded machine may take longer to analyse them.
    auto& history = world.processor.frameHistory;
    for (int i = 0; i < 100 && history.getFramesAnalysed() < 40; ++i)
        world.player.playFor (100, 1000.0, 0.5f);
    ASSERT_GE (history.getFramesAnalysed(), 40);
    // The picture is brought up to date from the message loop, later than the analysis. Equal ring
    // positions mean that it has drawn up to the current frame; reading pixels earlier could find
    // stale columns.
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return spectrogram.getNextColumn() == history.getCurrentFrame(); }));
    EXPECT_GT (litColumns (spectrogram.getImage()), 20);

    // "FFT Mag": the tone's bin lies on the frequency axis at 1 kHz.
    const auto& image = spectrogram.getImage();
    // The next column is the one about to be overwritten, so this is the second newest. Adding the
    // width first keeps the value from going negative at the wrap: in a ring of 100 columns a next
    // column of 1 gives (1 + 98) % 100 = 99.
    const auto column = (spectrogram.getNextColumn() + image.getWidth() - 2) % image.getWidth();
    double sum = 0.0;
    int bright = 0;
    // The tone covers several rows, so its position is taken as the mean of the almost fully
    // bright ones.
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (column, y).getBrightness() > 0.99f)
        {
            sum += y;
            ++bright;
        }
    // Also guards the division by the number of bright rows below.
    ASSERT_GT (bright, 0);
    // High frequencies are at the top, so the mel proportion is turned over to get a row. The
    // tolerance is 2 % of the height.
    const auto expectedRow = (1.0 - AudioSpectrumMel.convertTo0to1 (1000.0f)) * image.getHeight();
    EXPECT_NEAR (sum / bright, expectedRow, 0.02 * image.getHeight());

    // Stopped, the history goes back to frame 0; the picture catches up to there once and then stands still.
    world.player.transport.setPlaying (false);
    // Both positions have to reach 0: the history returns first and the picture follows it. The
    // wait ends after 50 rounds of 100 ms, and the assertions below then report which of the two
    // did not arrive.
    for (int i = 0; i < 50 && (history.getCurrentFrame() != 0 || spectrogram.getNextColumn() != 0); ++i)
        world.player.playFor (100, 1000.0, 0.5f);
    ASSERT_EQ (history.getCurrentFrame(), 0);
    ASSERT_EQ (spectrogram.getNextColumn(), 0);
    // A juce::Image is a handle to shared pixels. Without createCopy the later comparison would
    // set the picture against itself and always succeed.
    const auto stopped = spectrogram.getImage().createCopy();
    world.player.playFor (600, 1000.0, 0.5f);
    EXPECT_TRUE (sameImages (stopped, spectrogram.getImage()));

    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "analyser-histogram").existsAsFile());
}

TEST (Oscilloscope, TheBufferFollowsTheWidthAndSilenceDrawsAFlatLineAtMidHeight)
{
    widgets_test::StyleScope style;
    AudioVisualAP effect;
    OscScope scope (&effect);
    EXPECT_EQ (scope.getSampleCount(), 512);

    // Half the width, rounded down, with a ceiling of 1024: 3000 gives 1500 and is held to 1024,
    // 2047 gives 1023. A width of 40 does not shrink the buffer to 20 but leaves the previous
    // count, so the last entry depends on the one before it and the order matters.
    for (const auto& [width, samples] : {std::pair{600, 300}, {3000, 1024}, {2047, 1023}, {40, 1023}})
    {
        scope.setSize (width, 100);
        EXPECT_EQ (scope.getSampleCount(), samples) << width;
        EXPECT_EQ (scope.getSamples().size(), samples) << width;
    }

    scope.setSize (600, 200);
    // Painting straight into an image needs no window, so this test runs without a display.
    juce::Image canvas (juce::Image::ARGB, 600, 200, true);
    {
        juce::Graphics g (canvas);
        scope.paint (g);
    }
    const auto& trail = scope.getNewestTrail();
    ASSERT_EQ (trail.getWidth(), 600);
    for (const auto x : {150, 300, 450})
    {
        // The start values are deliberately crossed. A column without any trace keeps lowest at
        // 200 and highest at -1, and the assertion after the loop fails instead of passing on an
        // empty column.
        int lowest = trail.getHeight(), highest = -1;
        for (int y = 0; y < trail.getHeight(); ++y)
            if (trail.getPixelAt (x, y).getAlpha() > 0)
            {
                lowest = juce::jmin (lowest, y);
                highest = juce::jmax (highest, y);
            }
        ASSERT_GE (highest, lowest) << "a trace at " << x;
        // Silence belongs at mid-height, row 100 of 200; rows 98 to 101 leave room for the
        // thickness and smoothing of the line.
        EXPECT_GE (lowest, 98) << x;
        EXPECT_LE (highest, 101) << x;
    }
}

TEST (Spectrogram, TheGridHasItsDecadeLinesAndLabelsOnlyAtTheDecades)
{
    widgets_test::StyleScope style;
    AudioVisualAP effect;
    Spectrogram view (&effect.frameHistory);
    constexpr int w = 400, h = 600;
    view.setSize (w, h);

    juce::Image canvas (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (canvas);
        view.paintInfo (g);
    }

    // Turns a frequency into a row from the top, truncated to a whole pixel. A proportion of 0.25
    // gives 600 * 0.75 = row 450.
    const auto rowOf = [&] (float hz) { return (int) (h * (1.0f - AudioSpectrumMel.convertTo0to1 (hz))); };
    std::vector<float> lines;
    // The steps are whole numbers, which a float holds exactly at this size, so the end value of
    // each loop is included. The four ranges give 8, 9, 9 and 5 lines.
    for (float hz = 30.0f; hz <= 100.0f; hz += 10.0f)
        lines.push_back (hz);
    for (float hz = 200.0f; hz <= 1000.0f; hz += 100.0f)
        lines.push_back (hz);
    for (float hz = 2000.0f; hz <= 10000.0f; hz += 1000.0f)
        lines.push_back (hz);
    for (float hz = 12000.0f; hz <= 20000.0f; hz += 2000.0f)
        lines.push_back (hz);

    // A set, because two neighbouring frequencies may fall on the same row. The limit keeps a line
    // at the very edge of the scale inside the image.
    std::set<int> expectedRows;
    for (const auto hz : lines)
        expectedRows.insert (juce::jlimit (0, h - 1, rowOf (hz)));
    // The middle column is clear of the labels. The comparison works both ways: a missing line
    // fails, and so does a line on a row where none belongs.
    for (int y = 0; y < h; ++y)
        EXPECT_EQ (canvas.getPixelAt (w / 2, y).getAlpha() > 0, expectedRows.count (y) > 0) << "row " << y;

    // Labels sit left of the lines, beside (not across) the lines at 100, 1000 and 10000 Hz only.
    std::set<int> labelRows;
    for (int y = 0; y < h; ++y)
        for (int x = 4; x < 30; ++x)
            if (canvas.getPixelAt (x, y).getAlpha() > 0)
            {
                labelRows.insert (y);
                break;
            }
    // Two passes are needed. This one rejects text away from the three decades, and the next one
    // rejects a decade that has no text near it.
    for (const auto y : labelRows)
    {
        auto nearLabel = false;
        for (const auto hz : {100.0f, 1000.0f, 10000.0f})
            nearLabel = nearLabel || std::abs (y - rowOf (hz)) <= 17;
        EXPECT_TRUE (nearLabel) << "text at row " << y;
    }
    for (const auto hz : {100.0f, 1000.0f, 10000.0f})
    {
        auto labelled = false;
        for (const auto y : labelRows)
            labelled = labelled || std::abs (y - rowOf (hz)) <= 17;
        EXPECT_TRUE (labelled) << hz;
    }
}

TEST (Spectrogram, OverALoudFullBandSpectrumItsLabelsKeepTheirContrastAndStayInsideTheTop)
{
    AnalyserWorld world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    Shown shown (*world.editor, {40, 40, world.editor->getWidth(), world.editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    ui.viewBox.setSelectedId (AudioVisualUI::histogramView, juce::sendNotificationSync);
    auto& spectrogram = *ui.spectrogram;
    ASSERT_TRUE (spectrogram.isVisible());
    // Full-scale noise for more than a whole ring of frames, so that every column shows it.
    auto& history = world.processor.frameHistory;
    const auto frames = (juce::int64) history.getNumFrames();
    // Going 8 frames past a full ring replaces the columns from before the noise began. The loop
    // gives up after 200 rounds of 100 ms.
    for (int i = 0; i < 200 && history.getFramesAnalysed() < frames + 8; ++i)
        world.player.playNoiseFor (100, 1.0f);
    ASSERT_GE (history.getFramesAnalysed(), frames + 8);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return spectrogram.getNextColumn() == history.getCurrentFrame(); }));

    const auto& image = spectrogram.getImage();
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    // A precondition for the contrast check: labels over a mostly dark picture would stand out
    // without any help.
    ASSERT_GT (lit, 9 * image.getWidth() * image.getHeight() / 10) << "the spectrum fills the picture";

    // Where the labels are drawn, and in what: watched as the view paints them.
    juce::Image watched (juce::Image::ARGB, spectrogram.getWidth(), spectrogram.getHeight(), true);
    // Stands in as the drawing context and records each glyph with its font, number, ink rectangle
    // and the text it belongs to, so the labels are located by what was drawn and not by searching
    // pixels.
    editor_test::GlyphWatch watch (watched);
    {
        juce::Graphics g (watch);
        spectrogram.paintEntireComponent (g, true);
    }
    // First the ink of all glyphs of one text is joined into one rectangle. The second pass spells
    // out the characters of each text, so that a label can be looked up as "1000" without knowing
    // the drawing order.
    std::map<int, juce::Rectangle<float>> inks;
    for (const auto& glyph : watch.glyphs)
    {
        auto& ink = inks[glyph.text];
        ink = ink.isEmpty() ? glyph.ink : ink.getUnion (glyph.ink);
    }
    std::map<juce::String, juce::Rectangle<float>> labels;
    for (const auto& [text, ink] : inks)
    {
        juce::String characters;
        for (const auto& glyph : watch.glyphs)
            if (glyph.text == text)
                characters += juce::String::charToString (watch.characterOf (glyph.font, glyph.number));
        labels[characters] = ink;
    }

    // What a user sees: the text's brightest pixel against the pixels around its ink.
    const auto picture = spectrogram.createComponentSnapshot (spectrogram.getLocalBounds());
    const auto h = (float) spectrogram.getHeight();
    for (const auto* name : {"100", "1000", "10000"})
    {
        // Checked before the lookup below, since operator[] would quietly insert an empty
        // rectangle for a missing label.
        ASSERT_EQ (labels.count (name), 1u) << name;
        const auto ink = labels[name];
        EXPECT_GE (ink.getY(), 3.0f) << name << " clear of the top bevel";
        EXPECT_LE (ink.getBottom(), h - 3.0f) << name;
        const auto box = ink.getSmallestIntegerContainer();
        juce::Colour brightest = juce::Colours::black;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (picture.getPixelAt (x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                    brightest = picture.getPixelAt (x, y);
        std::vector<float> around;
        // The outline two pixels outside the ink box samples the ground next to the text. With the
        // ink at least 3 px from the top and bottom, these rows still lie within the picture.
        const auto ring = box.expanded (2);
        for (int x = ring.getX(); x < ring.getRight(); ++x)
            for (const auto y : {ring.getY(), ring.getBottom() - 1})
                around.push_back (contrast (brightest, picture.getPixelAt (x, y)));
        for (int y = ring.getY(); y < ring.getBottom(); ++y)
            for (const auto x : {ring.getX(), ring.getRight() - 1})
                around.push_back (contrast (brightest, picture.getPixelAt (x, y)));
        std::sort (around.begin(), around.end());
        // The contrasts are sorted, so this is the tenth percentile: with 120 samples, index 12.
        // About nine tenths of the surroundings must reach a ratio of 3, and a few bright pixels
        // are tolerated.
        EXPECT_GE (around[around.size() / 10], 3.0f) << name << ": its ground lets it stand out too little";
    }

    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "analyser-histogram-loud").existsAsFile());
}

TEST (Spectrogram, AResizeToTheSameSizeKeepsThePictureAndAnyOtherStartsEmpty)
{
    widgets_test::StyleScope style;
    AudioVisualAP effect;
    Spectrogram view (&effect.frameHistory);
    const auto frames = effect.frameHistory.getNumFrames();
    view.setSize (400, 300);
    EXPECT_EQ (view.getImage().getWidth(), frames);
    EXPECT_EQ (view.getImage().getHeight(), 300);

    // Copying a juce::Image shares its pixels, so the mark is set in the view's own picture and
    // shows later whether that picture was kept.
    juce::Image mark = view.getImage();
    mark.setPixelAt (3, 3, juce::Colours::white);
    // A change of width alone leaves the picture's size as it was, because its width is the number
    // of frames and its height is still 300. The mark therefore survives.
    view.setSize (300, 300);
    view.setSize (400, 300);
    EXPECT_EQ (view.getImage().getPixelAt (3, 3), juce::Colours::white);

    // The picture's height stops at 720 even in a taller view. The new size means a new picture,
    // so the mark is gone and the pixel is transparent.
    view.setSize (400, 900);
    EXPECT_EQ (view.getImage().getHeight(), 720);
    EXPECT_EQ (view.getImage().getPixelAt (3, 3).getAlpha(), 0);
}

TEST (VocoderPanel, ThreeKnobsSitAtFixedPlacesAndAChangeLaysThemOutOnlyOnceLive)
{
    widgets_test::StyleScope style;
    Vocoder p;
    TonePlayer player (p, 48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* ui = findIn<VocoderUI> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 600);
    EXPECT_EQ (ui->getHeight(), 250);
    ASSERT_EQ (ui->sliders.size(), p.params.size());

    // The vocoder's editor seeds the palette with its own colour.
    const auto seed = juce::Colours::aquamarine.interpolatedWith (juce::Colours::goldenrod, 0.8f).withBrightness (0.1f);
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::seed), seed);

    const R places[] = {R (10, 10, 80, 80), R (120, 10, 80, 80), R (240, 10, 80, 80)};
    // The places ignore the panel's size, even at 200 x 90, where the third knob lies outside the
    // panel.
    for (const auto size : {R (0, 0, 600, 250), R (0, 0, 200, 90), R (0, 0, 1200, 700)})
    {
        ui->setBounds (size);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (ui->sliders[i]->getBounds(), places[i]) << size.toString();
    }
    ui->setBounds (0, 0, 600, 250);

    // Bounds that no layout would give, used as a marker: if they are still there after the change
    // message, no layout has run.
    ui->sliders[1]->setBounds (0, 0, 5, 5);
    p.sendSynchronousChangeMessage();
    EXPECT_EQ (ui->sliders[1]->getBounds(), R (0, 0, 5, 5)) << "not on screen yet";

    Shown shown (*editor, {40, 40, editor->getWidth(), editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";
    // The marker is set again once the editor is on screen, so that only the change message can
    // account for the knob's return to its place.
    ui->sliders[1]->setBounds (0, 0, 5, 5);
    p.sendSynchronousChangeMessage();
    EXPECT_EQ (ui->sliders[1]->getBounds(), places[1]);

    player.playFor (300, 440.0, 0.5f);
    cantrel::test::pumpFor (100);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*editor, "vocoder-panel").existsAsFile());
}
