/*
 * Checks the effect panels: where they place their controls, which parameters those controls
 * drive, and what their scopes draw. Pure layout checks run on panels that are never shown, while
 * clicks and painting go through Shown, whose ok flag tells a test whether to go on. State travels
 * both ways: a click writes the parameter, and a change made in the processor reaches the panel
 * through a refresh or a change message, which the tests wait for by pumping the message loop.
 * Scopes read sample queues that are filled by processBlock or by the test itself. Transport sets
 * the play head shared through MySharedData, which the circle scope consults before it drifts.
 */
#include "EditorTestWorld.h"
#include "effects/CantrelProcessor.h"
#include "effects/TremoloProcessor.h"
#include "effects/VibratoProcessor.h"
#include "panels/CantrelUI.h"
#include "panels/ChorusUI.h"
#include "panels/FlangerUI.h"
#include "panels/TremoloUI.h"
#include "panels/VibratoUI.h"
#include "panels/WidenorUI.h"
#include "product/ProductTestTools.h"
#include "support/LfoEffectFixture.h"

using namespace editor_test;

namespace
{
using C = CantrelProcessor;
using R = juce::Rectangle<int>;

/** The first component of type T in the tree under root (root included), depth first. */
template <typename T>
T* findIn (juce::Component* root)
{
    // A null root gives null, so a missing editor shows up as a failed assertion in the test
    // instead of a crash here.
    if (root == nullptr)
        return nullptr;
    if (auto* hit = dynamic_cast<T*> (root))
        return hit;
    for (auto* child : root->getChildren())
        if (auto* hit = findIn<T> (child))
            return hit;
    return nullptr;
}

// A play head without a running clock: it reports the same position until info is changed, so
// musical time stands still between two calls of Transport::set.
class FixedHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** Puts the shared transport at a quarter-note position, playing or stopped, in 4/4 at 120 bpm. */
struct Transport
{
    void set (double ppq, bool playing)
    {
        host.info.setBpm (120.0);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
        host.info.setPpqPosition (ppq);
        // Bars are four quarters long, so the bar start is the position rounded down to a multiple
        // of four: 5.5 gives 4.0.
        host.info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        // At 120 bpm a quarter note lasts half a second, so position 5.5 is 2.75 seconds.
        host.info.setTimeInSeconds (ppq * 0.5);
        host.info.setIsPlaying (playing);
        shared->playHead.updateFromDAW (&host);
    }
    // The play head is shared and can outlive this object, so it goes back to position 0 and
    // playing; a later test would otherwise inherit a stopped transport. The members still exist
    // while this body runs.
    ~Transport() { set (0.0, true); }

    juce::SharedResourcePointer<MySharedData> shared;
    FixedHost host;
};

/** A panel shown in its own window on the test display, once an interface has painted. */
struct Shown
{
    Shown (juce::Component& c, R bounds)
        : component (c)
    {
        // The chain stops at the first failure: without a display no window is opened, and the
        // wait for painting is not started.
        ok = haveDisplay() && showOnDesktop (c, bounds) && waitForPaintedInterface();
    }
    // Takes the component off the desktop but does not delete it. The component is held by
    // reference, so it must be declared before its Shown and thus be destroyed after it.
    ~Shown() { component.removeFromDesktop(); }

    juce::Component& component;
    bool ok = false;
};

float value (InternalPlugin& p, int index) { return p.params[index]->getParamValue(); }

// JUCE keeps children in back-to-front order: index 0 lies behind its siblings and the last index
// lies in front. The tests use this to tell whether a scope covers the controls or sits behind
// them.
int childIndex (juce::Component& parent, juce::Component& child) { return parent.getIndexOfChildComponent (&child); }
} // namespace

