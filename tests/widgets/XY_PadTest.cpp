/*
 * Drives the XY pad with synthetic mouse events and checks how a press becomes two parameter
 * values, how gestures reach the host, how the sliders fade and what gets painted. Each test runs
 * on a fresh fixture holding a style sheet, a host stub with two parameters and the pad. The pad
 * starts on private parameters, so tests that expect the host's values to move call linkXY first.
 * Fades and most effect changes arrive through the message loop, so those tests pump it before
 * checking.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "support/TestHelpers.h"
#include "ui/XY_Pad.h"

using namespace widgets_test;

namespace
{
/** An effect with a name and two parameters, as a referencer would point the pad at. */
class PadTestEffect : public InternalPlugin
{
public:
    explicit PadTestEffect (juce::String effectName)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        , name (std::move (effectName))
    {
        loadDefaultPresetOnPrepare = false;
        // The order counts: the referencer test expects params[0] on the X axis and params[1] on
        // the Y axis.
        params.add (new MidiParam ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f)));
        params.add (new MidiParam ("Resonance", juce::NormalisableRange<float> (0.0f, 1.0f)));
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

    juce::String name;
};

struct Pad : ::testing::Test
{
    Pad()
    {
        // addParameter hands ownership to the host, so x and y are borrowed pointers that last as
        // long as the host member does.
        x = &host.add (new MidiParam ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f)));
        y = &host.add (new MidiParam ("Resonance", juce::NormalisableRange<float> (0.0f, 1.0f)));
        // Beside the 20-pixel slider strip this leaves 200 pixels of X travel, so one pixel is
        // worth 0.005 in X and 0.01 in Y.
        pad.setSize (220, 100);
    }

    // Members are destroyed in reverse order: the pad goes first, while the host parameters it may
    // be linked to and the default style sheet still exist. Keep the pad last.
    StyleScope style;
    HostStub host;
    MidiParam* x = nullptr;
    MidiParam* y = nullptr;
    XY pad;
};
} // namespace

