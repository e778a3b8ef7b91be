#include "strip/ModSlider.h"

ModSlider::ModSlider (juce::ReferenceCountedObjectPtr<AutoMod> m)
    : SyncRepaintProxy (this, [this] { return readingWatch.moved (mod.get()); })
    , mod (std::move (m))
{
    setRange (-100.0, 100.0, 0.0);
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
    // A double-click, or a click with alt held, takes the link back to no amount.
    setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

float ModSlider::getLatestOutput() const
{
    if (mod == nullptr)
        return 0.0f;

    // The modulator's display history is fed by the audio thread through its queue; its newest value is the
    // output the last block ended on.
    const auto history = mod->getLatestData();
    return history.isEmpty() ? 0.0f : juce::jlimit (-1.0f, 1.0f, history.getLast());
}

void ModSlider::paint (juce::Graphics& g)
{
    if (mod != nullptr)
    {
        const float a = getLatestOutput();
        const float h = (float) getHeight(), w = (float) getWidth();
        const float top = h * (1.0f - a) * 0.5f;
        const float middle = (float) (getHeight() / 2);

        g.setGradientFill (juce::ColourGradient (mod->colour.withAlpha (0.1f), 0.0f, h / 2.0f,
                                                 mod->colour.withAlpha (0.66f), 0.0f, top, false));
        g.drawLine (3.0f, middle, 3.0f, top, 4.0f);
        g.drawLine (w - 3.0f, middle, w - 3.0f, top, 4.0f);
    }

    juce::Slider::paint (g);
}
