/*
 * Builds the editor of the audio-driven modulator and implements its self-drawn controls. The
 * sliders bind to parameters, the chooser writes the source index straight to the modulator, and
 * the shape control edits the shape parameter by click or drag. The input meter and the output
 * indicator change nothing: they fetch the modulator's current levels when they paint and run 50
 * ms timers. Each of them turns its numbers into a drawing through a small static function that
 * needs no component.
 */
#include "strip/AudioModUI.h"

#include "ui/Shine.h"

juce::Component* AudioMod::getEditor() { return new AudioModUI (this); }

namespace
{
// In the units of the shape parameter, and in the same order as the names in anchorName, which are
// looked up by the same index.
constexpr float anchors[] = {-100.0f, 0.0f, 100.0f};

juce::DrawablePath sourceIcon (bool handledElsewhere)
{
    juce::DrawablePath icon;
    // Under a different look-and-feel the path stays empty, and the source is listed with a blank
    // icon.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        icon.setPath ((handledElsewhere ? sheet->sineIcon : sheet->speakerIcon).getPath());
    icon.setStrokeFill (juce::Colours::lightgreen);
    // A fully transparent fill leaves just the green outline.
    icon.setFill (juce::Colours::lightgreen.withAlpha (0.0f));
    return icon;
}
} // namespace

AudioModUI::AudioModUI (AudioMod* mod)
    : AutoModUI (mod)
    , audio (mod)
    , depth (&mod->depth)
    , range (&mod->rangeParam)
    , skew (&mod->skew)
    , time (&mod->speed)
    , hold (&mod->step)
    , transfer (&mod->logMode)
    , shape (mod)
    , meter (mod)
    , indicator (mod)
{
    for (juce::Component* c :
         {(juce::Component*) &depth, (juce::Component*) &range, (juce::Component*) &skew, (juce::Component*) &time,
          (juce::Component*) &hold, (juce::Component*) &transfer, (juce::Component*) &shape, (juce::Component*) &source,
          (juce::Component*) &meter, (juce::Component*) &indicator})
        addAndMakeVisible (c);
    hold.labelOnly = true;
    transfer.labelOnly = true;

    // Runs before onChange is assigned, so filling the list for the first time does not write back
    // to sourceIndex.
    fillSourceChooser();
    source.onChange = [this]
    {
        if (audio != nullptr)
            audio->sourceIndex = source.getSelectedId();
    };

    depth.setTooltip ("Depth\nAmount of audio-rate modulation.");
    skew.setTooltip ("Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes.");
    time.setTooltip ("Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal.");
    hold.setTooltip ("Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division.");
    transfer.setTooltip ("Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression before "
                         "modulation.");
    shape.setTooltip ("Shape\nDrag left/right to adjust attack/release balance.");
    source.setTooltip ("Source\nAudio source for modulation: main input or sidechain.");
}

AudioModUI::~AudioModUI() = default;

void AudioModUI::fillSourceChooser()
{
    // A copy, so that the two stand-by entries added for an empty list do not end up in the
    // modulator's own list.
    auto list = audio->sources;
    if (list.isEmpty())
    {
        list.add ({"input", "Input", 0, false, nullptr});
        list.add ({"sidechain", "Sidechain", 2, false, nullptr});
    }
    source.clear();
    for (int i = 0; i < list.size(); ++i)
    {
        auto icon = sourceIcon (list.getReference (i).handledElsewhere);
        // The item id is the position in the list, which is why the selected id can be stored
        // directly as sourceIndex.
        source.addIconItem (icon, i, list.getReference (i).name);
    }
    // A stored index can exceed the present list: 5 with two sources selects 1. The inner jmax
    // keeps the upper limit from going below 0.
    const auto wanted = juce::jlimit (0, juce::jmax (list.size() - 1, 0), audio->sourceIndex.load());
    const auto before = source.currentIndex;
    source.setSelectedId (wanted);
    // Listeners are told by hand, and only when the selection really moved, so refilling with the
    // same choice stays silent.
    if (source.currentIndex != before)
    {
        if (source.onChange)
            source.onChange();
        source.sendChangeMessage();
        source.repaint();
    }
}

void AudioModUI::paint (juce::Graphics&)
{
    refreshColors();
    // These children paint with findColour, which by default does not ask the parent, so colours
    // set on the editor have to be copied down to them.
    for (juce::Component* c : {(juce::Component*) &source, (juce::Component*) &meter, (juce::Component*) &indicator,
                               (juce::Component*) &shape})
        copyAllExplicitColoursTo (*c);
}

