/*
 * Puts a spectrum above four gain knobs and leaves each to repaint itself. The scope compares the
 * view's count of finished pictures with the last count it saw, and its paint copies the view's
 * picture over a translucent background.
 */
#include "panels/MultiBandEQ_UI.h"

#include "effects/MultiBandEQProcessor.h"
#include "ui/StyleSheet.h"

FFTScope::FFTScope (FFTProcessor* analyser)
    : view (analyser)
{
}

FFTScope::~FFTScope() = default;

void FFTScope::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleColourIds::shade).withAlpha (0.66f));
    view.paintOn (g);
}

// The view is a plain member and not a child component, so it learns its size only from here.
void FFTScope::resized() { view.setSize (getWidth(), getHeight()); }

bool FFTScope::hasNewFrame()
{
    const auto pictures = view.getPicturesFinished();
    // Tested for inequality, so several pictures finished between two checks cost one repaint.
    const bool fresh = pictures != picturesShown;
    picturesShown = pictures;
    return fresh;
}

//==============================================================================
MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor* p)
    : processor (p)
    , hiKnob (p->params[MultiBandEQProcessor::hiIndex])
    , midKnob (p->params[MultiBandEQProcessor::midIndex])
    , midHiKnob (p->params[MultiBandEQProcessor::midHiIndex])
    , lowKnob (p->params[MultiBandEQProcessor::lowIndex])
    , scope (&p->analyser)
{
    setName ("MultiBand EQ");
    setFocusContainerType (FocusContainerType::focusContainer);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    for (auto* c : std::initializer_list<juce::Component*>{&lowKnob, &midKnob, &midHiKnob, &hiKnob, &scope})
        addAndMakeVisible (c);
    startTimer (50);
    // Comes last because it runs resized, which places the children.
    setSize (450, 250);
}

MultiBandEQ_UI::~MultiBandEQ_UI() { stopTimer(); }

void MultiBandEQ_UI::resized()
{
    const auto w = getWidth(), h = getHeight();
    scope.setBounds (0, 0, w, (int) (0.55 * h));
    // At a height of 250 the scope gets 137 pixels and the knobs start at 141, 108 high.
    const auto top = (int) (0.55 * h + 4.0);
    const auto height = (int) (h - (0.55 * h + 4.0));
    const auto q = w / 4;
    int x = 0;
    for (auto* knob : {&lowKnob, &midKnob, &midHiKnob, &hiKnob})
    {
        knob->setBounds (x, top, q, height);
        x += q;
    }
}

//==============================================================================
juce::Component* MultiBandEQProcessor::createNativeUI() { return new MultiBandEQ_UI (this); }
