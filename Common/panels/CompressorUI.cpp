// The compressor panel's controls, their actions and the refresh that brings them in line with the processor.
// The layout, the painting and the processor's panel factories are in CompressorUILayout.cpp.

#include "panels/CompressorUI.h"

#include "effects/CompressorProcessor.h"
#include "ui/RefreshGuard.h"

namespace
{
using C = CompressorProcessor;

constexpr int leftRight = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;

/** A copy of a style icon in one colour, owned by the caller. */
std::unique_ptr<juce::Drawable> tinted (juce::DrawablePath StyleSheet::*icon, juce::Colour colour)
{
    // The icons live in the app's default look-and-feel. If that is some other class than
    // StyleSheet the cast gives null, and the caller gets an empty path: the button stays usable
    // but has no picture.
    auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (style == nullptr)
        return std::make_unique<juce::DrawablePath>();
    // The icon is recoloured in a copy, because the style's own object is shared by whatever else
    // draws it.
    auto copy = std::make_unique<juce::DrawablePath> (style->*icon);
    copy->setFill (colour);
    // An icon drawn with a stroke needs its line recoloured as well as its fill; one with zero
    // thickness has no line to colour.
    if (copy->getStrokeType().getStrokeThickness() > 0.0f)
        copy->setStrokeFill (colour);
    return copy;
}

// Gives a view button two tints of one icon and two backgrounds, for the unlit and the lit state.
// The colours are fixed at this call, so a later change of style does not reach them.
void setViewLook (juce::DrawableButton& button, juce::DrawablePath StyleSheet::*icon, juce::Colour unlit,
                  juce::Colour lit, juce::Colour off, juce::Colour on)
{
    const auto normal = tinted (icon, unlit);
    const auto normalOn = tinted (icon, lit);
    // setImages() copies the drawables it is given, so both tinted icons may die at the end of
    // this function. The null slots (over, down, disabled) fall back to the normal image; the
    // fifth is the normal image of the lit state.
    button.setImages (normal.get(), nullptr, nullptr, nullptr, normalOn.get());
    button.setColour (juce::DrawableButton::backgroundColourId, off);
    button.setColour (juce::DrawableButton::backgroundOnColourId, on);
    button.setClickingTogglesState (true);
    button.getProperties().set ("square", true);
}

// Makes a text button toggle on each click and sets its lit colour. Buttons whose lit state must
// follow the processor instead switch the click toggling off again after this call.
void setToggleLook (juce::TextButton& button, juce::Colour on, bool square, int edges = 0)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonOnColourId, on);
    if (square)
        button.getProperties().set ("square", true);
    button.setConnectedEdges (edges);
}
} // namespace

