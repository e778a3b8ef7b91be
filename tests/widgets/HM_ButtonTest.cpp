/*
 * Checks a button that edits a bound parameter, from mouse presses through to the gesture events
 * the host sees. The fixture registers one parameter with a host stub that logs a 'b' when a
 * gesture begins and an 'e' when it ends, so tests can compare both the value and the event order.
 * Further cases cover what binding does to the parameter, shortcut keys that follow the top-level
 * component, and painting that depends on size and position.
 */
#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"
#include "ui/HM_Button.h"

using namespace widgets_test;

namespace
{
struct ButtonFixture : ::testing::Test
{
    ButtonFixture()
    {
        param = &host.add (new MidiParam ("Bypass", juce::NormalisableRange<float> (0.0f, 1.0f)));
        param->setName ("Bypass", true);
    }

    StyleScope style;
    HostStub host;
    MidiParam* param = nullptr;
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (ButtonFixture, ATogglePressFlipsTheValueInsideOneGesture)
{
    HM_Button button (param);
    button.setSize (40, 20);
    button.setMidiParam (param);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    // Any value above zero counts as on, so 0.3 flips to 0 and not to 1.
    const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.3f, 0.0f}};
    for (const auto& [before, after] : cases)
    {
        param->getParam()->integerRounding = false; // a value of 0.3 must be reachable for the table
        param->updateValue (before, false, 0.0);
        // Rounding is restored before the click, so the press runs with the integer setting that
        // binding gave the parameter.
        param->getParam()->integerRounding = true;
        // Cleared after the value is prepared, so the log holds only what the click causes.
        host.events.clear();
        click (button, {10.0f, 10.0f});
        EXPECT_EQ (param->getValue(), after) << before;
        EXPECT_EQ (host.events, (std::vector<char>{'b', 'e'})) << before;
    }
    EXPECT_EQ (clicks, 3);
}

TEST_F (ButtonFixture, AMomentaryButtonHoldsWhilePressed)
{
    HM_Button button (param);
    button.setSize (40, 20);
    button.setMidiParam (param);
    button.setAsButton (true);
    EXPECT_EQ (param->midiMode, (int) MidiParam::heldMode);

    // Press and release are sent separately so that the held state can be checked between them:
    // the value is 1 and the gesture is still open.
    button.mouseDown (mouseEvent (button, {5.0f, 5.0f}, {5.0f, 5.0f}));
    EXPECT_EQ (param->getValue(), 1.0f);
    EXPECT_EQ (host.events, (std::vector<char>{'b'}));
    button.mouseUp (mouseEvent (button, {5.0f, 5.0f}, {5.0f, 5.0f}, {}));
    EXPECT_EQ (param->getValue(), 0.0f);
    EXPECT_EQ (host.events, (std::vector<char>{'b', 'e'}));
    EXPECT_FALSE (param->isGesturing());
}

TEST_F (ButtonFixture, ABindingMakesTheParameterAnIntegerSwitch)
{
    // A range unlike 0 to 1 is set first, to show that binding overwrites it.
    param->setMaxRange (-5.0f, 5.0f);
    HM_Button button (nullptr);
    button.setMidiParam (param);
    EXPECT_EQ (param->getMaxRange().start, 0.0f);
    EXPECT_EQ (param->getMaxRange().end, 1.0f);
    EXPECT_TRUE (param->getParam()->integerRounding);
    EXPECT_EQ (param->midiMode, (int) MidiParam::toggleMode);
    EXPECT_EQ (button.getName(), "Bypass");

    HM_Button bare (nullptr);
    // A button without a parameter supplies one of its own, and a second call must return the same
    // object.
    auto* own = bare.getMidiParam();
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->getId().toString(), "button");
    EXPECT_EQ (bare.getMidiParam(), own);
}

TEST_F (ButtonFixture, ConnectedEdgesDecideTheSquareProperty)
{
    HM_Button button (param);
    EXPECT_EQ (button.getConnectedEdges(), 12);
    // The property is written only by setConnectedEdges: it is absent after construction although
    // the edges already read 12, and appears once the same 12 is set.
    EXPECT_FALSE (button.getProperties().contains ("square"));
    button.setConnectedEdges (12);
    EXPECT_TRUE ((bool) button.getProperties()["square"]);
    button.setConnectedEdges (0);
    EXPECT_FALSE ((bool) button.getProperties()["square"]);
}

