/*
 * Makes a knob for each parameter and listens to the processor, whose change messages lead through
 * refreshUI to a new layout.
 */
#include "panels/VocoderUI.h"

#include "effects/Vocoder.h"
#include "ui/RefreshGuard.h"

VocoderUI::VocoderUI (Vocoder* p)
    : processor (p)
{
    for (auto* param : processor->params)
        addAndMakeVisible (sliders.add (new HM_Slider (param)));

    processor->addChangeListener (this);
    refreshUI();
    setSize (600, 250);
}

VocoderUI::~VocoderUI()
{
    processor->removeChangeListener (this);
    sliders.clear();
}

void VocoderUI::refreshUI()
{
    if (isReadyForRefresh (*this, *sharedData))
        resized();
}

void VocoderUI::resized()
{
    const int xs[] = {10, 120, 240};
    // Copes with fewer than three parameters; a fourth knob would keep its empty bounds and stay
    // unseen.
    for (int i = 0; i < 3 && i < sliders.size(); ++i)
        sliders[i]->setBounds (xs[i], 10, 80, 80);
}

//==============================================================================
juce::Component* Vocoder::createNativeUI() { return new VocoderUI (this); }
