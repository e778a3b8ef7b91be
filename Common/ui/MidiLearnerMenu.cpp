/*
 * Provides a learner's context menu and the glow that shows its learn state. A Ctrl or right click
 * opens the menu without blocking, and the chosen item's id comes back later to midiMenuCallback,
 * which arms MIDI or key learning or clears the mapping. getGlowEffect turns the learn flags into
 * a radius and a colour, and applyEffect draws with those.
 */
#include "parameters/MidiLearner.h"

#include "ui/DisplayWindow.h"

// The values are kept here as well as handed to setGlowProperties, because applyEffect reads
// radius and colour itself.
void MidiGlowEffect::setGlow (float newRadius, juce::Colour newColour)
{
    radius = newRadius;
    colour = newColour;
    setGlowProperties (newRadius, newColour);
}

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    // Radius 3 at scale 2 gives a kernel of 12; radius 0 gives 0, which skips the blur altogether.
    const auto kernelSize = juce::roundToInt (scaleFactor * radius * 2.0f);

    if (kernelSize > 0)
    {
        juce::Image glow (image.getFormat(), image.getWidth(), image.getHeight(), true);
        juce::ImageConvolutionKernel kernel (kernelSize);
        kernel.createGaussianBlur (radius);
        // The Gaussian kernel sums to 1, so this raises its sum to the radius. At radius 3 the
        // halo is three times as dense as a plain blur.
        kernel.rescaleAllValues (radius);
        kernel.applyToImage (glow, image, image.getBounds());

        g.setColour (colour.withMultipliedAlpha (alpha));
        // The last argument uses only the blurred image's alpha, as a mask filled with the glow
        // colour. It is drawn before the image so that the halo stays behind it.
        g.drawImageAt (glow, 0, 0, true);
    }

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0, false);

    // A faint wash of the learn colour over the whole component, so a small control still reads as armed.
    if (const auto tint = juce::jmin (0.2f, colour.getFloatAlpha()); tint > 0.0f)
        g.fillAll (colour.withAlpha (tint));
}

//==============================================================================
juce::PopupMenu MidiLearner::getMidiLearnMenu()
{
    juce::PopupMenu menu;
    menu.addItem (addMidiTriggerId, "Add Midi Trigger");
    menu.addItem (addKeyTriggerId, "Add Keyboard Trigger");
    menu.addItem (clearTriggersId, "Clear Triggers");

    if (const auto key = getMappedKey(); key.getKeyCode() != 0)
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        // Added disabled: the line only informs and can't be chosen.
        menu.addColouredItem (keyItemId, "Key: " + key.getTextDescription(), juce::Colours::cyan, false);
    }

    // Held until the menu is returned, since the loop reads the live message list.
    const juce::ScopedLock sl (getMapLock());
    const auto& messages = getMappedMessages();

    if (!messages.isEmpty())
    {
        menu.addSectionHeader ("Mapped MIDI:");

        // Runs from the last message to the first, with ids tied to the list index: three messages
        // give offsets 2, 1, 0.
        for (int i = messages.size(); --i >= 0;)
            menu.addColouredItem (firstMappedMessageId + i, messages[i]->message.getDescription(),
                                  juce::Colours::green);
    }

    return menu;
}

bool MidiLearner::displayMenuIfAppropriate (juce::Component* target)
{
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();

    if (!(mods.isCtrlDown() || mods.isRightButtonDown()))
        return false;

    // The menu outlives this call, so the learner may be gone when the user chooses. The callback
    // then finds null and does nothing.
    juce::WeakReference<MidiLearner> weakThis (this);
    getMidiLearnMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                                      [weakThis] (int result)
                                      {
                                          if (auto* learner = weakThis.get())
                                              learner->midiMenuCallback (result);
                                      });
    return true;
}

void MidiLearner::midiMenuCallback (int result)
{
    switch (result)
    {
        case addMidiTriggerId:
            mapNextMidi();
            break;

        case clearTriggersId:
            clearMap();
            break;

        case addKeyTriggerId:
            enableKeyLearn (true);
            DisplayWindow::showMessage ("Press any key to map it to this parameter");
            break;

        default:
            break;
    }
}

MidiGlowEffect* MidiLearner::getGlowEffect()
{
    const auto keyLearn = isKeyLearnEnabled();

    // MIDI learning decides first: orange when something is mapped, else cyan if key learning is
    // armed too, else green.
    if (isMidiLearnEnabled())
    {
        const auto anythingMapped = isMappedToMidi();
        glowEffect.setGlow (3.0f, anythingMapped ? juce::Colours::orange
                                                 : (keyLearn ? juce::Colours::cyan : juce::Colours::green));
    }
    else if (keyLearn)
    {
        glowEffect.setGlow (3.0f, juce::Colours::cyan);
    }
    else
    {
        // Radius 0 skips the blur and a transparent colour gives no wash, so the image is drawn
        // unchanged.
        glowEffect.setGlow (0.0f, juce::Colours::transparentBlack);
    }

    return &glowEffect;
}