TEST_F (ButtonFixture, AButtonListensToItsTopLevelKeysOnceAndStopsWhenDeleted)
{
    /** Counts the key presses its top-level component passes on to it. */
    struct ListeningButton : HM_Button
    {
        ListeningButton (MidiParam* p, int& heardCount)
            : HM_Button (p)
            , heard (heardCount)
        {
        }

        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            ++heard;
            // Returning false leaves the key unconsumed, so a listener registered twice would be
            // called twice and the count would show it.
            return false;
        }

        int& heard;
    };

    // Declared before the button, so both windows are still alive if the test ends early and the
    // button is destroyed.
    juce::Component top, other;
    for (auto* window : {&top, &other})
    {
        window->setSize (100, 40);
        // A component gets a native peer only when it is on the desktop, and the keys are sent
        // through that peer.
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    }
    auto press = [] (juce::Component& window)
    {
        // A failed assertion here leaves only the lambda, but that is enough to avoid calling
        // through a null peer.
        ASSERT_NE (window.getPeer(), nullptr);
        window.getPeer()->handleKeyPress (juce::KeyPress ('a'));
    };

    int heard = 0;
    auto button = std::make_unique<ListeningButton> (param, heard);
    top.addAndMakeVisible (*button);

    button->addShortcut (juce::KeyPress ('a'));
    button->addShortcut (juce::KeyPress ('a'));
    button->addShortcut (juce::KeyPress ('b'));
    // Of the four calls two are kept: the repeated 'a' and the invalid default key are dropped.
    button->addShortcut (juce::KeyPress());
    EXPECT_EQ (button->getShortcuts().size(), 2);
    EXPECT_EQ (button->getKeyListenerTarget(), &top);
    press (top);
    EXPECT_EQ (heard, 1);

    // Moving to another top-level component moves the one registration with it.
    other.addAndMakeVisible (*button);
    button->addShortcut (juce::KeyPress ('c'));
    EXPECT_EQ (button->getKeyListenerTarget(), &other);
    press (top);
    EXPECT_EQ (heard, 1);
    press (other);
    EXPECT_EQ (heard, 2);

    button.reset();
    // If the deleted button were still registered, this press would call a destroyed listener.
    press (other);
    press (top);
    EXPECT_EQ (heard, 2);

    for (auto* window : {&top, &other})
        window->removeFromDesktop();
}

TEST_F (ButtonFixture, ButtonBodiesNeedTenPixelsAndTurnWithTheirPosition)
{
    param->getParam()->setColor (juce::Colours::orange, true);
    HM_Button button (param);
    button.setMidiParam (param);
    button.applyParamLook();

    // At a height of 9 the body is left out completely, so not one opaque pixel may appear.
    button.setSize (30, 9);
    auto image = render (button);
    EXPECT_EQ (countOpaquePixels (image, image.getBounds()), 0);

    button.setSize (30, 30);
    param->updateValue (1.0f, false, 0.0);
    image = render (button);
    const auto atOrigin = image.getPixelAt (15, 4);
    EXPECT_GT (atOrigin.getAlpha(), 0);

    button.setTopLeftPosition (7500, 7500); // a whole turn of hue: no visible shift
    image = render (button);
    const auto turned = image.getPixelAt (15, 4);
    EXPECT_NEAR (turned.getHue(), atOrigin.getHue(), 0.02f);

    // With x and y both at 7500 the hue comes full circle, so 1875 is a quarter of that. Hue wraps
    // at 1, so the plain difference comes out near 0.25 or 0.75, and both pass the 0.1 limit.
    button.setTopLeftPosition (1875, 1875); // a quarter turn
    image = render (button);
    EXPECT_GT (std::abs (image.getPixelAt (15, 4).getHue() - atOrigin.getHue()), 0.1f);
}