// Builds every child first, then records the children, registers as listener, refreshes and sets
// the size. Keep that order: the later steps reach the controls through pointers that are null, or
// a slider array that is empty, until the earlier ones have run.
CompressorUI::CompressorUI (CompressorProcessor* p)
    : processor (p)
    , histGraph (p)
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (histGraph);

    inMeter = std::make_unique<AudioLevelIndicator> (&processor->inNode, "In");
    inMeter->addSliderParam (&processor->getParam (C::preGainIndex), false);
    outMeter = std::make_unique<AudioLevelIndicator> (&processor->outNode, "Out");
    outMeter->addSliderParam (&processor->getParam (C::postGainIndex), false);
    addAndMakeVisible (*inMeter);
    addAndMakeVisible (*outMeter);

    setViewLook (inputButton, &StyleSheet::arrowRightIcon, juce::Colours::lightgreen.withAlpha (0.6f),
                 juce::Colours::lightgreen, juce::Colours::green.withMultipliedBrightness (0.1f), juce::Colours::green);
    setViewLook (responseButton, &StyleSheet::gearIcon, juce::Colours::lightblue.withAlpha (0.6f),
                 juce::Colours::lightblue, juce::Colours::blue.withMultipliedBrightness (0.1f), juce::Colours::blue);
    setViewLook (historyButton, &StyleSheet::automationIcon, juce::Colours::gold.withAlpha (0.6f), juce::Colours::gold,
                 juce::Colours::gold.withMultipliedBrightness (0.1f),
                 juce::Colours::gold.withMultipliedBrightness (0.66f));
    historyButton.setToggleState (true, juce::dontSendNotification);
    for (auto* b : {&historyButton, &responseButton, &inputButton})
    {
        addAndMakeVisible (b);
        // The button has already flipped its own toggle when onClick runs, so showView() sees the
        // state after the click.
        b->onClick = [this, b] { showView (*b); };
    }

    const auto& settings = processor->settings;
    historyButton.setToggleState ((bool) settings.getProperty ("viewHistFull", false), juce::dontSendNotification);
    responseButton.setToggleState ((bool) settings.getProperty ("viewRespOpts", false), juce::dontSendNotification);
    // The two views exclude each other; a settings file that says otherwise shows the response.
    inputButton.setToggleState ((bool) settings.getProperty ("viewInOpts", false) && !responseButton.getToggleState(),
                                juce::dontSendNotification);

    // One slider per parameter, added in the order of the processor's list, so that slider (index)
    // can be asked with the processor's parameter indices. That lookup is unchecked: an index past
    // the list is undefined behaviour, not a null result.
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new HM_Slider (param)));
    for (auto index : {C::mixIndex, C::attackIndex, C::releaseIndex})
        slider (index).drawAsKnob = true;
    slider (C::stereoLinkIndex).setVisible (!processor->useMidSideMode.load());

    for (auto* b : {&compressButton, &expandButton, &upButton, &downButton})
        addAndMakeVisible (b);
    setToggleLook (compressButton, juce::Colours::green, true);
    setToggleLook (expandButton, juce::Colours::teal, true);
    setToggleLook (upButton, juce::Colours::orange, true);
    setToggleLook (downButton, juce::Colours::brown, true);
    // A click must not light these four by itself. It sets the processor's mode, and refreshUI()
    // then lights the pair that belongs to that mode.
    for (auto* b : {&compressButton, &expandButton, &upButton, &downButton})
        b->setClickingTogglesState (false);
    // The mode combines two choices, so each button supplies its own half and reads the other half
    // from the toggles of the other pair. In expandUp, a click on Down finds Compress unlit and
    // asks for expandDown; Expand stays lit and Up gives way to Down.
    compressButton.onClick = [this] { setMode (downButton.getToggleState() ? compressDown : compressUp); };
    expandButton.onClick = [this] { setMode (downButton.getToggleState() ? expandDown : expandUp); };
    upButton.onClick = [this] { setMode (compressButton.getToggleState() ? compressUp : expandUp); };
    downButton.onClick = [this] { setMode (compressButton.getToggleState() ? compressDown : expandDown); };

    const struct
    {
        juce::TextButton* button;
        std::atomic<int>* target;
        int value, edges;
        const char* tip;
    } routing[] = {
        {&midByMidButton, &processor->midCompBy, 0, juce::Button::ConnectedOnBottom, "Use Mid to compress Mid"},
        {&midBySideButton, &processor->midCompBy, 1, juce::Button::ConnectedOnBottom, "Use Mid to compress Side"},
        {&sideByMidButton, &processor->sideCompBy, 0, juce::Button::ConnectedOnTop, "Use Side to compress Mid"},
        {&sideBySideButton, &processor->sideCompBy, 1, juce::Button::ConnectedOnTop, "Use Side to compress Side"},
    };
    for (const auto& r : routing)
    {
        setToggleLook (*r.button, juce::Colours::darkblue, false, r.edges);
        r.button->setTooltip (r.tip);
        // The table row is captured by value because the table is a local of this constructor. The
        // pointers inside it lead to a member button and to the processor's atomic, which outlast
        // the call.
        r.button->onClick = [this, r] { setRouting (*r.target, r.button->getToggleState(), r.value); };
        // Added without being shown, since the next line decides that from the mid/side mode. It
        // counts as a child all the same, so the list taken further down includes it.
        addChildComponent (r.button);
        r.button->setVisible (processor->useMidSideMode.load());
    }
    midByMidButton.setToggleState (processor->midCompBy.load() == 0, juce::dontSendNotification);
    midBySideButton.setToggleState (processor->midCompBy.load() == 1, juce::dontSendNotification);
    sideByMidButton.setToggleState (processor->sideCompBy.load() == 0, juce::dontSendNotification);
    sideBySideButton.setToggleState (processor->sideCompBy.load() == 1, juce::dontSendNotification);

    setToggleLook (stereoModeButton, juce::Colours::darkblue, true);
    stereoModeButton.getProperties().set ("alwaysOn", true);
    stereoModeButton.setToggleState (processor->useMidSideMode.load(), juce::dontSendNotification);
    stereoModeButton.onClick = [this]
    {
        // The button has toggled before this runs, so its state is the mode asked for. The refresh
        // then changes its text and swaps the stereo link slider and the routing buttons.
        processor->useMidSideMode = stereoModeButton.getToggleState();
        refreshUI();
    };
    addAndMakeVisible (stereoModeButton);

    for (auto [b, colour, tip] :
         {std::tuple{&peakButton, juce::Colours::darkred, "Peak Mode\nUse Peak as the trigger"},
          std::tuple{&rmsButton, juce::Colours::lightgreen, "RMS Mode\nUse RMS as the trigger"}})
    {
        setToggleLook (*b, colour, true, leftRight);
        // As with the mode buttons, the lit state comes from the parameter through refreshUI(). A
        // second click on the lit button therefore leaves it lit, and exactly one of the two is on
        // after a refresh.
        b->setClickingTogglesState (false);
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
        b->setTooltip (tip);
        addAndMakeVisible (b);
    }
    peakButton.onClick = [this]
    {
        processor->getParam (C::usePeakIndex).setValueNotifyingHost (1.0f);
        refreshUI();
    };
    rmsButton.onClick = [this]
    {
        processor->getParam (C::usePeakIndex).setValueNotifyingHost (0.0f);
        refreshUI();
    };

    sideChainBox.addItem ("Main (1 & 2)", 1);
    sideChainBox.addItem ("Sidechain (3 & 4)", 2);
    // Item ids start at 1 because a combo box uses 0 for "nothing selected". Parameter value 0
    // maps to id 1 and anything else to id 2; onChange maps them back to 0 and 1.
    sideChainBox.setSelectedId (processor->getParam (C::sidechainIndex).getValue() != 0.0f ? 2 : 1,
                                juce::dontSendNotification);
    sideChainBox.onChange = [this] {
        processor->getParam (C::sidechainIndex).setValueNotifyingHost (sideChainBox.getSelectedId() == 2 ? 1.0f : 0.0f);
    };
    addAndMakeVisible (sideChainBox);

    autoReleaseButton = std::make_unique<HM_Button> (&processor->getParam (C::autoReleaseIndex));
    autoReleaseButton->setConnectedEdges (leftRight);
    autoReleaseButton->setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton = std::make_unique<HM_Button> (&processor->getParam (C::autoMakeupIndex));
    autoMakeupButton->setConnectedEdges (leftRight);
    autoMakeupButton->setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    enableEQButton = std::make_unique<HM_Button> (&processor->getParam (C::enableEQIndex));
    enableEQButton->setColour (StyleColourIds::tone2, juce::Colours::yellowgreen);
    enableEQButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    enableEQButton->setTooltip ("Enable EQ in the detector");
    for (auto* b : {autoReleaseButton.get(), autoMakeupButton.get(), enableEQButton.get()})
        addAndMakeVisible (b);
    eqGraph = std::make_unique<ParaFreqGraph> (&processor->sideChainEQ);
    eqBandControls = std::make_unique<TandryEditor::FilterBandControls> (&processor->sideChainEQ);
    addAndMakeVisible (*eqGraph);
    addAndMakeVisible (*eqBandControls);

    transferCurve = std::make_unique<TransferCurve> (processor);
    addAndMakeVisible (*transferCurve);
    slider (C::ratioIndex).customPrefix = ":1";

    // The panel shows what the processor does: a panel closed while auditioning leaves the processor
    // auditioning, and the next panel must show it so, or the user cannot tell why the output is the detector.
    setToggleLook (auditionButton, juce::Colours::orange, false);
    auditionButton.setToggleState (processor->audition.load(), juce::dontSendNotification);
    auditionButton.onClick = [this] { processor->audition = auditionButton.getToggleState(); };
    addAndMakeVisible (auditionButton);

    // Must come after the last child has been added. showControlsOfView() makes visible only what
    // is in this list before it hides by view, so a control added below would stay hidden once the
    // compact layout had hidden it.
    for (auto* child : getChildren())
        ownChildren.add (child);

    // The broadcasters keep plain pointers to their listeners, so each registration here needs its
    // removal in the destructor.
    processor->getParam (C::thresholdIndex).addChangeListener (this);
    processor->addChangeListener (this);
    refreshUI();
    // setSize() calls resized() at once when the size changes, so it stands last, when all the
    // controls a layout may touch exist.
    setSize (715, 520);
}

