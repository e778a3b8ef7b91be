#include "PanelMouse.h"
#include "core/SharedConstants.h"
#include "editor/AP_Editor.h"
#include "editor/GlyphWatch.h"
#include "effects/TandryEQAP.h"
#include "panels/ParaFreqGraph.h"
#include "panels/TandryEditor.h"
#include "support/WindowServer.h"
#include "ui/HM_Slider.h"
#include "ui/NameAndValueLabel.h"
#include "widgets/WidgetTestHelpers.h"

#include <algorithm>
#include <cmath>

using namespace panels_test;

namespace
{
using Box = TandryEditor::FilterBandControls;

/** A response graph of 600 x 300 on a parametric EQ. */
struct GraphWorld
{
    GraphWorld()
    {
        graph = std::make_unique<ParaFreqGraph> (&eq);
        graph->setSize (600, 300);
    }

    /** Rebuilds the curves as a refresh does and steps the window once. */
    void refresh()
    {
        eq.refreshResponseCurves (600);
        graph->combinedCurve = eq.getFreqResponse (-1);
        graph->updateWindow();
    }

    void setGainValue (int band, float v) { eq.getBandParam (band, 1).updateValue (v, true, 0.0); }

    widgets_test::StyleScope style;
    TandryEQAP eq;
    std::unique_ptr<ParaFreqGraph> graph;
};

/** The EQ's editor window with its panel. */
using EQPanel = PanelWorld<TandryEQAP, TandryEditor>;
} // namespace

TEST (ParaFreqGraph, TheDecibelWindowJumpsOutAtOnceAndGlidesBackAfterThirtyRefreshes)
{
    GraphWorld world;
    for (int b = 0; b < TandryEQAP::numBands; ++b)
        world.setGainValue (b, 0.5f);

    // A flat curve and placed bands at 0 dB want 24 dB plus a tenth of the 48 dB span: 28.8 ... -24 dB.
    world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 28.8f, 1e-3f);
    EXPECT_NEAR (world.graph->getWindowBottom(), -24.0f, 1e-3f);

    // The highest gain value reads 24 dB, with a tenth more room: 26.4 dB, and the top 26.4 + 0.1 x 50.4.
    world.setGainValue (0, 1.0f);
    world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 31.44f, 1e-2f);

    world.setGainValue (0, 0.5f);
    for (int i = 0; i < 30; ++i)
    {
        world.refresh();
        ASSERT_NEAR (world.graph->getWindowTop(), 31.44f, 1e-2f) << "refresh " << i;
    }
    world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 0.9f * 31.44f + 0.1f * 28.8f, 1e-2f);
    for (int i = 0; i < 200; ++i)
        world.refresh();
    EXPECT_NEAR (world.graph->getWindowTop(), 28.8f, 1e-3f);
    EXPECT_FLOAT_EQ (world.graph->differenceView.differenceHigh.load(), world.graph->getWindowTop());
    EXPECT_FLOAT_EQ (world.graph->differenceView.differenceLow.load(), world.graph->getWindowBottom());
}

TEST (ParaFreqGraph, TheAxesMapTheMelRangeAndTheGainWindow)
{
    GraphWorld world;
    auto& g = *world.graph;
    EXPECT_NEAR (g.getXforFrequency (AudioSpectrumMel.start), 0.0f, 1e-3f);
    EXPECT_NEAR (g.getXforFrequency (AudioSpectrumMel.end), 600.0f, 1e-2f);
    EXPECT_NEAR (g.getXforFrequency (1000.0f), 600.0f * AudioSpectrumMel.convertTo0to1 (1000.0f), 1e-2f);
    // Window 24 ... -24: 0 dB at mid height, and a gain value v stands for 48 v - 24 dB.
    EXPECT_NEAR (g.getYforGain (0.0f), 150.0f, 1e-3f);
    EXPECT_NEAR (g.getGainforY (75.0f), 12.0f, 1e-3f);
    EXPECT_NEAR (g.pixelYToParam (75.0f), 0.75f, 1e-4f);
    EXPECT_NEAR (g.pixelYToParam (-100.0f), 1.0f, 1e-6f);
}

