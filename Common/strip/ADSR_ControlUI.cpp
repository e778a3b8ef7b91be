/*
 * Keeps one envelope graph and four knobs pointed at the same envelope. The knobs are addressed by
 * index, and the order attack, decay, sustain, release is shared by the parameter list, the
 * captions and the enabling of single knobs, so it must change in all of them together. Switching
 * envelopes rebinds the graph first and then the knobs.
 */
#include "strip/ADSR_ControlUI.h"

namespace
{
// Takes a reference, so callers must rule out a null envelope first.
std::array<MidiParam*, 4> stageParams (ADSRMod& mod) { return {&mod.attack, &mod.decay, &mod.sustain, &mod.release}; }
} // namespace

ADSR_ControlUI::ADSR_ControlUI (ADSRMod* mod)
    : graph (mod)
{
    setName ("Envelope");
    adsr = mod;
    addAndMakeVisible (graph);
    setRepaintsOnMouseActivity (true);

    static const char* const names[] = {"A", "D", "S", "R"};
    for (int k = 0; k < 4; ++k)
    {
        auto* knob = knobs.add (new HM_Slider (mod != nullptr ? stageParams (*mod)[(size_t) k] : nullptr));
        addAndMakeVisible (knob);
        knob->drawAsKnob = true;
        if (knob->getName() != names[k])
        {
            knob->setName (names[k]);
            knob->refreshLabel();
        }
    }
    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    // The graph stops listening to the envelope before the knobs go.
    removeChildComponent (&graph);
    graph.setADSR (nullptr);
    while (!knobs.isEmpty())
        knobs.removeLast();
}

void ADSR_ControlUI::setADSR (ADSRMod* mod)
{
    jassert (mod != nullptr);
    if (mod == nullptr)
        return;
    adsr = mod;
    graph.setADSR (mod);
    // The graph must already be listening here: this message marks its shape for rebuilding, which
    // setADSR on the graph does not do itself.
    mod->sendSynchronousChangeMessage();
    mod->sendChangeMessage();

    // Each knob binds to the new envelope's own parameter, so the previous envelope's values, automation
    // and presets stay its own.
    const auto params = stageParams (*mod);
    for (int k = 0; k < knobs.size(); ++k)
        knobs[k]->setMidiParam (params[(size_t) k], false);
}

void ADSR_ControlUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (adsr != nullptr && knobs.size() == 4)
    {
        // Without a decay stage the envelope has no plateau below full level, so both D and S are
        // disabled.
        knobs[1]->setEnabled (adsr->hasDecay.load());
        knobs[2]->setEnabled (adsr->hasDecay.load());
    }
    repaint();
}

void ADSR_ControlUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    // From 111 px up the controls are drawn as knobs under a graph of 60% height: 200 px splits
    // into 120 and 80. Lower panels give the graph 80%, so 100 px splits into 80 and 20.
    const bool tall = H >= 111;
    for (auto* knob : knobs)
        knob->drawAsKnob = tall;
    const auto graphHeight = (int) ((tall ? 0.6f : 0.8f) * (float) H);
    graph.setBounds (0, 0, W, graphHeight);

    // For a width of 150 each knob has 138 / 4 = 34.5 px plus a 4 px gap, so they start at 0, 38,
    // 77 and 115.
    const auto c = (float) (W - 12) * 0.25f;
    const auto top = graph.getBottom();
    for (int k = 0; k < knobs.size(); ++k)
        knobs[k]->setBounds ((int) ((float) k * c + 4.0f * (float) k), top, (int) c, H - top);
}
