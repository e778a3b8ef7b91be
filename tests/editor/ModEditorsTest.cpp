/*
 * Opens the modulators' editors and checks their layout, their drawing and what mouse input writes
 * back. A test makes a modulator, builds its editor or a single part of it, then changes the
 * modulator or sends presses and drags, and reads parameters, bounds or pixels. Layout and
 * off-screen rendering run without a display; tests that need real input or the screen skip when
 * there is none. Modulators are reference counted and shared with their editors, so Keep holds
 * them and is declared before the editor. For the screen comparisons the message loop must be
 * pumped first, so that pending repaints reach the window.
 */
#include "GlyphWatch.h"
#include "ModEditorsTestWorld.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "strip/ADSRModUI.h"
#include "strip/ADSR_ControlUI.h"
#include "strip/AudioModUI.h"
#include "strip/BlankModUI.h"
#include "strip/CurveModUI.h"
#include "strip/EnvFollModUI.h"
#include "strip/SeqModUI.h"
#include "strip/WaveGenModUI.h"
#include "support/WindowServer.h"

using namespace modeditors_test;

namespace
{
/** The plateau of a fitted envelope path: the one straight segment, as its two end points. */
std::pair<juce::Point<float>, juce::Point<float>> plateauOf (const juce::Path& fitted)
{
    // Holds the end of the previous element, which is where a straight segment begins. A path
    // without a straight segment returns two points at the origin, and with several the last one
    // wins.
    juce::Point<float> last, from, to;
    for (juce::Path::Iterator it (fitted); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::lineTo)
        {
            from = last;
            to = {it.x1, it.y1};
        }
        // A quadratic element keeps its control point in x1, y1 and its end in x2, y2. Taking the
        // first pair would start the plateau at the control point of the curve before it.
        if (it.elementType == juce::Path::Iterator::quadraticTo)
            last = {it.x2, it.y2};
        else
            last = {it.x1, it.y1};
    }
    return {from, to};
}

/** The pixels of the component's picture on the screen that change once the whole component paints afresh:
    what it shows but no longer holds. Read from the server's screen, after the view had time to follow. */