//==============================================================================
TEST (CantrelPanel, AFullSizePanelPlacesPadCarrierSwitchesAndStageKnobs)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CantrelUI ui (&p);

    EXPECT_EQ (ui.getWidth(), 620);
    EXPECT_EQ (ui.getHeight(), 420);
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);
    // One knob exists for each parameter, so a parameter index is also the index of its knob. The
    // tests below rely on this.
    ASSERT_EQ (ui.knobs.size(), C::numParams);

    ui.setBounds (0, 0, 620, 420);
    // The mix and frequency sliders are strips 13 pixels thick along the pad's left and bottom
    // edges. This leaves the pad 420 - 13 = 407 pixels of height, and it ends at x 426, four
    // pixels before the right-hand column at 430.
    EXPECT_EQ (ui.knobs[C::mixIndex]->getBounds(), R (0, 0, 13, 407));
    EXPECT_EQ (ui.pad.getBounds(), R (13, 0, 413, 407));
    EXPECT_EQ (ui.knobs[C::freqIndex]->getBounds(), R (13, 407, 413, 13));
    EXPECT_EQ (ui.carrierGraph.getBounds(), R (430, 0, 190, 105));
    EXPECT_NEAR (ui.carrierGraph.getAlpha(), 0.66f, 0.005f);

    EXPECT_EQ (ui.knobs[C::warpIndex]->getBounds(), R (430, 105, 93, 20));
    EXPECT_EQ (ui.knobs[C::phaseIndex]->getBounds(), R (523, 105, 93, 20));
    EXPECT_EQ (ui.knobs[C::toneIndex]->getBounds(), R (430, 127, 93, 20));
    EXPECT_EQ (ui.knobs[C::toneDepthIndex]->getBounds(), R (523, 127, 93, 20));

    // The switches split the 190 pixel column in three: 190 / 3 is 63 after truncation, giving x
    // 430, 493 and 556. Each switch therefore heads its own column of stage knobs.
    EXPECT_EQ (ui.flangerButton.getBounds(), R (430, 155, 63, 20));
    EXPECT_EQ (ui.chorusButton.getBounds(), R (493, 155, 63, 20));
    EXPECT_EQ (ui.stereoButton.getBounds(), R (556, 155, 63, 20));

    // The switches end at 175, which leaves 245 pixels for three rows of 81.67 each. Truncated,
    // the rows start at 175, 256 and 338 and are 81 high.
    const int rowsY[] = {175, 256, 338};
    // The first index is the column (stage), the second the row. The -1 marks the empty third cell
    // of the stereo column, which the loop skips.
    const int grid[3][3] = {{C::flangerMixIndex, C::flangerFreqIndex, C::flangerFeedbackIndex},
                            {C::chorusMixIndex, C::chorusFreqIndex, C::chorusDepthIndex},
                            {C::stereoMixIndex, C::stereoWidthIndex, -1}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (grid[c][r] >= 0)
            {
                EXPECT_EQ (ui.knobs[grid[c][r]]->getBounds(), R (430 + c * 63, rowsY[r], 63, 81))
                    << "column " << c << " row " << r;
            }

    // These knobs exist because each parameter has one, but they get no bounds. The three stages
    // are switched by the buttons instead, and the stereo minimum and maximum are hidden as well.
    for (const auto unplaced : {C::enabledIndex, C::flangerEnableIndex, C::chorusEnableIndex, C::stereoEnableIndex,
                                C::stereoMinIndex, C::stereoMaxIndex})
        EXPECT_TRUE (ui.knobs[unplaced]->getBounds().isEmpty()) << unplaced;
    EXPECT_FALSE (ui.knobs[C::stereoMinIndex]->isVisible());
    EXPECT_FALSE (ui.knobs[C::stereoMaxIndex]->isVisible());

    EXPECT_EQ (ui.scope.getBounds(), R (0, 0, 620, 420));
    EXPECT_EQ (childIndex (ui, ui.scope), 0) << "the scope lies behind every control";
}

TEST (CantrelPanel, BelowTheFullSizeOnlyTheScopeShowsInFront)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CantrelUI ui (&p);

    // Both dimensions must reach the full size: one pixel missing in either width or height is
    // enough to bring the scope to the front. Since it fills the panel there, it covers the
    // controls without their being hidden one by one.
    for (const auto size : {R (0, 0, 619, 420), R (0, 0, 620, 419), R (0, 0, 300, 200)})
    {
        ui.setBounds (size);
        EXPECT_EQ (ui.scope.getBounds(), size.withZeroOrigin());
        EXPECT_EQ (childIndex (ui, ui.scope), ui.getNumChildComponents() - 1) << size.toString();
    }

    // Growing back to full size must send the scope behind the controls again, so the order is
    // decided on each resize.
    ui.setBounds (0, 0, 620, 420);
    EXPECT_EQ (childIndex (ui, ui.scope), 0);
}

TEST (CantrelPanel, StageKnobsCarryShortCaptionsAndDrawAsKnobs)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CantrelUI ui (&p);

    const std::pair<int, const char*> captions[] = {
        {C::flangerMixIndex, "Mix"}, {C::flangerFreqIndex, "Freq"},  {C::flangerFeedbackIndex, "Feedback"},
        {C::chorusMixIndex, "Mix"},  {C::chorusFreqIndex, "Freq"},   {C::chorusDepthIndex, "Depth"},
        {C::stereoMixIndex, "Mix"},  {C::stereoWidthIndex, "Width"}, {C::stereoMinIndex, "Min"},
        {C::stereoMaxIndex, "Max"}};
    for (const auto& [index, caption] : captions)
    {
        EXPECT_EQ (ui.knobs[index]->getName(), caption) << index;
        EXPECT_EQ (ui.knobs[index]->label.getText(), caption) << index;
    }
    // The short caption belongs to the knob alone; the parameter keeps its own longer display
    // name.
    EXPECT_EQ (p.params[C::flangerFreqIndex]->getDisplayName(), "Flanger F");

    for (int i = 0; i < C::numParams; ++i)
    {
        EXPECT_EQ (ui.knobs[i]->getMidiParam(), p.params[i]) << i;
        EXPECT_EQ (ui.knobs[i]->style, (int) juce::Slider::RotaryHorizontalVerticalDrag) << i;
        // The knob look depends on the order of the parameter indices: those from flangerMixIndex
        // on are drawn as knobs, those before it are not. A parameter inserted on the wrong side
        // of that index would change its look.
        EXPECT_EQ (ui.knobs[i]->drawAsKnob, i >= C::flangerMixIndex) << i;
    }
    EXPECT_EQ (ui.knobs[C::mixIndex]->getName(), p.params[C::mixIndex]->getDisplayName());
}

