/*
 * Hosts the layout in a resizable window and turns the window's width into a scale for it. The
 * constructor restores the palette and width from the product's settings, and the destructor
 * writes them back. In between, resized() is the centre: it scales the layout, switches to the
 * panel alone, or snaps back to full size, then corrects the window's height. A layout that
 * changes its own size comes back to resized() through childBoundsChanged(). Mouse presses
 * anywhere in the window drive the enabled parameter in Live mode, and the constrainer at the end
 * keeps a growing window on its display.
 */
#include "editor/AP_Editor.h"

#include "processor/InternalPlugin.h"
#include "ui/StyleSheet.h"

namespace
{
StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }

juce::Colour currentSeed() { return juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleColourIds::seed); }

/** A stored colour is outside input: only a plain hex text is taken as a colour. */
bool isColourText (const juce::String& text)
{
    // Eight hex digits are the 32 bits of an ARGB colour: "ff336699" passes, while "#336699" and a
    // text of ten digits are refused and the current palette stays.
    return text.isNotEmpty() && text.length() <= 8 && text.containsOnly ("0123456789abcdefABCDEF");
}
} // namespace

AP_Editor::AP_Editor (juce::Component* panel, juce::AudioPluginInstance* instance)
    : juce::AudioProcessorEditor (instance)
    , processor (dynamic_cast<InternalPlugin*> (instance))
    , layout (panel, instance)
{
    addAndMakeVisible (layout);

    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setRenderer (-1);

    auto settings = processor != nullptr ? sharedData->getSettingsFor (processor->getName()) : juce::ValueTree();
    // The default look-and-feel is shared by all components without one of their own, so only a
    // master processor's editor rebuilds its colours.
    if (processor != nullptr && processor->isMasterProcessor() && settings.isValid())
    {
        const auto text = settings.getProperty ("UISeedColor", currentSeed().toString()).toString();
        if (isColourText (text))
            if (auto* sheet = styleSheet())
            {
                sheet->buildColors (juce::Colour::fromString (text));
                // During construction the editor has no parent and is its own top-level component;
                // the change reaches the layout because that was added above.
                if (auto* top = getTopLevelComponent())
                    top->sendLookAndFeelChange();
            }
    }

    addChildComponent (d2dButton);
    d2dButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    d2dButton.setColour (StyleColourIds::tone2, juce::Colours::green);
    d2dButton.setClickingTogglesState (true);
    d2dButton.setToggleState (false, juce::dontSendNotification);

    if (layout.getWidth() < 300)
        layout.setSize (300, layout.getHeight());
    if (layout.getHeight() < 200)
        layout.setSize (layout.getWidth(), 200);

    const int W = layout.getWidth(), H = layout.getHeight();
    const double ratio = (double) W / (double) H;
    // Only a panel with a miniview may shrink below the layout's size. A layout of 600 by 400
    // gives limits from 150 by 100 with a miniview, or from 600 by 400 without, up to 1500 by
    // 1000.
    if (panelSupportsMiniview())
        sizeRule.setSizeLimits ((int) (0.25 * W), (int) (0.25 * H), (int) (2.5 * W), (int) (2.5 * H));
    else
        sizeRule.setSizeLimits (W, H, (int) (2.5 * W), (int) (2.5 * H));
    setConstrainer (&sizeRule);
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (ratio);

    const int width =
        settings.isValid() ? (int) settings.getProperty ("width", (int) layout.designWidth) : (int) layout.designWidth;
    if (width > 0)
    {
        setSize (width, (int) (width / ratio));
        // Never taller than 95 % of the tallest display; with no display at all there is nothing to fit.
        if (const int tallest = getTallestDisplayHeight(); tallest > 0 && getHeight() > tallest)
            setSize ((int) (ratio * 0.95 * tallest), (int) (0.95 * tallest));
    }
    // setSize() calls resized() only when the size changes, and a stored width of zero or less
    // sets no size, so the layout is arranged here in either case.
    layout.resized();

    if (processor != nullptr)
        processor->PingUsageStats();

    removeMouseListener (this);
    addMouseListener (this, true);
}

AP_Editor::~AP_Editor()
{
    removeMouseListener (this);
    storeLookAndSize();
}

void AP_Editor::storeLookAndSize()
{
    if (processor == nullptr)
        return;
    auto settings = sharedData->getSettingsFor (processor->getName());
    if (!settings.isValid())
        return;

    auto* sheet = styleSheet();
    settings.setProperty ("UISeedColor", currentSeed().toString(), nullptr);
    settings.setProperty ("contrast", sheet != nullptr ? (double) sheet->contrast : 0.0, nullptr);
    settings.setProperty ("sat", sheet != nullptr ? (double) sheet->saturation : 0.0, nullptr);
    // This is the window's width with the scale in it, so a window closed as a miniview reopens as
    // one. The constructor reads back the width alone and works out the height from the layout's
    // ratio.
    settings.setProperty ("width", getWidth(), nullptr);
    settings.setProperty ("height", getHeight(), nullptr);
}

bool AP_Editor::panelSupportsMiniview() const
{
    auto* panel = layout.getPanel();
    return panel != nullptr && (bool) panel->getProperties().getWithDefault ("miniview", false);
}