void AudioModUI::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // Too small for the fixed margins to leave useful sizes; the children keep their previous
    // bounds.
    if (W < 60.0f || H < 60.0f)
        return;
    // The width is split into eight columns: the source and meter take the first, three pairs of
    // controls take two each, and the indicator and range take the last. At 400 px a column is 50,
    // giving 42 px for the narrow controls and 92 px for the wide ones.
    const auto c = W * 0.125f;
    const auto e = (int) (c - 8.0f), m = (int) (2.0f * c - 8.0f);
    const auto iH = (int) H;
    source.setBounds (4, 4, e, 24);
    meter.setBounds (4, source.getBottom(), e, iH - 28 - 4);
    skew.setBounds ((int) (c + 4.0f), 4, m, m);
    transfer.setBounds ((int) (c + 4.0f), (int) (H - (2.0f * c - 8.0f) - 4.0f), m, m);
    shape.setBounds ((int) (3.0f * c + 4.0f), 4, m, m);
    time.setBounds ((int) (3.0f * c + 4.0f), iH - 30, m, 20);
    depth.setBounds ((int) (5.0f * c + 4.0f), 4, m, m);
    hold.setBounds ((int) (5.0f * c + 4.0f), (int) (H - (2.0f * c - 8.0f) - 4.0f), m, m);
    indicator.setBounds ((int) (7.0f * c), 4, e, (int) (H - c));
    range.setBounds ((int) (7.0f * c), (int) (H - (c - 8.0f)), e, e);
}

//==============================================================================
AudioModUI::ShapeControl::ShapeControl (AudioMod* mod)
    : audio (mod)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// The strict comparison gives a tie to the lower anchor: 50 counts as 0 ("Smooth") and -50 as -100
// ("Punch").
int AudioModUI::ShapeControl::nearestAnchor (float s)
{
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs (s - anchors[i]) < std::abs (s - anchors[best]))
            best = i;
    return best;
}

juce::String AudioModUI::ShapeControl::anchorName (int anchor)
{
    static const char* const names[] = {"Punch", "Smooth", "Bloom"};
    return names[juce::jlimit (0, 2, anchor)];
}

float AudioModUI::ShapeControl::peakPosition (float s)
{
    const auto p = s / 100.0f;
    // Attack and release shares of the shape: 0 puts the peak at 0.5 and 50 puts it at 0.75. The
    // 0.001 floor keeps the result strictly between 0 and 1, and paint depends on that because it
    // divides by the position and by its remainder.
    const auto a = juce::jmax ((p + 1.0f) * 0.5f, 0.001f), r = juce::jmax ((1.0f - p) * 0.5f, 0.001f);
    return a / (a + r);
}

void AudioModUI::ShapeControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 10.0f || h < 10.0f || audio == nullptr)
        return;
    const auto s = audio->shape.getParamValue();
    const auto text = findColour (StyleColourIds::text);
    g.setColour (text);
    g.setFont (StyleSheet::getFont (juce::FontOptions ({}, 11.0f, juce::Font::italic), 0.075f));
    g.drawText (anchorName (nearestAnchor (s)), juce::Rectangle<float> (0.0f, 0.0f, w, 20.0f),
                juce::Justification::centred, true);

    const auto iw = w - 8.0f, ih = h - 24.0f - 4.0f;
    if (iw < 4.0f || ih < 4.0f)
        return;
    const auto P = peakPosition (s);
    const auto R = 1.0f - P;
    // A triangle that climbs to 1 at P and falls back to 0 at the right edge. With P = 0.75, both
    // t = 0.375 and t = 0.875 give 0.5.
    auto f = [&] (float t) { return juce::jlimit (0.0f, 1.0f, P > t ? t / P : 1.0f - (t - P) / R); };
    juce::Path curve;
    curve.startNewSubPath (4.0f, 24.0f + ih - f (0.0f) * ih);
    for (int i = 1; i <= 40; ++i)
    {
        const auto t = (float) i / 40.0f;
        curve.lineTo (t * iw + 4.0f, 24.0f + ih - f (t) * ih);
    }
    g.strokePath (curve, juce::PathStrokeType (1.25f));
    g.setColour (text.withAlpha (0.25f));
    // Marks the exact peak, which may fall between two of the 40 sampled steps.
    g.fillRect (juce::Rectangle<float> (P * iw + 4.0f - 0.5f, 24.0f, 1.0f, ih));
    paintShine (g, this);
}