TEST (CantrelPanel, StageSwitchesHaveTheirColoursAndToggle)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CantrelUI ui (&p);

    const std::tuple<juce::TextButton*, const char*, juce::Colour, juce::Colour> rows[] = {
        {&ui.flangerButton, "Flanger", juce::Colours::darkred, juce::Colours::red},
        {&ui.chorusButton, "Chorus", juce::Colours::darkgreen, juce::Colours::green},
        {&ui.stereoButton, "Stereo", juce::Colours::darkblue, juce::Colours::blue}};
    for (const auto& [button, text, colour, textOn] : rows)
    {
        EXPECT_EQ (button->getButtonText(), text);
        // The face has the same colour in both states, so the on state shows in the caption's
        // colour.
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), colour) << text;
        EXPECT_EQ (button->findColour (juce::TextButton::buttonOnColourId), colour) << text;
        // The caption takes its hue from the last column but not its brightness, which is set to
        // 0.75. Hue and lightness are therefore compared separately, with a tolerance for rounding
        // to eight bits per channel.
        EXPECT_NEAR (button->findColour (juce::TextButton::textColourOnId).getLightness(), 0.75f, 0.01f) << text;
        EXPECT_NEAR (button->findColour (juce::TextButton::textColourOnId).getHue(), textOn.getHue(), 0.01f) << text;
        EXPECT_TRUE (button->getClickingTogglesState()) << text;
        EXPECT_TRUE (button->isConnectedOnLeft() && button->isConnectedOnRight()) << text;
    }
}

TEST (CantrelPanel, TheChorusSwitchSetsItsStageAndAStateLoadClearsIt)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    ASSERT_EQ (value (p, C::chorusEnableIndex), 0.0f);
    // Saved while the chorus is still off, so that loading it later has to switch the stage off
    // again.
    juce::MemoryBlock chorusOff;
    p.getStateInformation (chorusOff);

    CantrelUI ui (&p);
    Shown shown (ui, {40, 40, 620, 420});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    // Brings the panel in line with the processor before the click. With the stage off, its three
    // knobs must be greyed out.
    ui.refreshUI();
    EXPECT_FALSE (ui.chorusButton.getToggleState());
    for (const auto k : {C::chorusMixIndex, C::chorusFreqIndex, C::chorusDepthIndex})
        EXPECT_FALSE (ui.knobs[k]->isEnabled()) << k;

    realClick (ui.chorusButton, ui.chorusButton.getLocalBounds().getCentre());
    EXPECT_TRUE (ui.chorusButton.getToggleState());
    // The same switch is read in two ways: through the stage object and through the processor's
    // parameter list. Both must agree.
    EXPECT_EQ (p.chorus.enabledParam.getParamValue(), 1.0f);
    EXPECT_EQ (value (p, C::chorusEnableIndex), 1.0f);
    for (const auto k : {C::chorusMixIndex, C::chorusFreqIndex, C::chorusDepthIndex})
        EXPECT_TRUE (ui.knobs[k]->isEnabled()) << k;
    EXPECT_EQ (p.flanger.enabledParam.getParamValue(), 0.0f);
    EXPECT_EQ (p.widenor.enabledParam.getParamValue(), 0.0f);

    // The parameter changes within this call, while the button follows through the message loop;
    // that is why the parameter is checked at once and the button is waited for.
    p.setStateInformation (chorusOff.getData(), (int) chorusOff.getSize());
    EXPECT_EQ (p.chorus.enabledParam.getParamValue(), 0.0f);
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return !ui.chorusButton.getToggleState(); }, 3000));
    for (const auto k : {C::chorusMixIndex, C::chorusFreqIndex, C::chorusDepthIndex})
        EXPECT_FALSE (ui.knobs[k]->isEnabled()) << k;
    EXPECT_EQ (p.chorus.enabledParam.getParamValue(), 0.0f) << "a refresh sends no click";
}

TEST (CantrelPanel, SwitchingStereoOffDisablesItsPlacedKnobsAndTheHiddenOnesFollowOnRefresh)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    // Set before the panel is built, so the test starts with a stage that is on and has enabled
    // knobs.
    p.widenor.enabledParam.setParamValue (1.0f);
    CantrelUI ui (&p);
    Shown shown (ui, {40, 40, 620, 420});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    ui.refreshUI();
    EXPECT_TRUE (ui.stereoButton.getToggleState());
    // The loop needs the four stereo indices to be consecutive, from mix to maximum.
    for (int k = C::stereoMixIndex; k <= C::stereoMaxIndex; ++k)
        EXPECT_TRUE (ui.knobs[k]->isEnabled()) << k;

    realClick (ui.stereoButton, ui.stereoButton.getLocalBounds().getCentre());
    EXPECT_EQ (p.widenor.enabledParam.getParamValue(), 0.0f);
    // The click handles the two visible knobs directly. The hidden minimum and maximum keep their
    // old state until the next refresh, which is called by hand below.
    EXPECT_FALSE (ui.knobs[C::stereoMixIndex]->isEnabled());
    EXPECT_FALSE (ui.knobs[C::stereoWidthIndex]->isEnabled());
    EXPECT_TRUE (ui.knobs[C::stereoMinIndex]->isEnabled());
    EXPECT_TRUE (ui.knobs[C::stereoMaxIndex]->isEnabled());

    ui.refreshUI();
    EXPECT_FALSE (ui.knobs[C::stereoMinIndex]->isEnabled());
    EXPECT_FALSE (ui.knobs[C::stereoMaxIndex]->isEnabled());

    // The knobs repaint many times a second; they stay greyed out.
    cantrel::test::pumpFor (200);
    for (int k = C::stereoMixIndex; k <= C::stereoMaxIndex; ++k)
        EXPECT_FALSE (ui.knobs[k]->isEnabled()) << k;

    // The flanger's switch works the same way on its own stage only.
    realClick (ui.flangerButton, ui.flangerButton.getLocalBounds().getCentre());
    EXPECT_EQ (p.flanger.enabledParam.getParamValue(), 1.0f);
    EXPECT_TRUE (ui.knobs[C::flangerFeedbackIndex]->isEnabled());
    EXPECT_EQ (p.chorus.enabledParam.getParamValue(), 0.0f);
}