int AP_Editor::getTallestDisplayHeight()
{
    int tallest = 0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, display.userArea.getHeight());
    return tallest;
}

void AP_Editor::setRenderer (int engine)
{
    if (engine != -1)
        return;
    if (auto* peer = getPeer(); peer != nullptr && peer->getAvailableRenderingEngines().size() > 1)
        peer->setCurrentRenderingEngine (1);
}

// There is no native peer until the editor sits in a window, so the choice made in the constructor
// is repeated here.
void AP_Editor::parentHierarchyChanged() { setRenderer (-1); }

//==============================================================================
void AP_Editor::resized()
{
    // The ratio is set anew each time because the layout grows and shrinks with its favourites row
    // and modulation strip.
    const int W = juce::jmax (1, layout.getWidth()), H = juce::jmax (1, layout.getHeight());
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) W / (double) H);

    // The slack below 1 keeps the full layout when the window is a few pixels narrower: a panel
    // 600 wide makes a layout of 608, and a window of 600 gives 0.987.
    const float s = (float) getWidth() / (float) W;
    if (s >= 0.985f)
    {
        layout.miniview = false;
        layout.setTransform (juce::AffineTransform::scale (s));
        layout.resized();
        // A layout of 600 by 400 in a window 900 wide has s = 1.5 and T = 604. setSize() then
        // calls this method again, which finds the height already right and stops.
        const float T = ((float) layout.getHeight() + (float) layout.getY()) * s + 4.0f;
        if ((int) T != getHeight())
            setSize (getWidth(), (int) T);
    }
    else if (panelSupportsMiniview())
    {
        // The flag must be set before layout.resized(), which reads it to choose between the two
        // arrangements.
        layout.miniview = true;
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        layout.setTransform ({});
        layout.resized();
        setSize (layout.getWidth(), layout.getHeight());
    }

    if (sharedData->showDebug)
    {
        d2dButton.setVisible (true);
        d2dButton.setBounds (15, 40, 60, 30);
        d2dButton.toFront (false);
    }

    layout.sheenDirty = true;
}

// The layout sets its own size when a row opens or closes; the window follows by scaling it again
// and taking the new height.
void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

void AP_Editor::paint (juce::Graphics&) { sharedData->editorPainted.exchange (true); }

//==============================================================================
bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    if (auto* panel = layout.getPanel(); panel != nullptr && panel->keyPressed (key))
        return true;
    // Plain character keys stay here; keys with modifiers and named keys reach the host.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown) { return layout.keyStateChanged (isKeyDown); }

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    // The editor listens to itself and to every child: a press on the editor itself arrives twice.
    if (processor == nullptr || livePressed || processor->liveParam.getParamValue() < 0.5f)
        return;
    livePressed = true;
    processor->enabledParam.startGesture();
    processor->enabledParam.setParamValue (1.0f);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    // Tests the flag and not Live mode, so a gesture begun by a press is ended even when Live mode
    // was switched off meanwhile.
    if (processor == nullptr || !livePressed)
        return;
    livePressed = false;
    processor->enabledParam.setParamValue (0.0f);
    processor->enabledParam.endGesture();
}

//==============================================================================
void DisplayBoundConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                           const juce::Rectangle<int>& limits, bool isStretchingTop,
                                           bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The base class applies limits and ratio first; the code below can only make its result
    // smaller.
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    // Where the bounds would lie on screen (they are in the editor's parent's coordinates, or the screen's).
    const auto onScreen = editor.localAreaToGlobal (bounds - editor.getPosition());
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (onScreen);
    if (display == nullptr)
        return;
    const auto area = display->userArea;
    // Converts screen units to those of the bounds: 600 units shown 1200 wide give 0.5, so 300 of
    // room on screen are 150 here.
    const auto scale = onScreen.getWidth() > 0 ? (double) bounds.getWidth() / (double) onScreen.getWidth() : 1.0;
    const auto roomWidth = (int) ((area.getRight() - onScreen.getX()) * scale);
    // The editor settles four pixels taller than the layout these bounds keep the shape of, and may round up
    // by one more.
    const auto roomHeight = (int) ((area.getBottom() - onScreen.getY()) * scale) - 5;
    if (bounds.getWidth() <= roomWidth && bounds.getHeight() <= roomHeight)
        return;

    auto w = juce::jmin (bounds.getWidth(), roomWidth), h = juce::jmin (bounds.getHeight(), roomHeight);
    if (const auto ratio = getFixedAspectRatio(); ratio > 0.0)
    {
        // Shrinks the side that is too long for the ratio. Bounds of 1200 by 800 in a room of 1000
        // by 500 at ratio 1.5 are first cut to 1000 by 500, then become 750 by 500.
        if ((double) w / ratio > (double) h)
            w = (int) ((double) h * ratio);
        else
            h = (int) ((double) w / ratio);
    }
    if (w < getMinimumWidth() || h < getMinimumHeight())
        return;

    // The edge being dragged moves; the opposite one stays.
    const auto x = isStretchingLeft ? bounds.getRight() - w : bounds.getX();
    const auto y = isStretchingTop ? bounds.getBottom() - h : bounds.getY();
    bounds = {x, y, w, h};
}

//==============================================================================
juce::AudioProcessorEditor* InternalPlugin::createEditor() { return new AP_Editor (createNativeUI(), this); }