TEST (ParaFreqGraph, ADoubleClickAwayFromTheBandsPlacesTheFirstFreeBandThere)
{
    GraphWorld world;
    auto& g = *world.graph;
    ASSERT_FALSE (world.eq.getBand (4).set.load());
    const juce::Point<float> at (450.0f, 60.0f);
    g.mouseDoubleClick (widgets_test::mouseEvent (g, at, at, {}, false, 2));

    auto& band = world.eq.getBand (4);
    EXPECT_TRUE (band.set.load());
    EXPECT_TRUE (band.enabled.load());
    EXPECT_NEAR (world.eq.getBandParam (4, 0).getValue(), 0.75f, 1e-3f);
    EXPECT_NEAR (world.eq.getBandParam (4, 1).getValue(), (48.0f * (1.0f - 60.0f / 300.0f) - 24.0f + 24.0f) / 48.0f,
                 1e-3f);
    EXPECT_EQ (g.getFocusedFilter(), 4);
    EXPECT_EQ (world.eq.focusedBand, 4);

    // On an existing band's handle the double-click only focuses it.
    const auto handle = g.getFilterXY (1, false);
    g.mouseDoubleClick (widgets_test::mouseEvent (g, handle, handle, {}, false, 2));
    EXPECT_EQ (g.getFocusedFilter(), 1);
    EXPECT_FALSE (world.eq.getBand (5).set.load());
    EXPECT_EQ (world.eq.focusedBand, 4) << "the EQ's selection stays";
}

TEST (ParaFreqGraph, APressOnAHandleFocusesTheBandAndMovesItToThePress)
{
    GraphWorld world;
    auto& g = *world.graph;
    const auto handle = g.getFilterXY (2, true);
    const auto to = handle + juce::Point<float> (40.0f, -30.0f);
    widgets_test::pressDragRelease (g, handle + juce::Point<float> (5.0f, 0.0f), to);
    EXPECT_EQ (g.getFocusedFilter(), 2);
    EXPECT_EQ (world.eq.focusedBand, 2);
    EXPECT_NEAR (world.eq.getBandParam (2, 0).getValue(), to.x / 600.0f, 1e-3f);
    EXPECT_NEAR (world.eq.getBandParam (2, 1).getValue(), g.pixelYToParam (to.y), 1e-3f);

    // A press on empty space only clears the graph's focus.
    widgets_test::click (g, {590.0f, 290.0f});
    EXPECT_EQ (g.getFocusedFilter(), -1);
    EXPECT_EQ (world.eq.focusedBand, 2);
}

TEST (ParaFreqGraph, EachParametersMenuHasItsOwnIdRangeAndChoicesReachTheirOwnParameter)
{
    GraphWorld world;
    auto& g = *world.graph;
    g.setFocusedFilter (1);
    auto menu = g.buildParameterMenu();

    juce::PopupMenu::MenuItemIterator top (menu);
    int axis = 0, invertId[2]{};
    while (top.next())
    {
        auto* sub = top.getItem().subMenu.get();
        ASSERT_NE (sub, nullptr);
        const auto base = axis == 0 ? ParaFreqGraph::firstMenuBase : ParaFreqGraph::secondMenuBase;
        for (juce::PopupMenu::MenuItemIterator it (*sub, true); it.next();)
        {
            const auto id = it.getItem().itemID;
            if (id == 0)
                continue;
            EXPECT_GE (id, base) << it.getItem().text;
            EXPECT_LT (id, base + ParaFreqGraph::firstMenuBase) << it.getItem().text;
            if (it.getItem().text == "Invert")
                invertId[axis] = id;
        }
        ++axis;
    }
    ASSERT_EQ (axis, 2);
    ASSERT_NE (invertId[1], 0);

    auto& frequency = world.eq.getBandParam (1, 0);
    auto& gain = world.eq.getBandParam (1, 1);
    g.handleMenuResult (invertId[1]);
    EXPECT_TRUE (gain.isOrientationInverted());
    EXPECT_FALSE (frequency.isOrientationInverted());

    // A learn item of the first menu reaches the frequency, not the gain.
    g.handleMenuResult (ParaFreqGraph::firstMenuBase + MidiLearner::addKeyTriggerId);
    EXPECT_TRUE (frequency.isKeyLearnEnabled());
    EXPECT_FALSE (gain.isKeyLearnEnabled());
    frequency.enableKeyLearn (false);

    // A dismissed menu, or an id of neither range, changes nothing.
    for (int id : {0, 12, (int) MidiLearner::addKeyTriggerId})
        g.handleMenuResult (id);
    EXPECT_TRUE (gain.isOrientationInverted());
    EXPECT_FALSE (frequency.isOrientationInverted());
    EXPECT_FALSE (gain.isKeyLearnEnabled());
}