void AudioModUI::ShapeControl::mouseDown (const juce::MouseEvent& e)
{
    if (audio == nullptr)
        return;
    if (e.y <= 20)
    {
        // A click on the caption moves to the anchor after the nearest one and wraps around: 30 is
        // nearest to 0, so it jumps to 100, and the next click goes to -100.
        const auto next = (nearestAnchor (audio->shape.getParamValue()) + 1) % 3;
        audio->shape.setParamValue (anchors[next]);
        // Makes mouseDrag ignore the rest of this press, so a slight movement does not shift the
        // anchor just chosen.
        dragging = false;
        repaint();
        return;
    }
    // Drags use the 0..1 value, unlike the anchors, which are set in parameter units.
    dragStartValue = audio->shape.getValue();
    dragging = true;
    setMouseCursor (juce::MouseCursor::NoCursor);
    // No distance has been covered yet, so this writes the starting value back, and a plain click
    // leaves the shape where it was.
    mouseDrag (e);
}

void AudioModUI::ShapeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || audio == nullptr || getWidth() < 10 || getHeight() < 10)
        return;
    // Dragging across the control's full width covers the whole range, so 25 px on a 100 px
    // control adds 0.25. Working from the starting value avoids accumulated error.
    const auto v =
        juce::jlimit (0.0f, 1.0f, dragStartValue + (float) e.getDistanceFromDragStartX() / (float) getWidth());
    audio->shape.updateValue (v, true, 0.0);
    repaint();
}

void AudioModUI::ShapeControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

//==============================================================================
AudioModUI::InputLevelMeter::InputLevelMeter (AudioMod* mod)
    : audio (mod)
{
    setTooltip ("Input Level\nCurrent audio level from the selected source.");
    startTimer (50);
}

AudioModUI::InputLevelMeter::~InputLevelMeter() { stopTimer(); }

float AudioModUI::InputLevelMeter::fillFor (float peak, bool logMode)
{
    // In log mode the peak fills the meter directly; otherwise it is placed on a scale from -60 to
    // 0 dB.
    if (logMode)
        return juce::jlimit (0.0f, 1.0f, peak);
    // The small offset keeps log10 defined at silence: a peak of 0 becomes -80 dB and clamps to an
    // empty meter, while 0.1 fills about two thirds.
    const auto x = peak + 0.0001f;
    const auto v = x > 0.0f ? (juce::jmax (20.0f * std::log10 (x), -100.0f) + 60.0f) / 60.0f : -40.0f / 60.0f;
    return juce::jlimit (0.0f, 1.0f, v);
}

void AudioModUI::InputLevelMeter::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (findColour (StyleColourIds::shade));
    if (audio == nullptr)
        return;
    const auto v = fillFor (audio->getLevels().inputPeak, audio->logMode.getParamValue() > 0.5f);
    g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - v) * H, W, v * H));
}

//==============================================================================
AudioModUI::OutputRangeIndicator::OutputRangeIndicator (AudioMod* mod)
    : audio (mod)
{
    setTooltip ("Output Range\nMin/max of the modulated signal sent to the linked parameter.");
    startTimer (50);
}

AudioModUI::OutputRangeIndicator::~OutputRangeIndicator() { stopTimer(); }

AudioModUI::OutputRangeIndicator::Bar AudioModUI::OutputRangeIndicator::barFor (float mn, float mx, bool bipolar,
                                                                                float H)
{
    if (!bipolar)
    {
        // A one-sided range shows just the larger magnitude, rising from the bottom: -0.2 and 0.5
        // in a height of 100 fill from 50 to 100.
        const auto m = juce::jmax (std::abs (mn), std::abs (mx));
        return {juce::jlimit (0.0f, H, H - m * H), H, H};
    }
    const auto c = H / 2.0f;
    // Two-sided values are measured from the middle, with positive ones above it: -0.2 and 0.5 in
    // a height of 100 give a bar from 25 to 60.
    auto y = [&] (float v) { return juce::jlimit (0.0f, H, c - v * c); };
    // When both ends lie on one side, the bar still starts at the centre line, so 0.2 and 0.5 draw
    // from 25 to 50.
    if (mn >= 0.0f)
        return {y (mx), c, c};
    if (mx <= 0.0f)
        return {c, y (mn), c};
    return {y (mx), y (mn), c};
}

void AudioModUI::OutputRangeIndicator::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (findColour (StyleColourIds::shade));
    if (audio == nullptr)
        return;
    // Taken once per paint, so that the minimum and maximum come from the same call.
    const auto levels = audio->getLevels();
    const auto bar = barFor (levels.outputMin, levels.outputMax, audio->rangeParam.getValue() >= 0.5f, H);
    // With no modulation top and bottom coincide, and just the baseline is drawn.
    if (bar.bottom > bar.top)
    {
        g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.66f));
        g.fillRect (juce::Rectangle<float> (0.0f, bar.top, W, bar.bottom - bar.top));
    }
    g.setColour (findColour (StyleColourIds::text));
    g.fillRect (juce::Rectangle<float> (0.0f, bar.baseline, W, 1.0f));
}