TEST (CantrelPanel, RefreshWaitsForAPaintedWindow)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CantrelUI ui (&p);
    // The panel has a size but no window here, so refreshUI must leave the switch as it is
    // although the parameter has already changed.
    ui.setBounds (0, 0, 620, 420);

    p.chorus.enabledParam.setParamValue (1.0f);
    ui.refreshUI();
    EXPECT_FALSE (ui.chorusButton.getToggleState()) << "off screen the panel keeps what it showed";

    Shown shown (ui, {40, 40, 620, 420});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";
    // Change messages are delivered through the message loop, so the refresh comes while pumping.
    // This time the window has been painted, and the switch catches up with the parameter set
    // earlier.
    p.sendChangeMessage();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return ui.chorusButton.getToggleState(); }, 3000));
}

TEST (CantrelPanel, TheWaveChooserAndTheCarriersWaveFollowEachOther)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CantrelUI ui (&p);
    Shown shown (ui, {40, 40, 620, 420});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    ASSERT_EQ (p.carrier.waveGenerator->waveType.load(), (int) WaveType::sine);
    EXPECT_EQ (ui.carrierGraph.getChooserWaveType(), (int) WaveType::sine);

    // A pick in the chooser changes the carrier.
    ui.carrierGraph.waveCombo.currentIndex = 2;
    ui.carrierGraph.waveCombo.sendChangeMessage();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return p.carrier.waveGenerator->waveType.load() == 2; }, 3000));

    // A preset that changes the carrier moves the chooser on the next change message.
    p.carrier.waveGenerator->waveType = 3;
    p.carrier.sendChangeMessage();
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return ui.carrierGraph.getChooserWaveType() == 3; }, 3000));
}

TEST (CantrelPanel, ThePadSetsCarrierFrequencyAcrossAndMixUp)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CantrelUI ui (&p);
    Shown shown (ui, {40, 40, 620, 420});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    // The pad and the carrier graph are linked to the same two parameters, with frequency across
    // and mix upwards.
    EXPECT_EQ (ui.pad.xParam.get(), p.params[C::freqIndex]);
    EXPECT_EQ (ui.pad.yParam.get(), p.params[C::mixIndex]);
    EXPECT_EQ (ui.carrierGraph.xParam.get(), p.params[C::freqIndex]);
    EXPECT_EQ (ui.carrierGraph.yParam.get(), p.params[C::mixIndex]);

    // A press at a quarter across and a quarter up.
    const auto at = juce::Point<int> (ui.pad.getWidth() / 4, ui.pad.getHeight() * 3 / 4);
    realClick (ui.pad, at);
    EXPECT_NEAR (p.params[C::freqIndex]->getValue(), 0.25f, 0.01f);
    EXPECT_NEAR (p.params[C::mixIndex]->getValue(), 0.25f, 0.01f);
}

TEST (CantrelPanel, AShownPanelPaintsThePadAndScopeOverTheTrace)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    CantrelUI ui (&p);
    Shown shown (ui, {40, 40, 620, 420});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    // Feed the output scope with a steady tone and let a few frames draw.
    auto block = cantrel::test::makeSine (2, 512, 48000.0, 440.0, 0.8f);
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
    {
        p.processBlock (block, midi);
        // Pumping between blocks lets the panel repaint while audio is arriving. Without it the
        // queue would fill, but no frame would be drawn.
        cantrel::test::pumpFor (10);
    }
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return ui.scope.getTracesDrawn() > 0; }, 3000))
        << "the scope drew a trace";

    const auto file = cantrel::test::saveScreenshot (ui, "cantrel-panel");
    EXPECT_TRUE (file.existsAsFile());

    // Each switch's face, drawn alone, takes its stage's hue (the panel behind is the ever-changing scope).
    const std::pair<juce::TextButton*, int> faces[] = {
        {&ui.flangerButton, 0}, {&ui.chorusButton, 1}, {&ui.stereoButton, 2}};
    for (const auto& [button, strongest] : faces)
    {
        const auto image = button->createComponentSnapshot (button->getLocalBounds());
        const auto face = image.getPixelAt (button->getWidth() / 2, 4);
        const int channels[] = {face.getRed(), face.getGreen(), face.getBlue()};
        EXPECT_GT (face.getAlpha(), 0) << button->getButtonText();
        for (int c = 0; c < 3; ++c)
            if (c != strongest)
            {
                EXPECT_GT (channels[strongest], channels[c]) << button->getButtonText();
            }
    }
    p.releaseResources();
}

//==============================================================================
TEST (CircleScope, ImagesFollowTheSizeUpToTheirCapsAndIgnoreTinySizes)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CircleScope scope (&p);

    // No image exists until the scope gets its first usable size.
    EXPECT_FALSE (scope.imageA.isValid());
    // The order of the cases matters. Each side is capped on its own, so 2000 x 1000 becomes 1280
    // x 720 and does not keep its proportions. The size 41 x 11 is still accepted, but a width of
    // 40 or a height of 10 is ignored, so the last two cases find the images left by the case
    // before them.
    const struct
    {
        int w, h, imageW, imageH;
    } cases[] = {{620, 420, 620, 420}, {2000, 1000, 1280, 720}, {41, 11, 41, 11}, {40, 300, 41, 11}, {300, 10, 41, 11}};
    for (const auto& c : cases)
    {
        scope.setSize (c.w, c.h);
        EXPECT_EQ (scope.imageA.getBounds(), R (0, 0, c.imageW, c.imageH)) << c.w << " x " << c.h;
        EXPECT_EQ (scope.imageB.getBounds(), R (0, 0, c.imageW, c.imageH)) << c.w << " x " << c.h;
    }
    // An opaque component promises JUCE to fill its whole area, because nothing behind it is
    // painted first. Its paint method has to keep that promise.
    EXPECT_TRUE (scope.isOpaque());
}

