/*
 * Builds the ADSR modulator's editor, lays it out and runs its trigger strip. The knobs are bound
 * to the modulator's parameters when constructed, whereas the strip bypasses parameters: it reads
 * the input level and reads and writes the trigger level on the modulator itself. Those levels are
 * linear, so they pass through decibels on their way to and from the strip's 0..1 height. A 50 ms
 * timer keeps the strip current.
 */
#include "strip/ADSRModUI.h"

#include "ui/Shine.h"

juce::Component* ADSRMod::getEditor() { return new ADSRModUI (this); }

namespace
{
// Zero and negative levels go straight to the -100 dB floor, since log10 has no finite value for
// them; 0.5 gives about -6 dB.
float levelToDb (float level) { return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f; }
} // namespace

ADSRModUI::ADSRModUI (ADSRMod* mod)
    : AutoModUI (mod)
    , adsr (mod)
    , graph (mod)
    , attack (&mod->attack)
    , decay (&mod->decay)
    , sustain (&mod->sustain)
    , release (&mod->release)
    , attackSlope (&mod->attackSlope)
    , decaySlope (&mod->decaySlope)
    , releaseSlope (&mod->releaseSlope)
    , sync (&mod->syncParam)
    , trigger (mod)
{
    addAndMakeVisible (graph);
    for (auto* knob : {&attack, &decay, &sustain, &release})
        addAndMakeVisible (knob);

    const std::pair<HM_Slider*, std::pair<const char*, const char*>> captions[] = {
        {&attack, {"A", "Attack Time\nhow quickly the sound builds"}},
        {&decay, {"D", "Decay Time\nhow quickly the sound falls back"}},
        {&sustain, {"S", "Sustain Level\nhow loud this is when held"}},
        {&release, {"R", "Release Time\nhow quickly the sound fades away"}},
    };
    for (const auto& [knob, text] : captions)
    {
        if (knob->getName() != text.first)
        {
            knob->setName (text.first);
            knob->refreshLabel();
        }
        knob->setTooltip (text.second);
    }

    // Built and shown like the others, but the layout gives it no room: tempo sync is not offered here.
    sync.setTooltip ("Sync: Lock the envelope to the host tempo.");
    addAndMakeVisible (sync);
    addAndMakeVisible (trigger);
}

ADSRModUI::~ADSRModUI()
{
    // This body runs before the members are destroyed, so the timer stops and the graph leaves the
    // envelope's listeners while both still exist.
    trigger.stopTimer();
    graph.setADSR (nullptr);
}

juce::Rectangle<int> ADSRModUI::captionArea() const
{
    // The strip is only 12 px wide; the word is centred on it over the gap up to the graph.
    return {trigger.getX() - 4, 0, trigger.getWidth() + 8, 20};
}

void ADSRModUI::paint (juce::Graphics& g)
{
    refreshColors();
    g.setColour (findColour (StyleColourIds::text));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("Hit", captionArea(), juce::Justification::centred, true);
}

void ADSRModUI::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // At a width of 300 the strip gets min (30, 20) - 8 = 12 px, the graph starts at 2 + 12 + 8 =
    // 22 and is 278 wide, and each knob takes 278 / 4 = 69 px.
    trigger.setBounds (2, 22, (int) juce::jmin (0.1f * W, 20.0f) - 8, (int) (H - 22.0f - 4.0f));
    const auto c = trigger.getRight() + 8;
    graph.setBounds (c, 0, (int) (W - (float) c), (int) (0.6f * H));
    const auto top = graph.getBottom() + 4;
    const auto q = graph.getWidth() / 4;
    int k = 0;
    for (auto* knob : {&attack, &decay, &sustain, &release})
        knob->setBounds (c + k++ * q, top, q, (int) (H - (float) top));
    for (auto* knob : {&attackSlope, &decaySlope, &releaseSlope})
        knob->setBounds (0, 0, 0, 0);
}

//==============================================================================
ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod* mod)
    : adsr (mod)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    onValueChange = [this]
    {
        // Only the user's own press sets the threshold: wheel and programmatic changes do not.
        if (!isMouseButtonDown (true) || adsr == nullptr)
            return;
        const auto p = (float) valueToProportionOfLength (getValue());
        // The strip's height spans 60 dB: the middle, p = 0.5, gives -30 dB and stores about
        // 0.032, and the bottom stores 0.001, not silence.
        const auto db = 60.0f * p - 60.0f;
        adsr->triggerLevel = db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
        repaint();
    };
    startTimer (50);
}

ADSRModUI::TriggerLevel::~TriggerLevel() { stopTimer(); }

// Full level 1.0 gives 1 and 0.1 (-20 dB) gives about 0.67. Levels under -60 dB come out negative,
// so callers have to clamp.
float ADSRModUI::TriggerLevel::levelToProportion (float level) { return (levelToDb (level) + 60.0f) / 60.0f; }

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (findColour (StyleColourIds::shade));
    if (adsr == nullptr)
        return;

    const auto input = adsr->lastInputLevel.load();
    const auto l = input > 0.0f ? juce::jlimit (0.0f, 1.0f, levelToProportion (input)) : 0.0f;
    g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - l) * H, W, l * H));

    const auto threshold = adsr->triggerLevel.load();
    // The -1 marks a threshold of zero as below the scale. It and thresholds under -60 dB put the
    // line on the bottom edge, and those above 0 dB put it on the top edge.
    const auto t = threshold > 0.0f ? levelToProportion (threshold) : -1.0f;
    const auto y = t < 0.0f ? H : H * (1.0f - juce::jmin (t, 1.0f));
    g.setColour (findColour (StyleColourIds::text));
    g.drawLine (2.0f, y, W - 2.0f, y, 4.5f);

    paintShine (g, this);
}
