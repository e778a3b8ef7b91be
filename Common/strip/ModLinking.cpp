/*
 * Turns a press in link mode into a change to a modulator's links, with the lookups, names and
 * small drawing helpers that go with it. A parameter is first resolved to its master, the
 * modulator's links are searched for that master's value, and the index found decides between
 * adding, resetting and removing. The press filter remembers the last press in function statics,
 * so all its callers share one memory. List searches hold the lock only while they run, so a
 * returned index can go stale.
 */
#include "strip/ModLinking.h"

#include "modulation/MidiMod.h"
#include "parameters/ParameterValueObject.h"
#include "processor/InternalPlugin.h"
#include "ui/HM_Slider.h"

MidiParam* getLinkTarget (MidiParam* param)
{
    if (param == nullptr)
        return nullptr;

    // Resolving comes before the read below; a parameter that still has no master afterwards is
    // its own target.
    param->resolveMasterParam();
    auto* master = param->getMasterParameter();
    return master != nullptr ? master : param;
}

int findLinkTo (const AutoMod& mod, const ParameterValueObject* value)
{
    if (value == nullptr)
        return -1;

    const auto links = mod.getLinks();
    // Compares the value object, not the MidiParam, so two parameters sharing one value match. A
    // link whose parameter is gone is skipped but keeps its place in the count.
    for (int i = 0; i < links.size(); ++i)
        if (auto* p = links.getReference (i).param.get(); p != nullptr && p->getParam() == value)
            return i;
    return -1;
}

bool isLinkModifier (juce::ModifierKeys mods)
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

void linkModTo (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator, bool modifierHeld)
{
    auto* target = getLinkTarget (parameter);
    // A target without a value would get -1 from findLinkTo and so gain another link at each
    // press.
    if (target == nullptr || modulator == nullptr || target->getParam() == nullptr)
        return;

    const int index = findLinkTo (*modulator, target->getParam());
    if (index < 0)
    {
        modulator->addLink (target, 0.5f);
        return;
    }

    const float scalar = modulator->getLinks()[index].scalar;
    // With a modifier held, 0.3 is removed while 0.0 goes to 0.5, which the next such press
    // removes.
    if (modifierHeld && scalar != 0.0f)
        modulator->removeLink (index);
    else
        modulator->setLinkScalar (index, 0.5f);
}

void linkModTo (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator)
{
    linkModTo (parameter, modulator, isLinkModifier (juce::ModifierKeys::currentModifiers));
}

bool canLinkModTo (const AutoMod& mod, MidiParam* parameter)
{
    auto* target = getLinkTarget (parameter);
    if (target == nullptr || target->getParam() == nullptr)
        return false;
    // linkModTo does not repeat this test, so it has to be asked before linking.
    return mod.getType() != AutoMod::AUDIO || target->getParam()->acceptsAudioRateModulation;
}

int findModIn (AutoMod::ModList& list, const AutoMod* mod)
{
    // The unchecked read below relies on size() staying true, so both happen under one lock.
    const juce::ScopedLock sl (list.getLock());
    for (int i = 0; i < list.size(); ++i)
        if (list.getObjectPointerUnchecked (i) == mod)
            return i;
    return -1;
}

bool claimLinkPress (const juce::MouseEvent& press)
{
    static juce::Time lastTime;
    // Only compared, never dereferenced, so it may outlive the component.
    static const juce::Component* lastComponent = nullptr;
    static juce::Point<float> lastPosition;

    const auto position = press.getMouseDownScreenPosition().toFloat();
    // These three values are the same whichever listener receives the press, unlike positions
    // relative to the listening component.
    if (press.eventTime == lastTime && press.originalComponent == lastComponent && position == lastPosition)
        return false;

    lastTime = press.eventTime;
    lastComponent = press.originalComponent;
    lastPosition = position;
    return true;
}

HM_Slider* findPressedKnob (const juce::MouseEvent& press)
{
    for (auto* c = press.originalComponent; c != nullptr; c = c->getParentComponent())
        if (auto* knob = dynamic_cast<HM_Slider*> (c))
            return knob;
    return nullptr;
}

void setLinkButtonImages (juce::DrawableButton& button)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (sheet == nullptr)
        return;

    juce::DrawablePath off, on;
    for (auto* image : {&off, &on})
    {
        // A DrawablePath fills black by default; the transparent fill leaves only the stroke.
        image->setPath (sheet->linkIcon.getPath());
        image->setFill (juce::Colours::transparentBlack);
    }
    off.setStrokeFill (juce::Colours::grey);
    off.setStrokeThickness (2.3f);
    on.setStrokeFill (juce::Colours::white);
    on.setStrokeThickness (2.5f);
    // The button copies the drawables, so the locals may go out of scope.
    button.setImages (&off, nullptr, nullptr, nullptr, &on);
}

void drawVerticalCaption (juce::Graphics& g, const juce::String& text, int w, int h)
{
    juce::Graphics::ScopedSaveState save (g);
    // For w = 20 and h = 210 the box starts at (-95, 95), centred on (10, 105), the pivot of the
    // quarter turn.
    g.addTransform (
        juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) w / 2.0f, (float) h / 2.0f));
    // The rotated box is h wide and w high, centred where the panel is.
    g.drawText (text, juce::Rectangle<float> ((float) (w - h) / 2.0f, (float) (h - w) / 2.0f, (float) h, (float) w),
                juce::Justification::centred, false);
}

void PanelCollapseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto colour = findColour (getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (highlighted)
        colour = colour.brighter (0.4f);
    g.setColour (colour);
    g.setFont (StyleSheet::getFont (juce::FontOptions (11.0f), 0.0f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

juce::String getStripName (InternalPlugin& processor, const AutoMod& mod)
{
    if (const int meta = findModIn (processor.metaMods, &mod); meta >= 0)
        return "Meta " + juce::String (meta + 1);
    if (findModIn (processor.midiMods, &mod) >= 0)
        if (const auto* midi = dynamic_cast<const MidiMod*> (&mod))
            return "MIDI " + MidiMod::getMidiTypeName (midi->midiType.load());

    const auto name = mod.getName().toUpperCase();
    const int slot = findModIn (processor.mods, &mod);
    if (slot < 0)
        return name;
    // The slots show only the kind; where two show the same, the slot's place tells them apart.
    int same = 0;
    // The count includes the modulator itself, hence the test for more than one. LFOs at positions
    // 0 and 2 become "LFO 1" and "LFO 3": the number is the slot's place, not a running count.
    forEachModIn (processor.mods,
                  [&] (const juce::ReferenceCountedObjectPtr<AutoMod>& other, int)
                  {
                      if (other->getType() != AutoMod::NONE && other->getName().toUpperCase() == name)
                          ++same;
                  });
    return same > 1 ? name + " " + juce::String (slot + 1) : name;
}