TEST (CircleScope, AFrameWithFewerThanFourValuesDrawsNoTraceButConsumesThem)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CircleScope scope (&p);
    scope.setSize (200, 100);
    // This is the queue the scope reads, so values written here take the place of processed audio.
    auto queue = p.outNode.getLockFreeQueue (0);
    const float three[] = {0.9f, 0.9f, 0.9f};
    queue->writeTo (three, 3);

    // Painting into an image needs no window, so this test also runs without a display. The inner
    // block ends the graphics context before the results are read.
    juce::Image canvas (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (canvas);
        scope.paint (g);
    }
    // The three values are gone although nothing was drawn, so they do not carry over into the
    // next frame. The angle stays at zero because no trace step was taken.
    EXPECT_EQ (queue->fifo->getNumReady(), 0);
    EXPECT_EQ (scope.angle, 0.0f);
    EXPECT_EQ (scope.lastSampleCount, 3);

    // Nothing was ever drawn into the images: they stay clear.
    for (const auto* image : {&scope.imageA, &scope.imageB})
        for (int y = 0; y < image->getHeight(); y += 3)
            for (int x = 0; x < image->getWidth(); x += 3)
                ASSERT_EQ (image->getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST (CircleScope, ATraceOfSteadyValuesDrawsACircleOfAFifthOfTheHeightAroundTheCentre)
{
    widgets_test::StyleScope style;
    CantrelProcessor p;
    CircleScope scope (&p);
    scope.setSize (300, 200);
    auto queue = p.outNode.getLockFreeQueue (0);

    // 126 values of 1 (the angle steps by 0.05, so that is a full turn) end at radius H / 5 = 40.
    std::vector<float> ones (126, 1.0f);
    queue->writeTo (ones.data(), (int) ones.size());
    // Asked for before painting, because the scope works with two images and the next target may
    // be a different one afterwards. The copied juce::Image shares its pixels with the original,
    // so it shows what paint draws.
    const auto target = scope.nextTarget();
    // The trace joins on where the last frame ended; start it on the circle, where the first value lands.
    scope.lastPoint = {140.0f, 100.0f};

    juce::Image canvas (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (canvas);
    scope.paint (g);

    EXPECT_EQ (scope.lastSampleCount, 126);
    // 126 steps of 0.05 make 6.3, just past a full turn of about 6.283, so the circle closes.
    EXPECT_NEAR (scope.angle, 126 * 0.05f, 1.0e-3f);
    EXPECT_NEAR (scope.lastPoint.getDistanceFrom ({100.0f, 100.0f}), 40.0f, 0.5f);

    // The image drawn into holds the trace: lit pixels at radius 40 around (H/2, H/2), none far from it.
    int onCircle = 0, elsewhere = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
        {
            // Faint pixels, such as the soft edges of the line, are left out of both counts.
            if (target.getPixelAt (x, y).getAlpha() < 40)
                continue;
            const auto r = juce::Point<float> ((float) x, (float) y).getDistanceFrom ({100.0f, 100.0f});
            (std::abs (r - 40.0f) < 4.0f ? onCircle : elsewhere)++;
        }
    EXPECT_GT (onCircle, 150);
    EXPECT_LT (elsewhere, onCircle / 20);
}

TEST (CircleScope, WhilePlayingTheCharacterDriftsOnlyInTheFirstBeatOfABar)
{
    widgets_test::StyleScope style;
    // Declared first and therefore destroyed last, so the play head is reset after the scope and
    // the processor have gone.
    Transport transport;
    CantrelProcessor p;
    CircleScope scope (&p);
    // A fixed seed makes the random drift repeat from run to run.
    scope.random.setSeed (7);

    auto character = [&] {
        return std::array<float, 5>{scope.fade, scope.hueDrift, scope.saturation, scope.zoom, scope.rotation};
    };

    transport.set (5.5, true); // bar 2, beat 2
    ASSERT_EQ (transport.shared->playHead.getCurrentBeat(), 2);
    const auto before = character();
    // Position 5.5 is 1.5 quarters after the bar start at 4, so it falls in the second beat.
    // driftCharacter reports whether it changed anything; here it must refuse each time and leave
    // the five values as they were.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (scope.driftCharacter());
    EXPECT_EQ (character(), before);

    transport.set (4.5, true); // bar 2, beat 1
    ASSERT_EQ (transport.shared->playHead.getCurrentBeat(), 1);
    EXPECT_TRUE (scope.driftCharacter());
    EXPECT_NE (character(), before);

    transport.set (6.5, false); // stopped, beat 3: drifts every frame
    // Five hundred steps give the values time to wander to their limits, which the range checks
    // below include.
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE (scope.driftCharacter());

    // However long it drifts, every value stays inside its range.
    EXPECT_GE (scope.fade, 0.6f);
    EXPECT_LE (scope.fade, 0.9f);
    EXPECT_GE (scope.hueDrift, -0.025f);
    EXPECT_LE (scope.hueDrift, 0.025f);
    EXPECT_GE (scope.saturation, 0.0f);
    EXPECT_LE (scope.saturation, 1.0f);
    EXPECT_GE (scope.zoom, -0.02f);
    EXPECT_LE (scope.zoom, 0.1f);
    EXPECT_GE (scope.rotation, -0.04f);
    EXPECT_LE (scope.rotation, 0.04f);
}

//==============================================================================
TEST (FlangerPanel, GraphsAndKnobsSitWhereTheirFormulaPutsThem)
{
    widgets_test::StyleScope style;
    FlangerProcessor p;
    FlangerUI ui (&p);
    using F = FlangerProcessor;

    EXPECT_EQ (ui.getWidth(), 500);
    EXPECT_EQ (ui.getHeight(), 200);
    ASSERT_EQ (ui.knobs.size(), F::numParams);
    EXPECT_FALSE (ui.getWantsKeyboardFocus());
    EXPECT_TRUE (ui.getTooltip().startsWith ("Flanger\nA flanger creates"));

    // Expected bounds for one panel size. The four knobs of the lower row are squares of side k
    // placed edge to edge, so k is both their size and their step.
    struct Case
    {
        int w, h;
        R view, freq, depth;
        int rowY, k;
        R scope, spread, feedback;
    };
    // Both sizes follow one formula. The graph is w / 2 - 20 wide and 0.55 h high: 230 x 110 for
    // 500 x 200, and 280 x 165 for 600 x 300. The row starts 15 + 4 pixels below the graph, at 129
    // and 184, and k is a quarter of the graph's width, 57 and 70. The scope has the graph's
    // width, sits at the right edge and leaves 15 pixels below it.
    const Case cases[] = {{500, 200, R (15, 0, 230, 110), R (15, 110, 230, 15), R (0, 0, 15, 110), 129, 57,
                           R (270, 0, 230, 185), R (255, 0, 15, 185), R (270, 185, 230, 15)},
                          {600, 300, R (15, 0, 280, 165), R (15, 165, 280, 15), R (0, 0, 15, 165), 184, 70,
                           R (320, 0, 280, 285), R (305, 0, 15, 285), R (320, 285, 280, 15)}};
    for (const auto& c : cases)
    {
        ui.setSize (c.w, c.h);
        EXPECT_EQ (ui.waveView.getBounds(), c.view) << c.w;
        EXPECT_EQ (ui.knobs[F::freqIndex]->getBounds(), c.freq) << c.w;
        EXPECT_EQ (ui.knobs[F::depthIndex]->getBounds(), c.depth) << c.w;
        const int row[] = {F::mixIndex, F::warpIndex, F::tearIndex, F::toneIndex};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (ui.knobs[row[i]]->getBounds(), R (15 + i * c.k, c.rowY, c.k, c.k)) << c.w << " knob " << i;
        EXPECT_EQ (ui.goniometer.getBounds(), c.scope) << c.w;
        EXPECT_EQ (ui.knobs[F::spreadIndex]->getBounds(), c.spread) << c.w;
        EXPECT_EQ (ui.knobs[F::feedbackIndex]->getBounds(), c.feedback) << c.w;
    }
}

TEST (FlangerPanel, DraggingInTheGraphsSetsTheirLinkedParameters)
{
    widgets_test::StyleScope style;
    FlangerProcessor p;
    using F = FlangerProcessor;
    // The panel is reached through the processor's own editor, because that editor decides its
    // size. The editor owns the panel, so ui is valid only as long as editor is.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* ui = findIn<FlangerUI> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds().getWidth(), 600) << "the flanger's editor sizes its panel 600 x 300";
    EXPECT_EQ (ui->getBounds().getHeight(), 300);

    Shown shown (*editor, {40, 40, editor->getWidth(), editor->getHeight()});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";

    realClick (ui->waveView, {ui->waveView.getWidth() * 3 / 4, ui->waveView.getHeight() / 2});
    EXPECT_NEAR (p.params[F::freqIndex]->getValue(), 0.75f, 0.01f);
    EXPECT_NEAR (p.params[F::depthIndex]->getValue(), 0.5f, 0.01f);

    // The scope is 280 by 285 here. The click at (56, 28) is a fifth across, which gives a
    // feedback of 0.2, and a tenth down, which gives a spread of about 0.9 because values grow
    // upwards.
    realClick (ui->goniometer, {ui->goniometer.getWidth() / 5, ui->goniometer.getHeight() / 10});
    EXPECT_NEAR (p.params[F::feedbackIndex]->getValue(), 0.2f, 0.01f);
    EXPECT_NEAR (p.params[F::spreadIndex]->getValue(), 0.9f, 0.01f);

    // Audio through the flanger (left and right on different curves) draws the scope's trace, and once the
    // values the clicks brought up have had their time the row's captions name their knobs again.
    auto scopeImage = [&]
    { return editor->createComponentSnapshot (editor->getLocalArea (ui, ui->goniometer.getBounds())); };
    // Counts the pixels whose red, green and blue differences add up to more than 40, so slight
    // shade changes do not count. Only the area common to both images is compared.
    auto changedPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        int changed = 0;
        for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
            {
                const auto u = a.getPixelAt (x, y), v = b.getPixelAt (x, y);
                changed += std::abs (u.getRed() - v.getRed()) + std::abs (u.getGreen() - v.getGreen())
                                       + std::abs (u.getBlue() - v.getBlue())
                                   > 40
                               ? 1
                               : 0;
            }
        return changed;
    };
    const int row[] = {F::mixIndex, F::warpIndex, F::tearIndex, F::toneIndex};
    auto captionsNameTheirKnobs = [&]
    {
        for (const auto index : row)
            if (ui->knobs[index]->label.getText() != p.params[index]->getDisplayName())
                return false;
        return true;
    };

    cantrel::test::pumpFor (100);
    // The reference picture is taken before audio starts, so later differences come from the
    // trace.
    const auto silentScope = scopeImage();

    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Kept outside the loop so that the sines run on from block to block without a jump.
    double phase = 0.0;
    int traced = 0;
    const auto start = juce::Time::getMillisecondCounter();
    auto lastLook = start;
    // Under a loaded machine (a sanitizer build most of all) a frame can take longer to paint than the audio
    // it shows lasts: audio keeps coming until both show, looked at by the clock rather than by the number of
    // blocks, for at most 20 s, and always once more at the end.
    for (;;)
    {
        // The left channel is a 220 Hz sine. The right one runs at 1.5 times that phase, 330 Hz,
        // with an offset, so the two draw an open figure instead of a straight line.
        for (int i = 0; i < block.getNumSamples(); ++i, phase += juce::MathConstants<double>::twoPi * 220.0 / 48000.0)
        {
            block.setSample (0, i, (float) (0.8 * std::sin (phase)));
            block.setSample (1, i, (float) (0.6 * std::sin (1.5 * phase + 0.5)));
        }
        p.processBlock (block, midi);
        cantrel::test::pumpFor (10);

        const auto now = juce::Time::getMillisecondCounter();
        // Both values are unsigned, so the difference stays correct even when the millisecond
        // counter wraps round.
        const bool late = now - start > 20000;
        // The first look comes after 1.2 s and later ones at least 200 ms apart, so taking
        // snapshots does not crowd out painting. Once the time is up, one last look is taken
        // regardless, and the checks after the loop judge its result.
        if (late || (now - start > 1200 && now - lastLook >= 200))
        {
            lastLook = now;
            traced = changedPixels (silentScope, scopeImage());
            if (late || (traced > 300 && captionsNameTheirKnobs()))
                break;
        }
    }

    EXPECT_GT (traced, 300) << "the scope draws the audio's trace";
    for (const auto index : row)
    {
        const auto& label = ui->knobs[index]->label;
        EXPECT_TRUE (label.isVisible()) << index;
        EXPECT_EQ (label.getText(), p.params[index]->getDisplayName()) << index;
    }

    EXPECT_TRUE (cantrel::test::saveScreenshot (*editor, "flanger-panel").existsAsFile());
}

TEST (WidenorPanel, TheScopeFillsThePanelAndTheKnobsShareOneRowUnderIt)
{
    widgets_test::StyleScope style;
    WidenorProcessor p;
    WidenorUI ui (&p);

    EXPECT_EQ (ui.getWidth(), 400);
    EXPECT_EQ (ui.getHeight(), 300);
    ui.setBounds (0, 0, 400, 300);
    // The scope keeps a margin of four pixels on each side: 400 - 8 = 392 and 300 - 8 = 292.
    EXPECT_EQ (ui.goniometer.getBounds(), R (4, 4, 392, 292));
    EXPECT_EQ (childIndex (ui, ui.goniometer), 0);
    ASSERT_EQ (ui.knobs.size(), 4);
    // The row lies ten pixels inside the scope: it starts at 4 + 10 = 14 and ends at 299 + 87 =
    // 386, ten before the scope's right edge at 396. The step of 95 is a width of 87 plus a gap of
    // eight.
    const int xs[] = {14, 109, 204, 299};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (ui.knobs[i]->getBounds(), R (xs[i], 164, 87, 122)) << i;
        EXPECT_EQ (ui.knobs[i]->getName(), p.params[i]->getDisplayName()) << i;
    }
    // The scope must hold the processor's own queues, compared here by pointer; with different
    // ones it would not see the audio.
    EXPECT_EQ (ui.goniometer.leftQueue.get(), p.leftScopeQueue.get());
    EXPECT_EQ (ui.goniometer.rightQueue.get(), p.rightScopeQueue.get());

    // A panel lower than the scope's share gives the knobs no height rather than a negative one.
    ui.setBounds (0, 0, 400, 120);
    for (auto* knob : ui.knobs)
        EXPECT_GE (knob->getHeight(), 0);

    ui.setBounds (0, 0, 400, 300);
    Shown shown (ui, {40, 40, 400, 300});
    if (!shown.ok)
        GTEST_SKIP() << "needs a display";
    cantrel::test::pumpFor (200);
    EXPECT_TRUE (cantrel::test::saveScreenshot (ui, "widenor-panel").existsAsFile());
}