TEST_F (Pad, StartsOnItsOwnParametersWithTheSlidersAlongTheEdges)
{
    ASSERT_NE (pad.getXParam(), nullptr);
    EXPECT_EQ (pad.getXParam()->getName (20), "X");
    EXPECT_EQ (pad.getYParam()->getName (20), "Y");
    EXPECT_EQ (pad.getXSlider().getMidiParam(), pad.getXParam());
    EXPECT_EQ (pad.getYSlider().getMidiParam(), pad.getYParam());
    // The two sliders touch without overlapping: this one covers x from 5 to 15, and the X slider
    // starts at 15 and ends at 215, 5 pixels short of the right edge.
    EXPECT_EQ (pad.getYSlider().getBounds(), juce::Rectangle<int> (5, 5, 10, 85));
    EXPECT_EQ (pad.getXSlider().getBounds(), juce::Rectangle<int> (15, 85, 200, 10));
    EXPECT_TRUE (pad.getXSlider().isVisible());

    bool self = false, children = true;
    // Children get no clicks, so a press over a slider lands on the pad itself. The case at (5,
    // 50) below relies on that.
    pad.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

TEST_F (Pad, ClicksMapAcrossThePadRightOfTheSliderStrip)
{
    pad.linkXY (x, y);

    struct Case
    {
        juce::Point<float> at;
        float x, y;
    };
    // 220 x 100 pad: x runs over 20..220, y from the bottom (0) to the top (1).
    const Case cases[] = {
        {{20.0f, 100.0f}, 0.0f, 0.0f},  {{5.0f, 50.0f}, 0.0f, 0.5f},   {{220.0f, 0.0f}, 1.0f, 1.0f},
        {{120.0f, 25.0f}, 0.5f, 0.75f}, {{70.0f, 90.0f}, 0.25f, 0.1f}, {{400.0f, -30.0f}, 1.0f, 1.0f},
    };
    // At (70, 90) X is (70 - 20) / 200 = 0.25 and Y is 1 - 90 / 100 = 0.1. Positions beyond the
    // range are clamped: x = 5 gives 0, and (400, -30) gives 1 on both axes.
    for (const auto& c : cases)
    {
        click (pad, c.at);
        EXPECT_FLOAT_EQ (x->getValue(), c.x) << c.at.toString();
        EXPECT_FLOAT_EQ (y->getValue(), c.y) << c.at.toString();

        // The spot is drawn where the pointer pressed (inside the pad).
        const auto spot = pad.valuesToPixel (c.x, c.y);
        // A clamped press no longer tells where the pointer was, so the way back from values to
        // pixels is compared only for points in range.
        if (c.at.x >= 20.0f && c.at.x <= 220.0f && c.at.y >= 0.0f && c.at.y <= 100.0f)
        {
            EXPECT_FLOAT_EQ (spot.x, c.at.x);
            EXPECT_FLOAT_EQ (spot.y, c.at.y);
        }
    }
}

TEST_F (Pad, EachPressAndDragIsOneGestureOnBothParameters)
{
    pad.linkXY (x, y);
    pad.mouseDown (mouseEvent (pad, {120.0f, 50.0f}, {120.0f, 50.0f}));
    EXPECT_TRUE (x->isGesturing());
    EXPECT_TRUE (y->isGesturing());
    // The log keeps no parameter index, so it is the isGesturing checks above that show the two
    // begins belong to different parameters.
    EXPECT_EQ (host.events, (std::vector<char>{'b', 'b'}));

    // The drag ends at (170 - 20) / 200 = 0.75 and 1 - 20 / 100 = 0.8. It must stay within the
    // gesture opened by the press, so the log does not grow.
    pad.mouseDrag (mouseEvent (pad, {170.0f, 20.0f}, {120.0f, 50.0f}, withButton (0), true));
    EXPECT_FLOAT_EQ (x->getValue(), 0.75f);
    EXPECT_FLOAT_EQ (y->getValue(), 0.8f);
    EXPECT_EQ (host.events, (std::vector<char>{'b', 'b'}));

    // The modifiers are empty because the button is already up when a release is delivered.
    pad.mouseUp (mouseEvent (pad, {170.0f, 20.0f}, {120.0f, 50.0f}, {}, true));
    EXPECT_FALSE (x->isGesturing());
    EXPECT_FALSE (y->isGesturing());
    EXPECT_EQ (host.events, (std::vector<char>{'b', 'b', 'e', 'e'}));
}

TEST_F (Pad, EventsFromOtherComponentsOnlyFadeTheSliders)
{
    pad.linkXY (x, y);
    x->setParamValue (0.3f);
    juce::Component other;
    other.setSize (50, 50);
    const auto now = juce::Time::getCurrentTime();
    // The event names the other component as its target, though it is handed to the pad. Mapped as
    // the pad's own press, x = 10 would clamp to 0, so a value still at 0.3 proves that the
    // position was ignored.
    const juce::MouseEvent fromOther (juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f}, withButton (0),
                                      1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &other, &other, now, {10.0f, 10.0f}, now, 1, false);
    pad.mouseDown (fromOther);
    EXPECT_FLOAT_EQ (x->getValue(), 0.3f);
    EXPECT_FALSE (x->isGesturing());
    EXPECT_FALSE (pad.getXSlider().isVisible());
}

TEST_F (Pad, SlidersFadeOutOnPressAndBackInOnRelease)
{
    juce::Component window;
    window.setSize (300, 200);
    // The window is local and dies before the fixture's pad; a juce component lets go of its
    // children in its destructor.
    window.addAndMakeVisible (pad);

    pad.mouseDown (mouseEvent (pad, {120.0f, 50.0f}, {120.0f, 50.0f}));
    EXPECT_FALSE (pad.getXSlider().isVisible());
    EXPECT_FALSE (pad.getYSlider().isVisible());

    pad.mouseUp (mouseEvent (pad, {120.0f, 50.0f}, {120.0f, 50.0f}, {}));
    // Visibility returns at once while the alpha still has to climb, so the two are checked
    // separately.
    EXPECT_TRUE (pad.getXSlider().isVisible());
    EXPECT_LT (pad.getXSlider().getAlpha(), 1.0f);

    // Back in over two seconds: half-way after one, fully after two.
    cantrel::test::pumpFor (900);
    EXPECT_LT (pad.getXSlider().getAlpha(), 1.0f);
    // The limit of 4000 ms is twice the fade time, which leaves room for a slow message loop.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return pad.getXSlider().getAlpha() == 1.0f; }, 4000));
}

TEST_F (Pad, LinkingReleasesThePrivateParametersOnly)
{
    // A weak reference turns null when its parameter is deleted, so deletion can be observed
    // without touching a dangling pointer.
    juce::WeakReference<MidiParam> privateX = pad.getXParam();
    juce::WeakReference<MidiParam> privateY = pad.getYParam();

    // A null argument leaves its axis alone: only the private X parameter is replaced and deleted
    // here.
    pad.linkXY (x, nullptr);
    EXPECT_EQ (privateX.get(), nullptr);
    EXPECT_NE (privateY.get(), nullptr);
    EXPECT_EQ (pad.getXSlider().getMidiParam(), x);

    // X was on a host parameter this time, which the pad must drop without deleting, while the
    // private Y parameter now goes.
    pad.linkXY (y, x);
    EXPECT_EQ (privateY.get(), nullptr);
    EXPECT_EQ (pad.getXParam(), y);
    EXPECT_EQ (pad.getYParam(), x);
    EXPECT_EQ (pad.getYSlider().getMidiParam(), x);

    pad.linkXY (x, y);
    EXPECT_EQ (host.getParameters().size(), 2);
    EXPECT_EQ (x->getName (20), "Cutoff");
}