CompressorUI::~CompressorUI()
{
    // The view is stored under the same three keys the constructor reads, so the next panel opens
    // in the view this one was closed in.
    processor->setSetting ("viewHistFull", historyButton.getToggleState());
    processor->setSetting ("viewRespOpts", responseButton.getToggleState());
    processor->setSetting ("viewInOpts", inputButton.getToggleState());
    processor->getParam (C::thresholdIndex).removeChangeListener (this);
    processor->removeChangeListener (this);
    // These two are destroyed here, the band controls before the graph, while every other member
    // and the sliders are still alive.
    eqBandControls.reset();
    eqGraph.reset();
}

//==============================================================================
void CompressorUI::setMode (int mode)
{
    processor->setMode ((CompressorMode) mode);
    refreshUI();
}

// Each pair of routing buttons shares one target, where 0 and 1 stand for its two buttons and 2
// lights neither. With M lit (0), a click on S stores 1 and the refresh puts M out; a click on the
// lit M stores 2 and both go dark.
void CompressorUI::setRouting (std::atomic<int>& target, bool on, int value)
{
    target = on ? value : 2;
    refreshUI();
}

// Input and response exclude each other, and with both off the panel is in the history view.
// Clicking a lit input or response button only switches it off, so no branch applies and the
// history view returns.
void CompressorUI::showView (juce::Button& clicked)
{
    if (&clicked == &inputButton && inputButton.getToggleState())
        responseButton.setToggleState (false, juce::dontSendNotification);
    else if (&clicked == &responseButton && responseButton.getToggleState())
        inputButton.setToggleState (false, juce::dontSendNotification);
    else if (&clicked == &historyButton)
    {
        // The click has just flipped the history button, which would put it out if it was lit. It
        // is set on again, so this button can only lead to the history view and never leave it.
        inputButton.setToggleState (false, juce::dontSendNotification);
        responseButton.setToggleState (false, juce::dontSendNotification);
        historyButton.setToggleState (true, juce::dontSendNotification);
    }
    refreshUI();
}