TEST (ParaFreqGraph, DiffPaintsOnlyTheDifferenceAndTheOptionsReturnInANewGraph)
{
    GraphWorld world;
    auto& g = *world.graph;
    EXPECT_EQ (g.options.displayMode, 1) << "in and out at first";
    EXPECT_EQ (g.getPaintedViews(), (juce::Array<FFTGraphView*>{&g.inputView, &g.outputView}));
    EXPECT_TRUE (g.differenceView.differenceMode.load());

    g.options.displayMode = 2;
    g.options.colourMode = 1;
    g.options.lengthMode = 2;
    EXPECT_EQ (g.getPaintedViews(), (juce::Array<FFTGraphView*>{&g.differenceView}));
    g.options.displayMode = 0;
    EXPECT_EQ (g.getPaintedViews(), (juce::Array<FFTGraphView*>{&g.outputView}));
    g.options.displayMode = 2;

    world.graph.reset();
    ParaFreqGraph again (&world.eq);
    EXPECT_EQ (again.options.displayMode, 2);
    EXPECT_EQ (again.options.colourMode, 1);
    EXPECT_EQ (again.options.lengthMode, 2);
    EXPECT_EQ (again.differenceView.options.displayMode, 2) << "the views take the options too";
}

//==============================================================================
TEST (FilterBandControls, TheBoxKeepsAPartOfItselfInViewWhenDragged)
{
    widgets_test::StyleScope style;
    TandryEQAP eq;
    juce::Component parent;
    parent.setSize (800, 400);
    Box box (&eq);
    parent.addAndMakeVisible (box);
    box.setBounds (100, 100, 220, 80);
    EXPECT_EQ (box.topologyMenu.getWidth(), 88);
    EXPECT_EQ (box.fourthKnob.getBounds(), R (148, 28, 44, 44));
    EXPECT_EQ (box.removeButton.getBounds(), R (200, 3, 17, 17));

    const std::pair<juce::Point<float>, juce::Point<int>> drags[] = {
        {{-2000.0f, 0.0f}, {20 - 220, 100}},
        {{2000.0f, 0.0f}, {800 - 50, 100}},
        {{0.0f, -2000.0f}, {100, 20 - 80}},
        {{0.0f, 2000.0f}, {100, 400 - 20}},
    };
    for (const auto& [by, expected] : drags)
    {
        box.setTopLeftPosition (100, 100);
        widgets_test::pressDragRelease (box, {110.0f, 5.0f}, juce::Point<float> (110.0f, 5.0f) + by);
        EXPECT_EQ (box.getPosition(), expected) << by.toString();
    }
}

TEST (FilterBandControls, AMorphTopologyBringsTheMorphTypesAndBackTheOrdinaryOnes)
{
    widgets_test::StyleScope style;
    TandryEQAP eq;
    Box box (&eq);
    eq.focusedBand = 0;
    eq.setBandTopology (0, FilterTopologies::metamorph, true);
    box.topologyChanged();
    EXPECT_EQ (box.typeMenu.getNumItems(), 3);
    EXPECT_EQ (eq.getBand (0).filter.getFilterType(), (int) FilterTypes::morphLowBandHigh);

    eq.setBandTopology (0, FilterTopologies::linearSVF, true);
    box.topologyChanged();
    EXPECT_EQ (box.typeMenu.getNumItems(), 7);
    EXPECT_EQ (eq.getBand (0).filter.getFilterType(), (int) FilterTypes::lowPass);
}

