/*
 * Connects the recorder's controls to the processor: the record button passes on its toggle state,
 * the clear button walks the modulator list, and the view button calls whatever its owner set. The
 * record button polls on its own timer, repainting only when its phase and armed state differ from
 * the pair last shown; painting then reads the play head afresh. A null processor leaves recording
 * and clearing without effect and the ring undrawn.
 */
#include "strip/AutomationRecorder.h"

#include "modulation/SeqMod.h"
#include "processor/InternalPlugin.h"

namespace
{
StyleSheet* styleSheet() { return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()); }
} // namespace

AutomationRecorder::AutomationRecorder (InternalPlugin* p)
    : length (p != nullptr ? &p->recordLengthParam : nullptr)
    , sync (p != nullptr ? &p->recordSyncParam : nullptr)
    , recButton (p)
    , processor (p)
{
    if (auto* sheet = styleSheet())
    {
        recButton.setImages (&sheet->recordIcon, nullptr, nullptr, nullptr, &sheet->recordOnIcon);
        viewButton.setImages (&sheet->popOutIcon);
    }
    recButton.setClickingTogglesState (true);
    // The button flips its toggle before this runs, so the state read here is the new one.
    recButton.onClick = [this]
    {
        if (processor != nullptr)
            processor->setRecordMods (recButton.getToggleState());
    };
    clearButton.onClick = [this] { clearRecorded(); };
    viewButton.onClick = [this]
    {
        if (onShowAutomation)
            onShowAutomation();
    };

    for (const auto& [knob, name] :
         {std::pair<HM_Slider*, const char*> (&length, "Len"), std::pair<HM_Slider*, const char*> (&sync, "sync")})
        if (knob->getName() != name)
        {
            knob->setName (name);
            knob->refreshLabel();
        }

    for (juce::Component* c : {(juce::Component*) &clearButton, (juce::Component*) &length, (juce::Component*) &sync,
                               (juce::Component*) &recButton, (juce::Component*) &viewButton})
        addAndMakeVisible (c);
    setAlwaysOnTop (true);
}

AutomationRecorder::~AutomationRecorder() = default;

void AutomationRecorder::clearRecorded()
{
    if (processor == nullptr)
        return;
    // Runs from the end because a removal moves later entries down; counting up would skip the
    // entry after each removed one.
    for (int i = processor->mods.size() - 1; i >= 0; --i)
    {
        auto mod = processor->getMod (i);
        if (mod == nullptr || mod->getType() != AutoMod::SEQ)
            continue;
        if (auto* seq = dynamic_cast<SeqMod*> (mod.get()); seq != nullptr && seq->wasRecorded.load())
            processor->removeMod (i);
        processor->sendChangeMessage();
    }
}

void AutomationRecorder::resized()
{
    const auto W = getWidth(), H = getHeight();
    if (W < H)
    {
        const auto s = H / 2;
        recButton.setBounds (0, 0, s, s);
        clearButton.setBounds (s, 0, s, s);
        length.setBounds (0, s, s, s);
        sync.setBounds (s, s, s, s);
        return;
    }
    // Squares two pixels smaller than the height: at 30 the side is 28, so record spans 12 to 40,
    // clear 40 to 68, length 69 to 97 and sync 98 to 126.
    const auto s = H - 2;
    recButton.setBounds (12, 1, s, s);
    clearButton.setBounds (recButton.getRight(), 1, s, s);
    length.setBounds (clearButton.getRight() + 1, 1, s, s);
    sync.setBounds (length.getRight() + 1, 1, s, s);
}

//==============================================================================
AutomationRecorder::RecButton::RecButton (InternalPlugin* p)
    : juce::DrawableButton ("Rec", juce::DrawableButton::ImageFitted)
    , processor (p)
{
    startTimer (100);
}

AutomationRecorder::RecButton::~RecButton() { stopTimer(); }

// Position 6 gives fmod (1.5, 1), which is 0.5, half a turn. Before zero the phase is negative, -1
// becoming -0.25, and the ring sweeps the other way.
double AutomationRecorder::RecButton::ringPhase (double ppq) { return std::fmod (ppq * 0.25, 1.0); }

juce::Colour AutomationRecorder::RecButton::ringColour (double phase, bool armed)
{
    return armed ? juce::Colours::orange.withBrightness (0.4f + 0.4f * (float) phase)
                 : juce::Colours::grey.withBrightness (0.4f);
}

bool AutomationRecorder::RecButton::hasSequencer() const
{
    if (processor == nullptr)
        return false;
    // The loop has no bound of its own: it relies on getMod answering null past the last
    // modulator.
    for (int i = 0;; ++i)
    {
        auto mod = processor->getMod (i);
        if (mod == nullptr)
            return false;
        if (mod->getType() == AutoMod::SEQ)
            return true;
    }
}

std::pair<double, bool> AutomationRecorder::RecButton::ringState() const
{
    // A real phase lies strictly between -1 and 1, so -1 can stand for no ring.
    if (!hasSequencer())
        return {-1.0, false};
    double ppq = 0.0;
    if (const auto position = shared->playHead.getPosition(); position.hasValue())
        ppq = position->getPpqPosition().orFallback (0.0);
    return {ringPhase (ppq), processor->recordMods};
}

void AutomationRecorder::RecButton::timerCallback()
{
    if (const auto state = ringState(); state != ringShown)
    {
        ringShown = state;
        repaint();
    }
}

void AutomationRecorder::RecButton::paint (juce::Graphics& g)
{
    juce::DrawableButton::paint (g);
    // This also covers a null processor, which is dereferenced for the colour below.
    if (!hasSequencer())
        return;
    double ppq = 0.0;
    if (const auto position = shared->playHead.getPosition(); position.hasValue())
        ppq = position->getPpqPosition().orFallback (0.0);
    const auto phase = ringPhase (ppq);
    juce::Path ring;
    ring.addPieSegment (getLocalBounds().toFloat(), 0.0f, juce::MathConstants<float>::twoPi * (float) phase, 0.66f);
    g.setColour (ringColour (phase, processor->recordMods));
    g.fillPath (ring);
}