void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A moved threshold changes the whole history picture, not just its newest columns, so a full
    // redraw is requested. Other sources need only the refresh of the controls.
    if (source == &processor->getParam (C::thresholdIndex))
        histGraph.triggerRefresh();
    refreshUI();
}

// The one place where processor state flows into the controls; handlers change the processor or a
// view toggle and then call this. Toggles are set without notification, because a notification
// would run the onClick handlers, which write to the processor and call this again.
void CompressorUI::refreshUI()
{
    // Until the panel is ready nothing is updated, so the constructor sets the initial state of
    // most toggles itself.
    if (!isReadyForRefresh (*this, *sharedData))
        return;

    const auto i = inputButton.getToggleState();
    const auto m = processor->useMidSideMode.load();

    // The release and output gain controls are disabled while their automatic modes are on. The
    // meter may have no slider, hence the null test.
    slider (C::releaseIndex).setEnabled (processor->getParam (C::autoReleaseIndex).getValue() == 0.0f);
    if (auto* gain = outMeter->getSlider())
        gain->setEnabled (processor->getParam (C::autoMakeupIndex).getValue() == 0.0f);

    // Read once, so that all four buttons show the same mode even if it changes meanwhile.
    // compressUp, for example, lights Compress and Up.
    const auto mode = processor->mode.load();
    compressButton.setToggleState (mode == compressDown || mode == compressUp, juce::dontSendNotification);
    expandButton.setToggleState (mode == expandDown || mode == expandUp, juce::dontSendNotification);
    upButton.setToggleState (mode == compressUp || mode == expandUp, juce::dontSendNotification);
    downButton.setToggleState (mode == compressDown || mode == expandDown, juce::dontSendNotification);

    stereoModeButton.setToggleState (m, juce::dontSendNotification);
    // The separator is not ASCII and a plain char literal is taken as ASCII by juce::String, so it
    // goes through fromUTF8().
    stereoModeButton.setButtonText (m ? juce::String ("Mid ") + juce::String::fromUTF8 ("\xe2\x80\xa2") + " Side"
                                      : juce::String ("Left ") + juce::String::fromUTF8 ("\xe2\x80\xa2") + " Right");
    midByMidButton.setToggleState (processor->midCompBy.load() == 0, juce::dontSendNotification);
    midBySideButton.setToggleState (processor->midCompBy.load() == 1, juce::dontSendNotification);
    sideByMidButton.setToggleState (processor->sideCompBy.load() == 0, juce::dontSendNotification);
    sideBySideButton.setToggleState (processor->sideCompBy.load() == 1, juce::dontSendNotification);
    // The band controls are visible only in the input view, so they are refreshed only there.
    // Switching to that view ends in this method too, which brings them up to date.
    if (i)
        eqBandControls->refreshUI();

    const auto peak = processor->getParam (C::usePeakIndex).getValue() != 0.0f;
    rmsButton.setToggleState (!peak, juce::dontSendNotification);
    peakButton.setToggleState (peak, juce::dontSendNotification);

    // A change of view or mode leaves the panel's bounds alone, so JUCE would not call resized()
    // by itself; the new set of controls is laid out by this direct call.
    resized();
    repaint();
}