TEST (ChorusPanel, FourKnobsUnderTheGraphAndTheStereoKnobUnplaced)
{
    widgets_test::StyleScope style;
    ChorusProcessor p;
    using Ch = ChorusProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* ui = findIn<ChorusUI> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 450) << "the chorus keeps its own size";
    EXPECT_EQ (ui->getHeight(), 200);

    ui->setSize (450, 200);
    // The graph takes the upper half. The knobs fill the lower half with four pixels free above
    // and below, so they are 100 - 8 = 92 high, and 450 / 4 truncates to a width of 112.
    EXPECT_EQ (ui->graph->getBounds(), R (0, 0, 450, 100));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ui->knobs[i]->getBounds(), R (i * 112, 104, 112, 92)) << i;
    EXPECT_TRUE (ui->knobs[Ch::stereoIndex]->getBounds().isEmpty());
    EXPECT_FALSE (ui->knobs[Ch::stereoIndex]->isVisible());
    // The graph edits the LFO's own frequency and amplitude parameters and reads the queue the LFO
    // writes.
    EXPECT_EQ (ui->graph->xParam.get(), &p.lfo.getWaveParam (freqParam));
    EXPECT_EQ (ui->graph->yParam.get(), &p.lfo.getWaveParam (ampParam));
    EXPECT_EQ (ui->graph->displayQueue.get(), p.lfo.displayQueue.get());

    // The layout checks are already done, so a missing display leaves out the screenshot without
    // marking the test as skipped.
    Shown shown (*editor, {40, 40, editor->getWidth(), editor->getHeight()});
    if (shown.ok)
    {
        cantrel::test::pumpFor (200);
        EXPECT_TRUE (cantrel::test::saveScreenshot (*editor, "chorus-panel").existsAsFile());
    }
}