TEST (TandryEditor, TheColumnGlidesOpenAndShutAndTheLayoutFollowsIt)
{
    EQPanel world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_EQ (ui.getWidth(), 800);
    EXPECT_EQ (ui.getHeight(), 400);
    EXPECT_EQ (ui.graph.getBounds(), R (0, 0, 748, 400));
    EXPECT_EQ (ui.mixKnob.getBounds(), R (752, 0, 44, 80));
    EXPECT_EQ (ui.outputMeter.getBounds(), R (752, 84, 44, 160));
    EXPECT_EQ (ui.limiterStrip.getBounds(), R (752, 248, 44, 132));
    EXPECT_EQ (ui.columnButton.getBounds(), R (752, 380, 44, 20));
    EXPECT_FALSE (ui.bandSelector.isVisible());

    // The press and release are handled at once and no message runs while the glide is stepped by hand, so
    // the column's own timer never takes a step in between, however slow the machine.
    const auto clickColumnButton = [&]
    { widgets_test::click (ui.columnButton, ui.columnButton.getLocalBounds().getCentre().toFloat()); };
    clickColumnButton();
    EXPECT_EQ (ui.columnButton.getButtonText(), ">>");
    int ticks = 0;
    while (ui.isGliding() && ticks < 100)
    {
        ui.timerCallback();
        ++ticks;
    }
    EXPECT_GE (ticks, 15);
    EXPECT_LE (ticks, 25);
    EXPECT_EQ (ui.graph.getWidth(), 726);
    EXPECT_EQ (ui.mixKnob.getBounds(), R (730, 0, 66, 80));

    clickColumnButton();
    EXPECT_EQ (ui.columnButton.getButtonText(), "<<");
    while (ui.isGliding())
        ui.timerCallback();
    EXPECT_EQ (ui.graph.getWidth(), 748);

    TandryEditor alone (&world.processor);
    alone.setSize (700, 400);
    EXPECT_EQ (alone.graph.getBounds(), R (0, 0, 700, 400));
}

TEST (TandryEditor, TheBandBoxShowsABandsFrequencyWithItsUnit)
{
    EQPanel world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (ui.bandBox.isVisible());
    auto& knob = ui.bandBox.frequencyKnob;
    auto& frequency = world.processor.getBandParam (0, 0);
    ASSERT_EQ (knob.getMidiParam(), &frequency);
    const auto real = knob.getBounds();

    // The characters the knob's caption draws (the renderer is not sent spaces).
    const auto drawn = [&]
    {
        knob.label.setCachedComponentImage (nullptr);
        juce::Image image (juce::Image::ARGB, knob.label.getWidth(), knob.label.getHeight(), true);
        editor_test::GlyphWatch watch (image);
        {
            juce::Graphics g (watch);
            knob.label.paintEntireComponent (g, true);
        }
        juce::String characters;
        for (const auto& glyph : watch.glyphs)
            characters += juce::String::charToString (watch.characterOf (glyph.font, glyph.number));
        return characters;
    };
    // At the box's own size the whole value shows, the widest one too; where even that is too narrow, the
    // frequency's short form keeps its scale.
    const struct
    {
        float hz;
        int width;
        const char* shown;
    } rows[] = {
        {1400.0f, real.getWidth(), "1.4kHz"},
        {9900.0f, real.getWidth(), "9.9kHz"},
        {440.0f, real.getWidth(), "440Hz"},
        {9900.0f, 26, "9.9k"},
    };
    for (const auto& row : rows)
    {
        knob.setBounds (real.withWidth (row.width));
        frequency.setParamValue (row.hz);
        // As when the pointer rests on the knob.
        knob.label.showValue();
        ASSERT_TRUE (knob.label.getText().endsWith ("Hz")) << row.hz << ": " << knob.label.getText();
        EXPECT_EQ (drawn(), juce::String (row.shown)) << row.hz << " at " << row.width << " px";
    }
    knob.setBounds (real);
}