int stalePixels (cantrel::test::WindowServer& desk, juce::Component& c)
{
    // The first wait lets timers and partial repaints finish, so what is read next is what the
    // component reached by itself. The full repaint after it supplies the picture to compare with.
    cantrel::test::pumpFor (400);
    const auto area = desk.whereIs (c);
    const auto shown = desk.read (area);
    c.repaint();
    cantrel::test::pumpFor (400);
    const auto fresh = desk.read (area);
    // An unreadable or resized area gives -1, so a caller that expects 0 fails instead of taking
    // two empty pictures as equal.
    if (shown.empty() || shown.size() != fresh.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        n += cantrel::test::far (shown[i], fresh[i]) ? 1 : 0;
    return n;
}

/** The pixels that differ between two pictures of one area. */
int differing (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
{
    // The -1 for pictures of different size also fails the callers' test for more than 100 changed
    // pixels.
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += cantrel::test::far (a[i], b[i]) ? 1 : 0;
    return n;
}

/** Modulators made on the heap and counted, as editors hold them; declared before the editors, so they go last. */
struct Keep
{
    template <typename T>
    T& make()
    {
        auto* mod = new T();
        // The array takes a counted reference. Without it, an editor that drops the last reference
        // when it closes would delete the modulator while the test still uses it.
        mods.add (mod);
        return *mod;
    }
    juce::ReferenceCountedArray<AutoMod> mods;
};

/** One list position of a modulator, run block by block as the processor runs it. */
struct ListState
{
    // Registers the state with the modulator, and the destructor takes it out again. The modulator
    // must therefore outlive this object, so declare it first.
    explicit ListState (AutoMod& m)
        : mod (m)
    {
        mod.addState (state);
    }
    ~ListState() { mod.removeState (state); }
    // Handles one block. The state object stays the same between calls, so run (1), run (100) and
    // run (200) continue one envelope through 301 samples instead of starting it three times.
    void run (int numSamples, float level)
    {
        state->numSamples = numSamples;
        state->level = level;
        mod.processAutomation (state);
    }
    AutoMod& mod;
    AutoMod::ModStatePtr state = new AutoMod::ModState();
};
} // namespace

TEST (ModEditors, EachKindReturnsItsOwnEditorAndMetaAndMidiNone)
{
    widgets_test::StyleScope style;
    cantrel::test::ModWorld world;
    // getEditor hands over a raw pointer that the caller must delete. The unique_ptr is a
    // temporary in each check below, so one editor is gone before the next is made.
    auto made = [] (AutoMod& mod) { return std::unique_ptr<juce::Component> (mod.getEditor()); };
    Keep keep;
    auto& blank = keep.make<AutoMod>();
    auto& lfo = keep.make<WaveGenMod>();
    auto& follower = keep.make<EnvFollMod>();
    auto& adsr = keep.make<ADSRMod>();
    auto& seq = keep.make<SeqMod>();
    auto& curve = keep.make<CurveMod>();
    auto& audio = keep.make<AudioMod>();
    auto& meta = keep.make<MetaMod>();
    auto& midi = keep.make<MidiMod>();
    EXPECT_NE (dynamic_cast<BlankModUI*> (made (blank).get()), nullptr);
    EXPECT_NE (dynamic_cast<WaveGenModUI*> (made (lfo).get()), nullptr);
    EXPECT_NE (dynamic_cast<EnvFollModUI*> (made (follower).get()), nullptr);
    EXPECT_NE (dynamic_cast<ADSRModUI*> (made (adsr).get()), nullptr);
    EXPECT_NE (dynamic_cast<SeqModUI*> (made (seq).get()), nullptr);
    EXPECT_NE (dynamic_cast<CurveModUI*> (made (curve).get()), nullptr);
    EXPECT_NE (dynamic_cast<AudioModUI*> (made (audio).get()), nullptr);
    EXPECT_EQ (made (meta), nullptr);
    EXPECT_EQ (made (midi), nullptr);

    // An editor keeps its modulator alive after the list lets it go.
    juce::ReferenceCountedObjectPtr<AutoMod> owned = new WaveGenMod();
    std::unique_ptr<juce::Component> editor (owned->getEditor());
    // A weak reference sees the deletion without adding to the count. After owned is cleared, the
    // editor's reference is the one left, and closing the editor must end the modulator.
    juce::WeakReference<AutoMod> weak (owned.get());
    owned = nullptr;
    EXPECT_NE (weak.get(), nullptr);
    editor.reset();
    EXPECT_EQ (weak.get(), nullptr);
}

//==============================================================================
TEST (EnvelopeGraph, PlateauIsAFifthOfTheInsetWidthAndTheRestFollowsTheStageTimes)
{
    widgets_test::StyleScope style;
    ADSRMod adsr;
    adsr.attack.setParamValue (100.0f);
    adsr.decay.setParamValue (300.0f);
    adsr.release.setParamValue (400.0f);
    adsr.sustain.setParamValue (25.0f);
    ADSR_GenGraph graph (&adsr);
    graph.setSize (250, 120);
    graph.rebuildPath();

    // The drawing area is inset by 4 px left and right and 8 px above and below, which leaves 242
    // by 104. The plateau is then 0.2 * 242 = 48.4 px wide, starts at 4 + 96.8 = 100.8 and lies at
    // 8 + 78 = 86 from the top.
    const float insetW = 250.0f - 8.0f, insetH = 120.0f - 16.0f;
    const auto [from, to] = plateauOf (graph.fittedPath);
    EXPECT_NEAR (to.x - from.x, 0.2f * insetW, 0.01f);
    // Attack and decay take 0.8 of the width in proportion to 100 : 300 of the 800 ms.
    EXPECT_NEAR (from.x, 4.0f + 0.8f * insetW * 400.0f / 800.0f, 0.01f);
    // A sustain of 25 % sits a quarter of the way up the drawing area.
    EXPECT_NEAR (from.y, 8.0f + 0.75f * insetH, 0.01f);
    EXPECT_NEAR (to.y, from.y, 1e-4f);

    // Without a decay stage the shape is attack-release with no plateau.
    adsr.hasDecay = false;
    // The shares are worked out again here. With the 300 ms of decay left out the total is 500 ms,
    // so attack gets 0.2 and release 0.8 of the width, and the plateau's share is 0.
    graph.rebuildPath();
    EXPECT_FLOAT_EQ (graph.fs, 0.0f);
    EXPECT_NEAR (graph.fa, 100.0f / 500.0f, 1e-6f);
    EXPECT_NEAR (graph.fr, 400.0f / 500.0f, 1e-6f);

    // A graph without an envelope paints nothing at all.
    ADSR_GenGraph empty (nullptr);
    // A size is set so that the check covers a real paint area and does not pass just because
    // there is nothing to draw on.
    empty.setSize (100, 60);
    EXPECT_EQ (widgets_test::countOpaquePixels (widgets_test::render (empty), {0, 0, 100, 60}), 0);
}

TEST (EnvelopeGraph, DraggingBendsTheHoveredSegmentAndMovesTheSustain)
{
    widgets_test::StyleScope style;
    ADSRMod adsr;
    adsr.attack.setParamValue (200.0f);
    adsr.decay.setParamValue (200.0f);
    adsr.release.setParamValue (200.0f);
    ADSR_GenGraph graph (&adsr);
    // The window is opened only if a display exists, because the second operand is not evaluated
    // otherwise. The drag positions below are meant for this 300 by 200 size.
    if (!haveDisplay() || !showOnDesktop (graph, {80, 80, 300, 200}))
        GTEST_SKIP() << "needs a display";
    graph.rebuildPath();
    // The drags below rely on this start. They change a slope by 0.01 per pixel, so 50 px down
    // takes 0.5 to 1.0.
    ASSERT_NEAR (adsr.attackSlope.getValue(), 0.5f, 1e-6f);

    // Attack runs over the first 0.8 / 3 of the width: 50 px down from straight bends it fully.
    realDrag (graph, {30, 60}, {{30, 90}, {30, 110}});
    EXPECT_EQ (graph.hoveredSegment, 1);
    EXPECT_NEAR (adsr.attackSlope.getValue(), 1.0f, 1e-4f);

    // The plateau lies between 0.8 * 2/3 and 0.8 * 2/3 + 0.2 of the width; 30 px up raises Sustain by 0.3.
    const auto sustainBefore = adsr.sustain.getValue();
    realDrag (graph, {190, 100}, {{190, 70}});
    EXPECT_EQ (graph.hoveredSegment, 3);
    EXPECT_NEAR (adsr.sustain.getValue(), sustainBefore + 0.3f, 1e-4f);
    // and a long drag clamps at the top.
    realDrag (graph, {190, 100}, {{190, 0}, {190, -80}});
    // From y = 100 to -80 is 180 px, far more than the range holds, so the value stops at exactly
    // 1.
    EXPECT_FLOAT_EQ (adsr.sustain.getValue(), 1.0f);

    // Release is the last segment; dragging up flattens it towards 0.
    realDrag (graph, {280, 100}, {{280, 80}});
    // x = 280 lies right of the plateau, which ends near 220. Moving 20 px up takes 0.2 off the
    // straight 0.5 and leaves 0.3.
    EXPECT_EQ (graph.hoveredSegment, 4);
    EXPECT_NEAR (adsr.releaseSlope.getValue(), 0.3f, 1e-4f);
    graph.removeFromDesktop();
}

TEST (EnvelopeGraph, MarkerGrowsWithTheEnvelopeValueAndFollowsThePhase)
{
    widgets_test::StyleScope style;
    // At this rate one sample stands for one millisecond, so the block lengths below can be read
    // against the 100 ms stages.
    cantrel::test::ModWorld world (1000.0f);
    ADSRMod adsr;
    adsr.attack.setParamValue (100.0f);
    adsr.decay.setParamValue (100.0f);
    adsr.release.setParamValue (100.0f);
    // The blocks below run at a level of 1.0, above this threshold, so the envelope starts with
    // the first one and is held through the rest.
    adsr.triggerLevel = 0.1f;
    ADSR_GenGraph graph (&adsr);
    graph.setSize (250, 120);
    graph.rebuildPath();

    // Idle: no dot.
    EXPECT_EQ (graph.markerDot().second, 0.0f);
    // Registered after the idle check, so that check sees a modulator that has not run a block
    // yet.
    ListState list (adsr);

    // One sample into the attack the value is about 0: a 4 px dot at the start of the shape.
    list.run (1, 1.0f);
    ASSERT_EQ (adsr.getReading().phase, 1);
    auto [at, radius] = graph.markerDot();
    EXPECT_NEAR (radius, 4.0f, 0.1f);
    EXPECT_NEAR (at.x, 4.0f, 1.0f);
    EXPECT_NEAR (at.y, 120.0f - 8.0f, 2.0f);

    // Right after the attack's peak: 11 px, at the top of the drawing area.
    list.run (100, 1.0f);
    // 1 + 100 = 101 samples, one past the 100 ms attack, so the phase is already decay while the
    // value is still close to its peak.
    ASSERT_EQ (adsr.getReading().phase, 2);
    // Assigns to the two names bound earlier; a second structured binding would need new ones.
    std::tie (at, radius) = graph.markerDot();
    EXPECT_NEAR (radius, 11.0f, 0.15f);
    EXPECT_NEAR (at.y, 8.0f, 2.0f);

    // Sustain draws a line along the plateau, not a dot.
    list.run (200, 1.0f);
    // 301 samples lie past attack and decay, 200 ms together, and the level is still above the
    // threshold, so the envelope rests in sustain.
    ASSERT_EQ (adsr.getReading().phase, 3);
    EXPECT_EQ (graph.markerDot().second, 0.0f);
}

TEST (EnvelopePanel, GraphShareFollowsThePanelHeightAndKnobsSitInFourColumns)
{
    widgets_test::StyleScope style;
    ADSRMod adsr;
    ADSR_ControlUI panel (&adsr);
    EXPECT_EQ (panel.getName(), "Envelope");
    ASSERT_EQ (panel.knobs.size(), 4);
    const char* names[] = {"A", "D", "S", "R"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (panel.knobs[k]->getName(), names[k]);

    // The rows sit on both sides of the switch between 110 and 111 px. The taller panel gives the
    // graph 0.6 of its height, 66.6 cut to 66, and shows knobs. The lower one gives it 0.8, which
    // is 88, and draws the controls without a dial.
    const struct
    {
        int height, graphHeight;
        bool knobs;
    } rows[] = {{111, 66, true}, {110, 88, false}, {200, 120, true}};
    for (const auto& row : rows)
    {
        panel.setSize (212, row.height);
        EXPECT_EQ (panel.graph.getBounds(), juce::Rectangle<int> (0, 0, 212, row.graphHeight)) << row.height;
        EXPECT_EQ (panel.knobs[0]->drawAsKnob, row.knobs) << row.height;
        // (212 - 12) / 4 = 50 wide, 4 px apart.
        EXPECT_EQ (panel.knobs[3]->getBounds(),
                   juce::Rectangle<int> (162, row.graphHeight, 50, row.height - row.graphHeight));
    }
}

TEST (EnvelopePanel, SwitchingEnvelopesLeavesEachEnvelopeItsOwnValues)
{
    widgets_test::StyleScope style;
    ADSRMod first, second;
    first.attack.setParamValue (120.0f);
    second.attack.setParamValue (900.0f);
    first.sustain.setParamValue (20.0f);
    second.sustain.setParamValue (70.0f);
    // Remembered before the panel switches, so the check further down can tell whether the first
    // envelope still has the same value object and not just an equal number.
    auto* firstValue = first.attack.getParam();

    ADSR_ControlUI panel (&first);
    panel.setADSR (&second);
    EXPECT_EQ (panel.knobs[0]->getMidiParam(), &second.attack);
    EXPECT_EQ (panel.knobs[2]->getMidiParam(), &second.sustain);
    EXPECT_EQ (panel.knobs[0]->getName(), "A");
    // The graph has to switch along with the knobs; otherwise it would draw one envelope while the
    // knobs edit the other.
    EXPECT_EQ (panel.graph.getADSR(), &second);

    // Both envelopes keep their own values and value objects.
    EXPECT_EQ (first.attack.getParam(), firstValue);
    EXPECT_NE (first.attack.getParam(), second.attack.getParam());
    EXPECT_NEAR (first.attack.getParamValue(), 120.0f, 0.01f);
    EXPECT_NEAR (second.attack.getParamValue(), 900.0f, 0.5f);

    // An edit through the panel's knob reaches the shown envelope only.
    panel.knobs[2]->getMidiParam()->setParamValue (40.0f);
    EXPECT_NEAR (second.sustain.getParamValue(), 40.0f, 0.01f);
    EXPECT_NEAR (first.sustain.getParamValue(), 20.0f, 0.01f);
}

//==============================================================================
TEST (AdsrEditor, TriggerStripSetsTheThresholdOnlyFromPresses)
{
    widgets_test::StyleScope style;
    Keep keep;
    auto& adsr = keep.make<ADSRMod>();
    ShownEditor<ADSRModUI> editor (adsr, 250, 180);
    ASSERT_NE (editor.editor, nullptr);
    if (!editor.shown)
        GTEST_SKIP() << "needs a display";
    auto& strip = editor->trigger;
    ASSERT_EQ (strip.getBounds(), juce::Rectangle<int> (2, 22, 12, 154));

    // The top pixel stands for a level of 1 and the bottom one for 0.001, that is 0 dB and -60 dB.
    realPress (strip, {6, 0});
    EXPECT_NEAR (adsr.triggerLevel.load(), 1.0f, 1e-4f);
    realPress (strip, {6, strip.getHeight() - 1});
    EXPECT_NEAR (adsr.triggerLevel.load(), 0.001f, 1e-5f);
    // The scale is even in decibels, so the middle is about -30 dB, and 10 ^ (-30 / 20) = 0.0316.
    // A linear scale would give about 0.5 here.
    realPress (strip, {6, strip.getHeight() / 2});
    EXPECT_NEAR (adsr.triggerLevel.load(), 0.0316f, 0.004f);

    // The wheel moves the slider but not the threshold.
    const auto level = adsr.triggerLevel.load();
    const auto value = strip.getValue();
    realWheel (strip, {6, 60}, 0.5f);
    // Gives a delayed callback time to run, so a threshold written late by the wheel would still
    // be caught below.
    cantrel::test::pumpFor (50);
    // Shows that the wheel reached the slider. Without this, an unchanged threshold could just
    // mean that the event was lost.
    EXPECT_NE (strip.getValue(), value);
    EXPECT_EQ (adsr.triggerLevel.load(), level);
    cantrel::test::saveScreenshot (editor.backdrop, "mod-editor-adsr");
}

TEST (AdsrEditor, LayoutGivesTheStripUpToTwelvePixelsAndDrawsHit)
{
    widgets_test::StyleScope style;
    Keep keep;
    auto& adsr = keep.make<ADSRMod>();
    ADSRModUI editor (&adsr);
    editor.setSize (200, 150);
    EXPECT_EQ (editor.trigger.getWidth(), 12);
    EXPECT_EQ (editor.graph.getX(), 22);
    // The graph starts at 22, to the right of the 12 px strip, takes the remaining 178 px and gets
    // 0.6 of the 150 px height.
    EXPECT_EQ (editor.graph.getBounds(), juce::Rectangle<int> (22, 0, 178, 90));
    // Four columns of 178 / 4 = 44 under the graph; the slopes and sync get no room.
    EXPECT_EQ (editor.release.getBounds(), juce::Rectangle<int> (22 + 3 * 44, 94, 44, 56));
    // These four controls exist as members but have empty bounds in this layout, so they take no
    // space from the four visible knobs.
    for (auto* hidden : {&editor.attackSlope, &editor.decaySlope, &editor.releaseSlope, &editor.sync})
        EXPECT_TRUE (hidden->getBounds().isEmpty());
    EXPECT_EQ (editor.sync.getTooltip(), "Sync: Lock the envelope to the host tempo.");
    EXPECT_EQ (editor.attack.getName(), "A");

    const auto image = widgets_test::render (editor);
    const auto text = editor.findColour (StyleColourIds::text);
    // Looks for pixels close to the text colour inside the caption area. A handful is enough to
    // show that text was drawn, without tying the test to a font's exact shapes.
    EXPECT_GT (countColour (image, editor.captionArea().getIntersection (image.getBounds()), text, 60), 4);

    // Halving the width takes the strip from 12 px down to 2, so a narrow editor gives up strip
    // width first.
    editor.setSize (100, 150);
    EXPECT_EQ (editor.trigger.getWidth(), 2);

    // A threshold of 0.5 (about -6 dB) draws its line at about 0.9 of the height from the bottom.
    EXPECT_NEAR (ADSRModUI::TriggerLevel::levelToProportion (0.5f), 0.9f, 0.002f);
    EXPECT_NEAR (ADSRModUI::TriggerLevel::levelToProportion (1.0f), 1.0f, 1e-6f);
}

//==============================================================================
TEST (FollowerEditor, RangeThumbsKeepTheWindowOneDecibelWide)
{
    // The lower thumb wins and the upper one is pushed to 1 dB above it: -30, -30 becomes
    // -30..-29, and the crossed pair -20, -25 becomes -20..-19. At the top there is no room above,
    // so 0, 0 moves the lower end down to -1. A pair that is already wide enough, such as -40,
    // -10, is kept.
    const struct
    {
        float lo, hi, wantLo, wantHi;
    } rows[] = {
        {0, 0, -1, 0}, {-60, -60, -60, -59}, {-30, -30, -30, -29}, {-40, -10, -40, -10}, {-20, -25, -20, -20 + 1}};
    for (const auto& row : rows)
    {
        const auto [lo, hi] = EnvFollModUI::RangeTrigger::windowFor (row.lo, row.hi);
        EXPECT_FLOAT_EQ (lo, row.wantLo) << row.lo << " " << row.hi;
        EXPECT_FLOAT_EQ (hi, row.wantHi) << row.lo << " " << row.hi;
    }
}

TEST (FollowerEditor, DraggingTheThumbsTogetherStoresAOneDecibelWindow)
{
    widgets_test::StyleScope style;
    cantrel::test::ModWorld world;
    Keep keep;
    auto& follower = keep.make<EnvFollMod>();
    ShownEditor<EnvFollModUI> editor (follower, 250, 180);
    ASSERT_NE (editor.editor, nullptr);
    if (!editor.shown)
        GTEST_SKIP() << "needs a display";
    auto& strip = editor->range;
    ASSERT_EQ (strip.getBounds(), juce::Rectangle<int> (5, 22, 20, 140));
    // The sync button is hidden here but still has bounds, so both facts are checked separately.
    EXPECT_FALSE (editor->sync.isVisible());
    EXPECT_FALSE (editor->sync.getBounds().isEmpty());

    // A notification that is not the user's drag leaves the window alone.
    strip.setMinValue (-30.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (follower.envRangeMin.load(), -60.0f);
    // Puts the thumb back without a callback, so the drag below finds the lower thumb at the
    // bottom of the strip.
    strip.setMinValue (-60.0, juce::dontSendNotification);

    // The lower thumb dragged up onto the upper one at the top: -1..0 dB.
    realDrag (strip, {10, 139}, {{10, 100}, {10, 0}, {10, -30}});
    EXPECT_FLOAT_EQ (follower.envRangeMin.load(), -1.0f);
    EXPECT_FLOAT_EQ (follower.envRangeMax.load(), 0.0f);

    // Both at the bottom: -60..-59 dB.
    strip.setMinAndMaxValues (-60.0, 0.0, juce::dontSendNotification);
    realDrag (strip, {10, 0}, {{10, 70}, {10, 139}, {10, 180}});
    EXPECT_FLOAT_EQ (follower.envRangeMin.load(), -60.0f);
    EXPECT_FLOAT_EQ (follower.envRangeMax.load(), -59.0f);
    cantrel::test::saveScreenshot (editor.backdrop, "mod-editor-follower");
}

TEST (FollowerEditor, EveryKnobAtTheSlotSizeDrawsItsDialInsideTheEditor)
{
    widgets_test::StyleScope style;
    cantrel::test::ModWorld world;
    Keep keep;
    auto& follower = keep.make<EnvFollMod>();
    std::unique_ptr<EnvFollModUI> editor (dynamic_cast<EnvFollModUI*> (follower.getEditor()));
    ASSERT_NE (editor, nullptr);
    editor->setSize (250, 180);
    for (auto* knob : {&editor->attack, &editor->release, &editor->hold, &editor->attackSlope, &editor->releaseSlope})
    {
        // The editor clips its children, so a knob reaching beyond its bounds would be cut off.
        EXPECT_TRUE (editor->getLocalBounds().contains (knob->getBounds())) << knob->getName();
        // The knob alone, without its caption: a dial leaves a good part of its upper square painted.
        const auto picture = knob->createComponentSnapshot (knob->getLocalBounds(), false);
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        int painted = 0;
        // Counts only the upper half, where the dial is expected, and skips nearly transparent
        // pixels with an alpha of 64 or less. A control that shows no dial would leave this half
        // almost empty.
        for (int y = 0; y < picture.getHeight() / 2; ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                painted += pixels.getPixelColour (x, y).getAlpha() > 64 ? 1 : 0;
        EXPECT_GT (painted, 40) << knob->getName();
    }
}

TEST (FollowerEditor, HistoryImageIsCappedAndKeptForSmallSizes)
{
    widgets_test::StyleScope style;
    EnvFollMod follower;
    EnvFollModUI::HistGraph graph (&follower);
    // The history picture exists before the component has a size, so a first paint has something
    // to draw on.
    EXPECT_EQ (graph.image.getBounds(), juce::Rectangle<int> (0, 0, 100, 50));
    graph.setSize (1920, 1080);
    // A large component does not get a picture of its own size: 1920 by 1080 is held to 1280 by
    // 720.
    EXPECT_EQ (graph.image.getWidth(), 1280);
    EXPECT_EQ (graph.image.getHeight(), 720);
    graph.setSize (90, 40);
    // Shrinking to 90 by 40 leaves the large picture in place, while the step to 200 by 60 below
    // replaces it with one of the new size.
    EXPECT_EQ (graph.image.getWidth(), 1280);
    graph.setSize (200, 60);
    EXPECT_EQ (graph.image.getBounds(), juce::Rectangle<int> (0, 0, 200, 60));

    // Each paint adds a 2 px step at the right edge: silence draws the mapped input at the bottom.
    widgets_test::render (graph);
    const auto shade = graph.findColour (StyleColourIds::shade);
    // The area holds 3 * 4 = 12 pixels, so fewer than 12 in the background colour means that the
    // line was drawn near the bottom.
    EXPECT_LT (countColour (graph.image, {197, 60 - 6, 3, 4}, shade, 8), 12);
    // All 120 pixels above must still be background, which shows that silence is not drawn higher
    // up.
    EXPECT_EQ (countColour (graph.image, {197, 4, 3, 40}, shade, 8), 3 * 40);
}

//==============================================================================
TEST (AudioEditor, ShapeLabelNamesTheNearestAnchorAndAClickStepsOn)
{
    // The anchors are -100, 0 and 100. A value halfway between two goes to the lower one: -50 is
    // still "Punch" and 50 still "Smooth", while -49 and 51 have crossed over.
    const struct
    {
        float shape;
        const char* name;
    } rows[] = {{-100, "Punch"}, {-50, "Punch"}, {-49, "Smooth"}, {0, "Smooth"}, {50, "Smooth"}, {51, "Bloom"}};
    for (const auto& row : rows)
        EXPECT_EQ (AudioModUI::ShapeControl::anchorName (AudioModUI::ShapeControl::nearestAnchor (row.shape)),
                   juce::String (row.name))
            << row.shape;
    EXPECT_NEAR (AudioModUI::ShapeControl::peakPosition (0.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (AudioModUI::ShapeControl::peakPosition (100.0f), 1.0f / 1.001f, 1e-5f);

    widgets_test::StyleScope style;
    Keep keep;
    auto& audio = keep.make<AudioMod>();
    ShownEditor<AudioModUI> editor (audio, 250, 180);
    ASSERT_NE (editor.editor, nullptr);
    if (!editor.shown)
        GTEST_SKIP() << "needs a display";
    // 50 counts as "Smooth", so the first click steps on to "Bloom" at 100, and the second wraps
    // round to "Punch" at -100.
    audio.shape.setParamValue (50.0f);
    auto& shape = editor->shape;
    // y = 10 is inside the caption, where a press steps to the next anchor. The drag further down
    // starts at y = 30, below it, and changes the value continuously.
    realPress (shape, {shape.getWidth() / 2, 10});
    EXPECT_NEAR (audio.shape.getParamValue(), 100.0f, 1e-3f);
    realPress (shape, {shape.getWidth() / 2, 10});
    EXPECT_NEAR (audio.shape.getParamValue(), -100.0f, 1e-3f);

    // A drag across the whole width below the caption moves the value by its whole range, clamped.
    audio.shape.setParamValue (0.0f);
    realDrag (shape, {0, 30}, {{shape.getWidth() / 2, 30}, {shape.getWidth(), 30}});
    // getValue is the normalized value. The drag starts from the middle at 0.5 and adds a whole
    // range, so it has to be clamped to 1.
    EXPECT_NEAR (audio.shape.getValue(), 1.0f, 1e-4f);
}

TEST (AudioEditor, SourceChooserFallsBackToInputAndSidechain)
{
    widgets_test::StyleScope style;
    Keep keep;
    auto& audio = keep.make<AudioMod>();
    audio.sources.clear();
    // Lies beyond the two fallback entries. The chooser must still show one of them, and it shows
    // the last.
    audio.sourceIndex = 5;
    std::unique_ptr<AudioModUI> editor (dynamic_cast<AudioModUI*> (audio.getEditor()));
    auto& chooser = editor->source;
    ASSERT_EQ (chooser.texts, juce::StringArray ({"Input", "Sidechain"}));
    EXPECT_EQ (chooser.texts[chooser.currentIndex], "Sidechain");

    // Picking an item writes its position at once.
    audio.sourceIndex = 0;
    // Menu item ids start at 1, because JUCE reports a dismissed menu as 0. Id 1 therefore stores
    // index 0, and id 2 stores index 1.
    HM_IconComboBox::myMenuCallback (1, &chooser);
    EXPECT_EQ (audio.sourceIndex.load(), 0);
    HM_IconComboBox::myMenuCallback (2, &chooser);
    EXPECT_EQ (audio.sourceIndex.load(), 1);
}

TEST (AudioEditor, MeterAndIndicatorShowThePublishedLevels)
{
    // A peak of 0.1 is -20 dB: two thirds of the 60 dB scale; 1.0 fills it; silence leaves it empty.
    EXPECT_NEAR (AudioModUI::InputLevelMeter::fillFor (0.1f, false), 2.0f / 3.0f, 2e-3f);
    // The ends of the scale: full level fills the meter, and a level of 0, which has no finite
    // decibel value, gives an empty bar instead of an infinite or undefined one.
    EXPECT_NEAR (AudioModUI::InputLevelMeter::fillFor (1.0f, false), 1.0f, 1e-6f);
    EXPECT_NEAR (AudioModUI::InputLevelMeter::fillFor (0.0f, false), 0.0f, 1e-6f);
    // With the flag set, the level is taken as the fill directly, without the decibel scale.
    EXPECT_NEAR (AudioModUI::InputLevelMeter::fillFor (0.4f, true), 0.4f, 1e-6f);

    // Range 0: -0.2..0.7 fills up to 70 %; range 1: 35 % above to 10 % below the centre.
    const auto unipolar = AudioModUI::OutputRangeIndicator::barFor (-0.2f, 0.7f, false, 100.0f);
    // Positions count from the top of a 100 px bar, so 0.7 ends at 100 - 70 = 30. The negative end
    // has no place in this range and is clamped to the bottom.
    EXPECT_NEAR (unipolar.top, 30.0f, 1e-4f);
    EXPECT_NEAR (unipolar.bottom, 100.0f, 1e-4f);
    // The centre line is at 50 and each side has 50 px for a value of 1, so 0.7 reaches 35 px up
    // and -0.2 reaches 10 px down.
    const auto bipolar = AudioModUI::OutputRangeIndicator::barFor (-0.2f, 0.7f, true, 100.0f);
    EXPECT_NEAR (bipolar.top, 50.0f - 35.0f, 1e-4f);
    EXPECT_NEAR (bipolar.bottom, 50.0f + 10.0f, 1e-4f);

    widgets_test::StyleScope style;
    Keep keep;
    auto& audio = keep.make<AudioMod>();
    // Both settings are fixed here so that the drawn bars match the decibel fill and the 0..1
    // range worked out above, whatever the defaults are.
    audio.logMode.setParamValue (0.0f);
    audio.rangeParam.setParamValue (0.0f);
    std::unique_ptr<AudioModUI> editor (dynamic_cast<AudioModUI*> (audio.getEditor()));
    editor->setSize (250, 180);
    // Stands in for the audio side: the input peak first, then the lowest and highest output. The
    // editor reads these values when it paints.
    audio.publishLevels (0.1f, -0.2f, 0.7f);

    // The drawn bars: the meter filled over its lower two thirds, the indicator over its lower 70 %.
    auto filledRows = [] (juce::Component& c)
    {
        const auto image = widgets_test::render (c);
        // The bar is a translucent colour over the background, so the colour to look for is the
        // mix of the two and not the fill colour itself.
        const auto fill = c.findColour (StyleColourIds::tone2).withAlpha (0.66f);
        const auto base = c.findColour (StyleColourIds::shade);
        const auto expected = base.overlaidWith (fill);
        int rows = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            if (countColour (image, {image.getWidth() / 2, y, 1, 1}, expected, 6) == 1)
                ++rows;
        return rows;
    };
    auto& meter = editor->meter;
    auto& indicator = editor->indicator;
    // The tolerance of 1.5 rows allows for a partly covered row where the bar ends.
    EXPECT_NEAR (filledRows (meter), 2.0 / 3.0 * meter.getHeight(), 1.5);
    EXPECT_NEAR (filledRows (indicator), 0.7 * indicator.getHeight(), 1.5);
}

TEST (AudioEditor, LayoutFollowsEightColumns)
{
    widgets_test::StyleScope style;
    Keep keep;
    auto& audio = keep.make<AudioMod>();
    std::unique_ptr<AudioModUI> editor (dynamic_cast<AudioModUI*> (audio.getEditor()));
    // One column is 240 / 8 = 30 px. With 4 px left free on each side, a single column holds 30 -
    // 8 = 22 and a double one 60 - 8 = 52.
    editor->setSize (240, 160);
    // c = 30: e = 22, m = 52.
    EXPECT_EQ (editor->source.getBounds(), juce::Rectangle<int> (4, 4, 22, 24));
    EXPECT_EQ (editor->meter.getBounds(), juce::Rectangle<int> (4, 28, 22, 128));
    EXPECT_EQ (editor->skew.getBounds(), juce::Rectangle<int> (34, 4, 52, 52));
    // Aligned to the bottom edge: 160 - 4 - 52 = 104.
    EXPECT_EQ (editor->transfer.getBounds(), juce::Rectangle<int> (34, 104, 52, 52));
    EXPECT_EQ (editor->shape.getBounds(), juce::Rectangle<int> (94, 4, 52, 52));
    EXPECT_EQ (editor->time.getBounds(), juce::Rectangle<int> (94, 130, 52, 20));
    EXPECT_EQ (editor->depth.getBounds(), juce::Rectangle<int> (154, 4, 52, 52));
    EXPECT_EQ (editor->indicator.getBounds(), juce::Rectangle<int> (210, 4, 22, 130));
    EXPECT_EQ (editor->range.getBounds(), juce::Rectangle<int> (210, 138, 22, 22));
    EXPECT_TRUE (editor->hold.labelOnly);

    // Below 60 px the children stay where they were.
    editor->setSize (50, 160);
    EXPECT_EQ (editor->skew.getBounds(), juce::Rectangle<int> (34, 4, 52, 52));
}

//==============================================================================
TEST (SeqEditor, PaintingWritesStepsAndClearFlattensTheTrace)
{
    widgets_test::StyleScope style;
    cantrel::test::ModWorld world;
    Keep keep;
    auto& seq = keep.make<SeqMod>();
    seq.clearAutomation (0.0f);
    // Set beforehand so that the press has something to reset; a flag that was false from the
    // start would not show it.
    seq.setWasRecorded (true);
    ShownEditor<SeqModUI> editor (seq, 250, 180);
    ASSERT_NE (editor.editor, nullptr);
    if (!editor.shown)
        GTEST_SKIP() << "needs a display";
    auto& graph = editor->graph;
    ASSERT_EQ (graph.getBounds(), juce::Rectangle<int> (4, 0, 242, 108));
    const auto steps = (int) seq.steps.getParamValue();
    ASSERT_GT (steps, 1);

    // A press at the top-left corner writes +1 at position 0, and any press forgets the recording.
    realPress (graph, {0, 0});
    EXPECT_NEAR (seq.getAutoVal (0.0f), 1.0f, 1e-4f);
    EXPECT_FALSE (seq.wasRecorded.load());

    // A drag below the bottom edge from left to right writes -1 and fills every step crossed on the way
    // (each move passes several steps at once).
    const auto w = graph.getWidth(), below = graph.getHeight() + 20;
    realDrag (graph, {0, 0},
              {{1, below}, {w / 5, below}, {2 * w / 5, below}, {3 * w / 5, below}, {4 * w / 5, below}, {w - 1, below}});
    // Each step's own (key) value; the trace between steps is shaped from them.
    auto stepValue = [&] (int i)
    {
        // Samples the middle of the step, so rounding at a step boundary cannot pick the
        // neighbour. With 16 steps, step 0 is read at 0.5 / 16 = 0.03125.
        const auto position = ((float) i + 0.5f) / (float) steps;
        return seq.points.getPoint (cantrel::mod::SeqPoints::keyIndexFor (position, steps, seq.points.size()));
    };
    for (int i = 0; i < steps; ++i)
        EXPECT_NEAR (stepValue (i), -1.0f, 1e-4f) << i;
    // The gesture flag must be cleared when the mouse is released, not left set after the last
    // move.
    EXPECT_FALSE (seq.gesturing.load());
    cantrel::test::saveScreenshot (editor.backdrop, "mod-editor-seq");

    // "X" sets every step to 0, and the graph shows it at once, with no audio running to move it.
    cantrel::test::WindowServer desk;
    ASSERT_TRUE (desk.isOpen());
    // Lets the painted steps reach the screen before the picture is taken that the last check
    // compares with.
    cantrel::test::pumpFor (300);
    const auto drawn = desk.read (desk.whereIs (graph));
    ASSERT_FALSE (editor->clearButton.getBounds().isEmpty());
    editor_test::realClick (editor->clearButton, editor->clearButton.getLocalBounds().getCentre());
    // Reads 21 positions from 0 to 1, so values between the steps are covered too. They must be
    // exactly 0, with no tolerance.
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ (seq.getAutoVal ((float) i / 20.0f), 0.0f) << i;
    // This check and the next need each other. No stale pixels would also hold if the button did
    // nothing, and a changed picture would also hold if only part of the graph were redrawn.
    EXPECT_EQ (stalePixels (desk, graph), 0) << "the graph still shows the steps it had";
    EXPECT_GT (differing (drawn, desk.read (desk.whereIs (graph))), 100) << "the clear changed nothing on screen";
}

namespace
{
// One row of the table below. Both functions get the Keep: make puts the shown modulator into it,
// and change may add a second one to copy a state from.
struct ModelChange
{
    const char* name;
    std::function<AutoMod*(Keep&)> make;
    /** Gives the shown modulator another state, as a loaded preset or a reset does. */
    std::function<void (AutoMod&, Keep&)> change;
};

/** The state of a second modulator of the same kind, set by `set`, loaded into the shown one. */
template <typename Mod>
void loadStateOf (AutoMod& shown, Keep& keep, const std::function<void (Mod&)>& set)
{
    // The state passes through saveScene and loadScene, the route a stored scene takes, instead of
    // setting the shown modulator's parameters directly. The second modulator stays in the Keep
    // until the row is done.
    auto& other = keep.make<Mod>();
    set (other);
    juce::ValueTree tree ("MOD");
    other.saveScene (tree);
    shown.loadScene (tree);
}
} // namespace

TEST (ModEditors, AModelChangedWithoutAudioShowsAtOnce)
{
    widgets_test::StyleScope style;
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (editor_test::waitForPaintedInterface());
    cantrel::test::WindowServer desk;
    ASSERT_TRUE (desk.isOpen());

    const ModelChange changes[] = {
        {"a sequence loaded", [] (Keep& k) -> AutoMod* { return &k.make<SeqMod>(); },
         [] (AutoMod& m, Keep& k)
         {
             loadStateOf<SeqMod> (m, k,
                                  [] (SeqMod& s)
                                  {
                                      s.clearAutomation (0.0f);
                                      // Alternating +1 and -1 at eight positions gives a zigzag
                                      // that differs clearly from the starting trace.
                                      for (int i = 0; i < 8; ++i)
                                          s.setAutomationData ((float) i / 8.0f, i % 2 == 0 ? 1.0f : -1.0f);
                                  });
         }},
        {"a curve reset", [] (Keep& k) -> AutoMod* { return &k.make<CurveMod>(); },
         [] (AutoMod& m, Keep&) { static_cast<CurveMod&> (m).curve.resetTo (0.9f); }},
        {"a curve loaded", [] (Keep& k) -> AutoMod* { return &k.make<CurveMod>(); },
         [] (AutoMod& m, Keep& k) { loadStateOf<CurveMod> (m, k, [] (CurveMod& c) { c.curve.resetTo (0.1f); }); }},
        {"an envelope loaded", [] (Keep& k) -> AutoMod* { return &k.make<ADSRMod>(); },
         [] (AutoMod& m, Keep& k)
         {
             loadStateOf<ADSRMod> (m, k,
                                   [] (ADSRMod& a)
                                   {
                                       a.attack.setParamValue (0.9f);
                                       a.sustain.setParamValue (0.1f);
                                       a.release.setParamValue (0.2f);
                                   });
         }},
        {"an LFO loaded", [] (Keep& k) -> AutoMod* { return &k.make<WaveGenMod>(); },
         [] (AutoMod& m, Keep& k)
         {
             loadStateOf<WaveGenMod> (m, k,
                                      [] (WaveGenMod& w)
                                      {
                                          w.freq.setParamValue (0.9f);
                                          w.amp.setParamValue (0.3f);
                                          w.skew.setParamValue (0.8f);
                                      });
         }}};
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        // World, modulators and editor are made anew for each row, so nothing left over from one
        // change can repaint the next. The Keep comes before the editor and so outlives it.
        cantrel::test::ModWorld world;
        Keep keep;
        auto* mod = c.make (keep);
        // The rows have different editor classes, so the common base type is used here.
        ShownEditor<juce::Component> editor (*mod, 250, 180);
        ASSERT_NE (editor.editor, nullptr);
        ASSERT_TRUE (editor.shown);
        // Knob pictures render in the background: the first frames may still change.
        int stale = -1;
        // Tries up to ten times and stops at the first round without stale pixels. A round takes
        // at least 800 ms, because stalePixels waits twice.
        for (int i = 0; i < 10 && stale != 0; ++i)
            stale = stalePixels (desk, *editor);
        ASSERT_EQ (stale, 0) << "the editor is not at rest";
        // Taken once the editor is at rest, so later differences come from the change and not from
        // knobs still being rendered.
        const auto before = desk.read (desk.whereIs (*editor));

        // No audio block runs after this, so the editor has to notice the new state without a
        // moving playhead or envelope to trigger its repaint.
        c.change (*mod, keep);
        EXPECT_EQ (stalePixels (desk, *editor), 0) << "the editor still shows the state it had";
        EXPECT_GT (differing (before, desk.read (desk.whereIs (*editor))), 100) << "the change shows nothing";
    }
}

TEST (SeqEditor, TheClearButtonIsThereAtTheStripsSlotSizesAndClearOfTheLengthCaption)
{
    widgets_test::StyleScope style;
    // The strip's slot, with and without its scroll bar, and a taller editor.
    const juce::Point<int> sizes[] = {{242, 126}, {242, 116}, {250, 180}};
    for (const auto size : sizes)
    {
        SCOPED_TRACE (size.toString().toStdString());
        cantrel::test::ModWorld world;
        Keep keep;
        auto& seq = keep.make<SeqMod>();
        // Starts away from 0, so the zeros read at the end can only come from the click on the
        // button.
        seq.clearAutomation (0.5f);
        ShownEditor<SeqModUI> editor (seq, size.x, size.y);
        ASSERT_NE (editor.editor, nullptr);
        if (!editor.shown)
            GTEST_SKIP() << "needs a display";

        auto& clear = editor->clearButton;
        const auto bounds = clear.getBounds();
        ASSERT_FALSE (bounds.isEmpty());
        EXPECT_TRUE (clear.isShowing());
        EXPECT_TRUE (editor->getLocalBounds().contains (bounds));
        // Asks for the topmost component at the button's centre. Another child lying over it would
        // be returned instead and would take the clicks.
        EXPECT_EQ (editor->getComponentAt (bounds.getCentre()), &clear) << "something lies over the button";

        // Where the length's caption is drawn, read from the glyphs as they are painted.
        auto& length = editor->sequenceLength;
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        editor_test::GlyphWatch watch (image);
        {
            juce::Graphics g (watch);
            // Moves the origin to the control's place in the editor, so the recorded glyph boxes
            // and the button's bounds use the same coordinates.
            g.setOrigin (length.getPosition());
            length.paintEntireComponent (g, true);
        }
        juce::Rectangle<float> caption;
        // Joins the ink of the single glyphs into one box around the whole caption.
        for (const auto& glyph : watch.glyphs)
            caption = caption.isEmpty() ? glyph.ink : caption.getUnion (glyph.ink);
        // An empty box intersects nothing, so without this check a missing caption would pass as a
        // free button.
        ASSERT_FALSE (caption.isEmpty()) << "the length control draws no caption";
        EXPECT_FALSE (caption.intersects (bounds.toFloat()))
            << "the button " << bounds.toString() << " covers the caption at " << caption.toString();

        if (size == sizes[0])
            cantrel::test::saveScreenshot (editor.backdrop, "mod-editor-seq-slot");

        // Confirms the starting value before the click; if it were already 0, the loop below would
        // prove nothing.
        ASSERT_NE (seq.getAutoVal (0.5f), 0.0f);
        editor_test::realClick (clear, clear.getLocalBounds().getCentre());
        for (int i = 0; i <= 20; ++i)
            EXPECT_EQ (seq.getAutoVal ((float) i / 20.0f), 0.0f) << i;
    }
}

TEST (SeqEditor, PlayheadColourShowsRecordingAndDrawing)
{
    using G = SeqModUI::ModGraph;
    // The second flag matters only together with the first: without recording both rows give the
    // same orange, with it the colour goes from orange-red to red.
    EXPECT_EQ (G::playheadColour (false, false), juce::Colours::orange.withAlpha (0.55f));
    EXPECT_EQ (G::playheadColour (false, true), juce::Colours::orange.withAlpha (0.55f));
    EXPECT_EQ (G::playheadColour (true, false), juce::Colours::orangered.withAlpha (0.66f));
    EXPECT_EQ (G::playheadColour (true, true), juce::Colours::red.withAlpha (0.75f));

    widgets_test::StyleScope style;
    Keep keep;
    auto& seq = keep.make<SeqMod>();
    std::unique_ptr<SeqModUI> editor (dynamic_cast<SeqModUI*> (seq.getEditor()));
    editor->setSize (250, 180);
    // The row is split into 6.5 columns of 38.46 px. The shape control starts after five of them,
    // at 192.3, which is cut to 192.
    const auto q = 250.0f / 6.5f;
    EXPECT_EQ (editor->sequenceLength.getX(), 0);
    EXPECT_EQ (editor->shapeControl.getX(), (int) (5.0f * q));
    // Sync and range share one column. From the top of sync to the bottom of range is twice the
    // height of sync, so each has half.
    EXPECT_EQ (editor->sync.getBounds().getHeight() * 2, editor->range.getBottom() - editor->sync.getY());
    EXPECT_TRUE (editor->sequenceLength.labelOnly);
    EXPECT_FALSE (editor->divisions.labelOnly);
    // The graph still follows such a narrow editor: 30 less 4 px on each side leaves 22, and the
    // height stays at 0.6 * 180 = 108.
    editor->setSize (30, 180);
    EXPECT_EQ (editor->graph.getBounds(), juce::Rectangle<int> (4, 0, 22, 108));
    EXPECT_EQ (editor->sequenceLength.getX(), 0);
}

//==============================================================================
TEST (CurveEditorPanel, LayoutAtTheSlotSize)
{
    widgets_test::StyleScope style;
    Keep keep;
    auto& curve = keep.make<CurveMod>();
    std::unique_ptr<CurveModUI> editor (dynamic_cast<CurveModUI*> (curve.getEditor()));
    editor->setSize (250, 180);
    // Width is 250 less 4 px on each side, height 0.6 * 180 = 108. The controls begin 4 px below,
    // at 112, and fill the remaining 68 px.
    EXPECT_EQ (editor->curveEditor.getBounds(), juce::Rectangle<int> (4, 0, 242, 108));
    EXPECT_EQ (editor->length.getBounds(), juce::Rectangle<int> (0, 112, 68, 68));
    EXPECT_EQ (editor->loop.getBounds(), juce::Rectangle<int> (114, 112, 68, 68));
    // Sync and mode split the last 68 px square into two halves of 34, one above the other.
    EXPECT_EQ (editor->sync.getBounds(), juce::Rectangle<int> (182, 112, 68, 34));
    EXPECT_EQ (editor->mode.getBounds(), juce::Rectangle<int> (182, 146, 68, 34));
    EXPECT_TRUE (editor->length.labelOnly);

    // In an editor this small the curve still follows the size, 0.6 * 100 = 60 high, while the
    // controls keep the bounds they had before.
    editor->setSize (30, 100);
    EXPECT_EQ (editor->curveEditor.getBounds(), juce::Rectangle<int> (4, 0, 22, 60));
    EXPECT_EQ (editor->length.getBounds(), juce::Rectangle<int> (0, 112, 68, 68));

    // The marker follows where the modulator's shown state got to: free-running at 120 bpm in 4/4, one
    // measure is 96000 samples at 48 kHz.
    cantrel::test::ModWorld world;
    curve.syncParam.setParamValue (0.0f);
    curve.loopModeParam.setParamValue (1.0f);
    curve.length.setParamValue (1.0f);
    ListState list (curve);
    // 4 * 6000 = 24000 samples, a quarter of the 96000 in one measure, so the position should be
    // near 0.25.
    for (int i = 0; i < 4; ++i)
        list.run (6000, 0.0f);
    // Called directly because this test does not pump the message loop, so the timer would not
    // fire by itself. The call carries the modulator's position over to the marker.
    editor->timerCallback();
    EXPECT_NEAR (curve.curve.markerPosition.load(), curve.getReading().position, 1e-6f);
    // One block is 6000 / 96000 = 0.0625 of the measure. The tolerance is just above that, so a
    // position published at the start or at the end of a block passes.
    EXPECT_NEAR (curve.curve.markerPosition.load(), 0.25f, 0.0626f);
}

TEST (LfoEditor, KnobsSitInColumnsOfAFourAndAHalfth)
{
    widgets_test::StyleScope style;
    Keep keep;
    auto& lfo = keep.make<WaveGenMod>();
    std::unique_ptr<WaveGenModUI> editor (dynamic_cast<WaveGenModUI*> (lfo.getEditor()));
    editor->setSize (250, 180);
    // 250 / 4.5 = 55.56 px per column. Positions are cut to whole pixels after multiplying, so the
    // phase knob is at 166 and not at 3 * 55 = 165.
    const auto k = 250.0f / 4.5f;
    EXPECT_EQ (editor->graph->getBounds(), juce::Rectangle<int> (4, 0, 242, 108));
    EXPECT_EQ (editor->freq.getX(), 0);
    EXPECT_EQ (editor->amp.getX(), (int) k);
    EXPECT_EQ (editor->phase.getX(), (int) (3.0f * k));
    // The two buttons stacked in one column add up to the height of a knob, so the rows end level.
    EXPECT_EQ (editor->sync.getHeight() + editor->range.getHeight(), editor->freq.getHeight());
    EXPECT_EQ (editor->freq.getTooltip(), "Frequency\nAdjust the speed of the LFO.");

    // Below 45 px only the graph moves.
    const auto before = editor->freq.getBounds();
    editor->setSize (44, 100);
    // 44 less 8 px is 36 wide, and 0.6 * 100 is 60 high.
    EXPECT_EQ (editor->graph->getBounds(), juce::Rectangle<int> (4, 0, 36, 60));
    EXPECT_EQ (editor->freq.getBounds(), before);
}

TEST (ModEditors, GalleryShowsEveryEditorInASlotSizedCell)
{
    widgets_test::StyleScope style;
    cantrel::test::ModWorld world;
    Backdrop page;
    // Declared after the page, so the editors are deleted first and leave their parent while it
    // still exists.
    juce::OwnedArray<juce::Component> editors;
    juce::ReferenceCountedArray<AutoMod> mods;
    for (auto* mod : std::initializer_list<AutoMod*>{new WaveGenMod(), new EnvFollMod(), new ADSRMod(), new SeqMod(),
                                                     new CurveMod(), new AudioMod()})
        mods.add (mod);
    for (int i = 0; i < mods.size(); ++i)
    {
        // The array takes over the editor returned by getEditor and deletes it at the end of the
        // test.
        auto* editor = editors.add (mods[i]->getEditor());
        ASSERT_NE (editor, nullptr);
        page.addAndMakeVisible (editor);
        // Three cells in a row, each 4 px larger than the editor. Editor 4, for example, is in
        // column 1 of row 1 and goes to (256, 186).
        editor->setBounds ((i % 3) * 254 + 2, (i / 3) * 184 + 2, 250, 180);
    }
    if (!haveDisplay() || !showOnDesktop (page, {40, 40, 3 * 254 + 2, 2 * 184 + 2}))
        GTEST_SKIP() << "needs a display";
    editor_test::waitForPaintedInterface();
    // Gives knob pictures that render in the background time to appear before the screenshot is
    // saved.
    cantrel::test::pumpFor (300);
    const auto file = cantrel::test::saveScreenshot (page, "mod-editors-gallery");
    EXPECT_TRUE (file.existsAsFile());
    page.removeFromDesktop();
}