TEST (ChorusPanel, TheDelayMarkerSitsAtTheCentreForNoDelayAndMovesLeftAsTheDelayGrows)
{
    widgets_test::StyleScope style;
    using Ch = ChorusProcessor;
    ChorusProcessor p;
    ChorusUI ui (&p);
    EXPECT_FALSE (ui.delayMarkerX (450).has_value()) << "no marker before the line exists";

    // A depth of zero gives no delay, which must put the marker in the middle of the given width:
    // 450 / 2 = 225.
    auto chorus = cantrel::test::makeLfoEffect<ChorusProcessor> ({{Ch::depthIndex, 0.0f}});
    ChorusUI shownUi (chorus.get());
    auto block = cantrel::test::makeNoise (2, 512, 3);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
        chorus->processBlock (block, midi);
    ASSERT_TRUE (shownUi.delayMarkerX (450).has_value());
    EXPECT_EQ (*shownUi.delayMarkerX (450), 225);

    chorus->params[Ch::depthIndex]->setParamValue (100.0f);
    // Forty blocks, about 20,000 samples, give the new depth time to take effect before the marker
    // is read. Its exact position is left open; it only has to lie left of the centre.
    for (int i = 0; i < 40; ++i)
        chorus->processBlock (block, midi);
    ASSERT_TRUE (shownUi.delayMarkerX (450).has_value());
    EXPECT_LT (*shownUi.delayMarkerX (450), 225);
}