TEST_F (Pad, FollowsTheReferredEffectsFirstTwoParameters)
{
    PadTestEffect first ("Filter"), second ("Delay");
    EffectsReferencer::Ptr ref = new EffectsReferencer (&first);

    pad.setFXRef (ref.get());
    // Delivers the change on this thread, so the checks can follow without pumping the loop.
    ref->sendSynchronousChangeMessage();
    EXPECT_EQ (pad.getXParam(), first.params[0]);
    EXPECT_EQ (pad.getYParam(), first.params[1]);
    EXPECT_EQ (pad.getXSlider().linkableParams, &first);
    EXPECT_EQ (pad.getYSlider().getMidiParam(), first.params[1]);

    // No synchronous message is sent this time, so the pad's switch is awaited for up to two
    // seconds.
    ref->setEffect (&second);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return pad.getXParam() == second.params[0]; }, 2000));
    EXPECT_EQ (pad.getYParam(), second.params[1]);
    EXPECT_EQ (ref->name.toString(), "Delay");

    // Without an effect behind the referencer the pad keeps what it has.
    ref->setEffect (nullptr);
    // Gives a pending change time to arrive; without the wait, the check would pass before the pad
    // had anything to react to.
    cantrel::test::pumpFor (50);
    EXPECT_EQ (pad.getXParam(), second.params[0]);

    // The pad belongs to the fixture and outlives the referencer and both effects, so it is
    // detached before they leave scope.
    pad.setFXRef (nullptr);
}

TEST_F (Pad, SpotColourTurnsWarmerTowardsTheEdges)
{
    juce::Component panel;
    panel.setLookAndFeel (&style.sheet);
    panel.addAndMakeVisible (pad);
    // Looked up after the pad has joined the panel, because findColour resolves through the
    // look-and-feel inherited from the parent.
    const auto text = pad.findColour (StyleColourIds::text);

    EXPECT_EQ (pad.getSpotColour (0.5f), text.withRotatedHue (-0.05f));
    EXPECT_EQ (pad.getSpotColour (0.0f), text.withRotatedHue (0.1f));
    EXPECT_EQ (pad.getSpotColour (1.0f), text.withRotatedHue (0.1f));
    // 0.75 lies half-way between the middle and the edge, |0.75 - 0.5| / 0.5 = 0.5, hence an even
    // mix of the two hues.
    EXPECT_EQ (pad.getSpotColour (0.75f),
               text.withRotatedHue (-0.05f).interpolatedWith (text.withRotatedHue (0.1f), 0.5f));
    panel.removeChildComponent (&pad);
    panel.setLookAndFeel (nullptr);
}

TEST_F (Pad, PaintsTheSpotRingAndFrame)
{
    pad.linkXY (x, y);
    x->setParamValue (0.5f);
    y->setParamValue (0.5f);
    pad.getXSlider().setVisible (false);
    pad.getYSlider().setVisible (false);

    juce::Image image (juce::Image::ARGB, 220, 100, true);
    {
        // The inner block ends the graphics context before any pixel is read, so no drawing is
        // still pending.
        juce::Graphics g (image);
        pad.paint (g);
    }

    // Frame along the edges; the ring of diameter 10 around (120, 50), hollow in its middle.
    EXPECT_GT (image.getPixelAt (0, 30).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (219, 30).getAlpha(), 200);
    // Values of 0.5 put the spot at 20 + 0.5 * 200 = 120 and y = 50. With radius 5, (125, 50) and
    // (120, 45) lie on the ring, and the margin of 40 keeps faint antialiasing from passing as a
    // ring.
    EXPECT_GT (image.getPixelAt (125, 50).getAlpha(), image.getPixelAt (120, 50).getAlpha() + 40);
    EXPECT_GT (image.getPixelAt (120, 45).getAlpha(), image.getPixelAt (120, 50).getAlpha() + 40);
    EXPECT_LT (image.getPixelAt (140, 50).getAlpha(), image.getPixelAt (125, 50).getAlpha());
}