TEST (TandryEditor, TheBandBoxShowsTheSelectedBandAndItsButtonsRewriteTheBandsFlags)
{
    EQPanel world;
    ASSERT_NE (world.panel, nullptr);
    auto& ui = *world.panel;
    EXPECT_FALSE (ui.bandBox.isVisible()) << "hidden until the panel is on screen";
    if (!world.showRefreshed())
        GTEST_SKIP() << "needs a display";
    world.player.play (20, 440.0, 0.3f);

    ASSERT_TRUE (ui.bandBox.isVisible());
    EXPECT_EQ (ui.bandBox.getBounds(), R (24, 400 - 80 - 16, 220, 80));

    auto& band = world.processor.getBand (0);
    band.useLeft = true;
    band.useRight = false;
    ui.bandBox.refreshUI();
    EXPECT_EQ (ui.bandBox.channelButton.mode, 0);
    const std::tuple<int, bool, bool> cycle[] = {{1, false, true}, {2, true, true}, {0, true, false}};
    for (const auto& [mode, left, right] : cycle)
    {
        editor_test::realClick (ui.bandBox.channelButton, {10, 10});
        EXPECT_EQ (ui.bandBox.channelButton.mode, mode);
        EXPECT_EQ (band.useLeft.load(), left) << mode;
        EXPECT_EQ (band.useRight.load(), right) << mode;
    }
    EXPECT_EQ (ui.bandBox.frequencyKnob.getMidiParam(), &world.processor.getBandParam (0, 0));

    // Selecting another band through the graph moves the box's knobs to it.
    const auto handle = ui.graph.getFilterXY (2, true).roundToInt();
    editor_test::realClick (ui.graph, handle);
    EXPECT_EQ (world.processor.focusedBand, 2);
    cantrel::test::pumpFor (50);
    EXPECT_EQ (ui.bandBox.frequencyKnob.getMidiParam(), &world.processor.getBandParam (2, 0));
    EXPECT_EQ (ui.graph.getFocusedFilter(), 2);

    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (*world.editor, "tandry-panel").existsAsFile());

    const auto type = world.processor.getBand (2).filter.getFilterType();
    editor_test::realClick (ui.bandBox.removeButton, {8, 8});
    EXPECT_FALSE (world.processor.getBand (2).set.load());
    EXPECT_TRUE (world.processor.getBand (2).enabled.load()) << "remove clears only the set flag";
    EXPECT_EQ (world.processor.getBand (2).filter.getFilterType(), type);
}

namespace
{
/** How much of each pixel the text covers, 0 … 1: from the area as the window server shows it with the text and
    without it, and the colour the text is drawn in. */
std::vector<float> coverageOf (const std::vector<juce::uint32>& shown, const std::vector<juce::uint32>& hidden,
                               juce::Colour text)
{
    std::vector<float> covered (shown.size(), 0.0f);
    for (size_t i = 0; i < shown.size() && i < hidden.size(); ++i)
    {
        // The channel where text and background differ most tells the share best.
        float span = 0.0f, share = 0.0f;
        for (int shift : {16, 8, 0})
        {
            const auto background = (float) ((hidden[i] >> shift) & 0xff);
            const auto ink = (float) (shift == 16 ? text.getRed() : shift == 8 ? text.getGreen() : text.getBlue());
            const auto d = text.getFloatAlpha() * (ink - background);
            if (std::abs (d) > std::abs (span))
            {
                span = d;
                share = ((float) ((shown[i] >> shift) & 0xff) - background) / d;
            }
        }
        covered[i] = std::abs (span) < 40.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, share);
    }
    return covered;
}
/** The areas as the server shows them, once each differs from what was read of it before (when anything was) and
    they have stood still for a tenth of a second; what they show after five seconds otherwise. */