TEST (TremoloAndVibratoPanels, TheirEditorsSizeThePanelAndPlaceGraphAndKnobs)
{
    widgets_test::StyleScope style;
    {
        TremoloProcessor p;
        using T = TremoloProcessor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        auto* ui = findIn<TremoloUI> (editor.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getWidth(), 600);
        EXPECT_EQ (ui->getHeight(), 300);
        ui->setSize (600, 300);
        // The graph is framed by its controls: skew and mix share the 20 pixel strip on top, depth
        // runs down the left side, and frequency lies below. Vertically this adds up to 25 + 255 +
        // 20 = 300.
        EXPECT_EQ (ui->knobs[T::skewIndex]->getBounds(), R (20, 0, 275, 20));
        EXPECT_EQ (ui->knobs[T::mixIndex]->getBounds(), R (325, 0, 275, 20));
        EXPECT_EQ (ui->knobs[T::depthIndex]->getBounds(), R (0, 25, 20, 255));
        EXPECT_EQ (ui->graph->getBounds(), R (20, 25, 575, 255));
        EXPECT_EQ (ui->knobs[T::freqIndex]->getBounds(), R (20, 280, 575, 20));
        EXPECT_TRUE (ui->getTooltip().startsWith ("Tremolo\nA Tremolo creates a subtle audio doubling effect.  We"));
        EXPECT_FALSE (ui->getWantsKeyboardFocus());
        auto* layout = findIn<AP_Layout> (editor.get());
        ASSERT_NE (layout, nullptr);
        EXPECT_TRUE (layout->automationButton.isVisible()) << "the tremolo keeps its automation tools";

        Shown shown (*editor, {40, 40, editor->getWidth(), editor->getHeight()});
        if (shown.ok)
        {
            cantrel::test::pumpFor (200);
            EXPECT_TRUE (cantrel::test::saveScreenshot (*editor, "tremolo-panel").existsAsFile());
        }
    }
    {
        VibratoProcessor p;
        using V = VibratoProcessor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        auto* ui = findIn<VibratoUI> (editor.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getWidth(), 600);
        EXPECT_EQ (ui->getHeight(), 300);
        ui->setSize (600, 300);
        EXPECT_EQ (ui->graph->getBounds(), R (0, 0, 600, 150));
        // The order on screen from left to right, which is why the bounds are looked up through
        // this array. Five knobs share 600 pixels, 120 each, and keep four pixels free above and
        // below: 150 - 8 = 142.
        const int order[] = {V::mixIndex, V::freqIndex, V::delayIndex, V::depthIndex, V::skewIndex};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (ui->knobs[order[i]]->getBounds(), R (i * 120, 154, 120, 142)) << i;
        EXPECT_EQ (ui->graph->xParam.get(), p.params[V::freqIndex]);
        EXPECT_EQ (ui->graph->yParam.get(), p.params[V::depthIndex]);
        EXPECT_FALSE (ui->getWantsKeyboardFocus());
        auto* layout = findIn<AP_Layout> (editor.get());
        ASSERT_NE (layout, nullptr);
        EXPECT_FALSE (layout->automationButton.isVisible()) << "the vibrato's editor has no automation tools";

        Shown shown (*editor, {40, 40, editor->getWidth(), editor->getHeight()});
        if (shown.ok)
        {
            cantrel::test::pumpFor (200);
            EXPECT_TRUE (cantrel::test::saveScreenshot (*editor, "vibrato-panel").existsAsFile());
        }
    }
}