// Works by exception: everything is shown, then each group is set by view. A control not named
// below, such as the mix knob, is visible in all three views, so a new control for one view needs
// its own line here.
void CompressorUI::showControlsOfView()
{
    const auto r = responseButton.getToggleState();
    const auto i = inputButton.getToggleState();
    const auto m = processor->useMidSideMode.load();

    // The compact layout hides everything but the two graphs, so every control is shown again first.
    for (auto* c : ownChildren)
        c->setVisible (true);

    for (auto* b : {&compressButton, &expandButton, &upButton, &downButton})
        b->setVisible (r);
    sideChainBox.setVisible (i);
    stereoModeButton.setVisible (i);
    for (auto* b : {&midByMidButton, &midBySideButton, &sideByMidButton, &sideBySideButton})
        b->setVisible (i && m);
    // The stereo link slider and the four routing buttons take turns: in the input view left/right
    // mode shows the slider and mid/side mode the buttons; the other views show neither.
    slider (C::stereoLinkIndex).setVisible (i && !m);

    enableEQButton->setVisible (i);
    eqGraph->setVisible (i);
    eqBandControls->setVisible (i);
    transferCurve->setVisible (r);

    auditionButton.setVisible (i);
    // The casts give the list one element type; buttons and sliders have different pointer types,
    // from which the loop could not deduce one.
    for (juce::Component* c :
         {(juce::Component*) &peakButton, (juce::Component*) &rmsButton, (juce::Component*) &slider (C::kneeIndex),
          (juce::Component*) &slider (C::lookaheadIndex)})
        c->setVisible (r);

    // The history and response views both keep these four knobs; the input view hides them, and
    // the auto release button goes with the release knob.
    for (auto index : {C::thresholdIndex, C::ratioIndex, C::attackIndex, C::releaseIndex})
        slider (index).setVisible (!i);
    autoReleaseButton->setVisible (!i);
}