std::vector<std::vector<juce::uint32>> settledScreen (cantrel::test::WindowServer& desk,
                                                      const std::vector<juce::Rectangle<int>>& areas,
                                                      const std::vector<std::vector<juce::uint32>>& before)
{
    const auto readAll = [&]
    {
        std::vector<std::vector<juce::uint32>> all;
        for (const auto& area : areas)
            all.push_back (desk.read (area));
        return all;
    };
    auto last = readAll();
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        cantrel::test::pumpFor (100);
        auto now = readAll();
        // Every area changed: a busy machine may repaint one caption well after another.
        bool allChanged = true;
        for (size_t i = 0; i < before.size() && i < now.size(); ++i)
            allChanged = allChanged && now[i] != before[i];
        if (now == last && allChanged)
            break;
        last = std::move (now);
    }
    return last;
}
} // namespace

TEST (FilterBandControls, EachCaptionShowsItsLettersWholeAndUnnarrowedOnScreenAtTheSizesAUserGivesTheWindow)
{
    // The editor scales its layout to its window: at its own size a shade under 1 (the window is a little
    // narrower than the layout), and by the window's width over the layout's when the user widens it. A
    // kept image resampled or a caption squeezed shows only in what the window server shows.
    for (const auto widened : {0.0f, 1.25f, 1.5f, 2.0f})
    {
        EQPanel world;
        ASSERT_NE (world.panel, nullptr);
        auto* editor = dynamic_cast<AP_Editor*> (world.editor.get());
        ASSERT_NE (editor, nullptr);
        if (widened > 0.0f)
            editor->setSize (juce::roundToInt (widened * (float) editor->getLayout().getWidth()), editor->getHeight());
        if (!world.showRefreshed())
            GTEST_SKIP() << "needs a display";
        // Under ctest the display is shared with tests that run beside this one: their windows must not cover
        // what is read from the screen.
        world.editor->getTopLevelComponent()->setAlwaysOnTop (true);
        cantrel::test::WindowServer desk;
        ASSERT_TRUE (desk.isOpen());
        desk.park();
        auto& box = world.panel->bandBox;
        ASSERT_TRUE (box.isShowing());
        // Past the moment the knobs show their values after they are made.
        cantrel::test::pumpFor (NameAndValueLabel::changeMs + 200);

        const auto scale = juce::Component::getApproximateScaleFactorForComponent (&box);
        if (widened > 0.0f)
        {
            ASSERT_NEAR (scale, widened, 0.01f);
        }
        else
        {
            ASSERT_NEAR (scale, 1.0f, 0.02f);
            ASSERT_NE (scale, 1.0f) << "the case needs a fractional scale";
        }
        const auto times = juce::jmax (1, juce::roundToInt (scale)); // rows per pixel of the layout, about
        const auto sizeName = juce::String (scale, 2) + "x";
        HM_Slider* knobs[] = {&box.frequencyKnob, &box.secondKnob, &box.thirdKnob, &box.fourthKnob};

        // The band's own captions, then others whose "p" stands elsewhere in its pixel.
        const juce::StringArray rounds[] = {{"Cutoff", "Boost", "Spread", "Slope"}, {"Shape", "Amp", "Dip", "Top"}};
        std::vector<std::vector<juce::uint32>> previous;
        for (const auto& names : rounds)
        {
            if (&names != rounds)
                for (int i = 0; i < 4; ++i)
                {
                    knobs[i]->setName (names[i]);
                    knobs[i]->refreshLabel();
                }
            juce::StringArray captions;
            for (auto* knob : knobs)
                captions.add (knob->label.getText());
            ASSERT_EQ (captions, names);

            // Each caption as shown, and with the captions hidden, once the screen holds each (a loaded machine
            // may take a while to show a change).
            std::vector<juce::Rectangle<int>> areas;
            for (auto* knob : knobs)
                areas.push_back (desk.whereIs (knob->label).expanded (2 * times, 0));
            // A caption shows its knob's value for a moment when the value moves: the screen is read again
            // once every caption shows its name throughout.
            const auto namesShown = [&]
            {
                for (int i = 0; i < 4; ++i)
                    if (knobs[i]->label.getText() != names[i])
                        return false;
                return true;
            };
            std::vector<std::vector<juce::uint32>> shown, hidden;
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                cantrel::test::pumpUntil (namesShown, NameAndValueLabel::changeMs + 1000);
                shown = settledScreen (desk, areas, previous);
                const bool namesBefore = namesShown();
                for (auto* knob : knobs)
                    knob->label.setVisible (false);
                hidden = settledScreen (desk, areas, shown);
                for (auto* knob : knobs)
                    knob->label.setVisible (true);
                previous = hidden;
                if (namesBefore && namesShown())
                    break;
            }

            for (int i = 0; i < 4; ++i)
            {
                auto& label = knobs[i]->label;
                const auto what = names[i] + " at " + sizeName;
                const auto width = areas[(size_t) i].getWidth(), height = areas[(size_t) i].getHeight();
                ASSERT_EQ (shown[(size_t) i].size(), (size_t) width * (size_t) height) << what;
                const auto covered =
                    coverageOf (shown[(size_t) i], hidden[(size_t) i], label.findColour (juce::Label::textColourId));
                const auto at = [&] (int x, int y) { return covered[(size_t) (y * width + x)]; };

                // Full ink is the caption's strongest pixel: the window may draw the whole box fainter.
                const auto full = *std::max_element (covered.begin(), covered.end());
                ASSERT_GT (full, 0.2f) << what << ": no text on screen";
                // The baseline is the lowest row that the text's letters ink across, with more than a stem or two.
                int left = width, right = -1, baseline = -1;
                for (int y = 0; y < height; ++y)
                {
                    int inked = 0;
                    for (int x = 0; x < width; ++x)
                        if (at (x, y) > 0.25f * full)
                        {
                            left = juce::jmin (left, x);
                            right = juce::jmax (right, x);
                            ++inked;
                        }
                    if (inked >= 4 * times)
                        baseline = y;
                }

                // The letters keep their own widths: a caption is not narrowed below its text set without the
                // font's extra letter spacing.
                const auto unspaced = label.getFont().withExtraKerningFactor (0.0f).getStringWidthFloat (names[i]);
                EXPECT_GE ((float) (right - left + 1), 0.98f * unspaced * scale - 1.0f) << what;

                // A "p" shows its stem: in the rows under the baseline, a column of ink (at least as much as a
                // one-pixel stem across two columns leaves in the stronger), not a faint one or none (a "p" read as
                // an "o").
                if (names[i].containsAnyOf ("pq"))
                {
                    float stem = 0.0f;
                    for (int y = baseline + 1; y <= juce::jmin (height - 1, baseline + 2 * times); ++y)
                        for (int x = 0; x < width; ++x)
                            stem = juce::jmax (stem, at (x, y));
                    EXPECT_GE (stem, 0.6f * full) << what << ": the stem at most " << stem / full << " of a pixel";
                }
            }
        }

        if (widened > 0.0f && widened < 2.0f)
            continue;
        for (int i = 0; i < 4; ++i)
        {
            knobs[i]->setName (rounds[0][i]);
            knobs[i]->refreshLabel();
        }
        cantrel::test::pumpFor (200);
        // What the server shows of the box, four times as large at 1x and twice at 2x, pixel for pixel.
        const auto where = desk.whereIs (box);
        const auto pixels = desk.read (where);
        ASSERT_EQ (pixels.size(), (size_t) where.getWidth() * (size_t) where.getHeight());
        const auto zoom = 4 / times;
        juce::Image screen (juce::Image::RGB, zoom * where.getWidth(), zoom * where.getHeight(), false);
        for (int y = 0; y < screen.getHeight(); ++y)
            for (int x = 0; x < screen.getWidth(); ++x)
                screen.setPixelAt (
                    x, y, juce::Colour (0xff000000u | pixels[(size_t) (y / zoom * where.getWidth() + x / zoom)]));
        const auto file =
            cantrel::test::saveScreenshot (box, "tandry-band-box-on-screen-" + juce::String (times) + "x");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (screen, out));
    }
}
