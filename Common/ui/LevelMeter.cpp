/*
 * Two level displays that poll their source. hasNewFrame compares the current levels with those of
 * its last call to tell whether a repaint is worthwhile, and paint then reads the levels afresh
 * and draws them. In the audio meter, setAudioNode and addSliderParam supply the fader and the dB
 * range, resized builds the gradient for the height, and the static helpers turn linear levels
 * into positions over that range. The MIDI meter spreads one level over a column of dots.
 */
#include "ui/LevelMeter.h"
#include "ui/SeenOnScreen.h"

#include "processor/InternalPlugin.h"

#include <atomic>

AudioLevelIndicator::AudioLevelIndicator (AudioNode* nodeToShow, juce::String name)
{
    // Set before the node, because addSliderParam takes the parameter's name only while the meter
    // has none.
    setName (name);
    setAudioNode (nodeToShow);
    setWantsKeyboardFocus (false);
}

AudioLevelIndicator::~AudioLevelIndicator() { slider.reset(); }

void AudioLevelIndicator::setAudioNode (AudioNode* nodeToShow)
{
    node = nodeToShow;
    if (node != nullptr)
        addSliderParam (&node->volume, true);
}

void AudioLevelIndicator::addSliderParam (MidiParam* param, bool followRange)
{
    slider = std::make_unique<HM_Slider> (param);
    addAndMakeVisible (*slider);

    if (param != nullptr)
    {
        if (getName().isEmpty())
            setName (param->getName (10));
        if (slider->getName() != getName())
        {
            slider->setName (getName());
            slider->refreshLabel();
        }
    }
    slider->style = juce::Slider::LinearVertical;

    if (param != nullptr)
    {
        const auto& range = param->getMaxRange();
        const auto lo = range.start, hi = range.end;
        // The fader's reset lands on 0 dB. Given in real units, the default is placed through the range's
        // skew; as a linear fraction taken for a position it would land near +4 dB on a node's volume.
        if (hi > lo)
            param->setDefaultValue (0.0f, false);

        if (followRange)
        {
            // Ends with maxDb at hi and minDb at the lower of lo and hi, so the range may collapse
            // but cannot turn over; paint skips a collapsed one.
            minDb = lo;
            maxDb = juce::jmax (maxDb, lo);
            maxDb = hi;
            minDb = juce::jmin (minDb, hi);
        }
    }

    showSlider = true;
    // The meter's size has not changed, so the new slider has to be placed by hand.
    resized();
}

void AudioLevelIndicator::setSliderVisible (bool visible)
{
    showSlider = visible;
    resized();
}

void AudioLevelIndicator::resized()
{
    const int w = getWidth(), h = getHeight();
    if (slider != nullptr)
    {
        slider->setBounds (0, 0, w, h);
        // showSlider keeps the caller's wish, so a fader hidden for lack of room returns when the
        // meter grows.
        slider->setVisible (w > 10 && h > 30 && showSlider);
    }

    // Runs from the bottom (position 0) to the top (1), in pixels, hence rebuilt on each resize.
    // Over -80..0 dB the stop at 0.75 is -20 dB and the one at 0.95 is -4 dB.
    gradient = juce::ColourGradient (juce::Colours::darkgreen.withAlpha (0.0f).withSaturation (0.9f), 0.0f, (float) h,
                                     juce::Colours::red, 0.0f, 0.0f, false);
    const auto stop = [] (juce::Colour c) { return c.withBrightness (0.9f).withSaturation (0.9f); };
    gradient.addColour (0.45, stop (juce::Colours::green));
    gradient.addColour (0.75, stop (juce::Colours::yellow));
    gradient.addColour (0.95, stop (juce::Colours::orange));
}

float AudioLevelIndicator::toDb (float linear)
{
    // Zero has no logarithm, so it takes the floor directly.
    return linear > 0.0f ? juce::jmax (20.0f * std::log10 (linear), -100.0f) : -100.0f;
}

float AudioLevelIndicator::barTop (float rms, float lowDb, float highDb, float h)
{
    // An RMS of 0.1 is -20 dB, 0.75 of the range -80..0, so with h = 200 the top is at 50. y grows
    // downwards: h means an empty bar.
    const auto r = (toDb (rms) - lowDb) / (highDb - lowDb);
    return r < 0.0f ? h : (1.0f - juce::jmin (r, 1.0f)) * h;
}

float AudioLevelIndicator::peakPosition (float peak, float lowDb, float highDb)
{
    return juce::jlimit (0.0f, 1.0f, (toDb (peak) - lowDb) / (highDb - lowDb));
}

float AudioLevelIndicator::warningAlpha (float peak)
{
    // Takes the position from peakPosition, not a linear level: over -80..0 dB the warning starts
    // at -2 dB, and position 0.9875 gives 0.165.
    return peak > 0.975f ? juce::jlimit (0.0f, 1.0f, (peak - 0.975f) * 0.33f / 0.025f) : 0.0f;
}

bool AudioLevelIndicator::hasNewFrame()
{
    // Asked only while the meter is seen, so querying the node (which switches metering on) is due here.
    if (node == nullptr)
        return false;

    const std::array<float, 4> levels{node->getOutputLevel (0), node->getOutputLevel (1), node->getPeakLevel (0),
                                      node->getPeakLevel (1)};
    const bool moved = levels != levelsSeen;
    levelsSeen = levels;
    // A held peak falls by 5 % of its distance a frame: after 90 frames less than 1 % of it is left.
    constexpr int holdFrames = 90;
    return freshOrSettling (moved, holdFrames);
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    // A meter that is not showing does not query its node (which would switch metering on) and keeps its holds.
    if (!cantrel::isShowingCheaply (*this) || node == nullptr || maxDb <= minDb)
        return;

    // JUCE ignores an unchanged alpha, so this does not make paint trigger itself over and over.
    setAlpha (0.75f);
    const auto W = (float) getWidth(), H = (float) getHeight();

    for (int c = 0; c < 2; ++c)
    {
        // With W = 20 the bars are centred at 5 and 15 and are 9 wide, leaving a gap of one pixel.
        const auto x = c == 0 ? 0.25f * W : 0.75f * W;
        const auto top = barTop (node->getOutputLevel (c), minDb, maxDb, H);
        const auto p = peakPosition (node->getPeakLevel (c), minDb, maxDb);
        const juce::Line<float> bar (x, H, x, top);

        g.setGradientFill (gradient);
        g.drawLine (bar, W / 2.0f - 1.0f);

        auto& k = peakHold[(size_t) c];
        // One step per repaint: with a silent peak a hold of 1 goes to 0.95, then 0.9025.
        k = nextHold (k, p);
        const auto holdY = (1.0f - k) * H;
        g.setColour (gradient.getColourAtPosition ((double) k).withMultipliedBrightness (1.25f));
        // The marker hangs 2 pixels down from the hold, so at 0 it falls below the meter and is
        // not seen.
        g.drawLine (x, holdY, x, holdY + 2.0f, W / 2.0f);

        if (const auto alpha = warningAlpha (p); alpha > 0.0f)
        {
            g.setColour (juce::Colours::red.withAlpha (alpha));
            g.drawLine (bar, W / 2.0f - 1.0f);
        }
    }
}

//==============================================================================
MidiLevelIndicator::MidiLevelIndicator (InternalPlugin* sourceToShow, int index)
    : source (sourceToShow)
    , levelIndex (index)
{
}

int MidiLevelIndicator::numDots (int width, int height)
{
    if (width <= 0)
        return 0;
    // Whole dots about as tall as the meter is wide: 10 x 85 gives 8, 10 x 20 the minimum of 4, 10
    // x 200 the maximum of 12.
    const int q = height / width;
    return q < 4 ? 4 : juce::jmin (12, q);
}

float MidiLevelIndicator::dotBrightness (float level, int k, int n)
{
    // Dot k covers k/n to (k + 1)/n. At level 0.6 with 8 dots, dots 0 to 3 are full, dot 4 has 0.8
    // and the rest 0.
    return juce::jlimit (0.0f, 1.0f, (level - (float) k / (float) n) * (float) n);
}

float MidiLevelIndicator::getLevel() const
{
    if (levelOverride)
        return levelOverride();
    // The audio thread publishes the levels atomically; read them the same way.
    if (auto* plugin = source.get())
        return std::atomic_ref<float> (levelIndex == 0 ? plugin->midiInLevel : plugin->midiOutLevel)
            .load (std::memory_order_relaxed);
    return 0.0f;
}

bool MidiLevelIndicator::hasNewFrame()
{
    const auto level = getLevel();
    const bool moved = level != levelSeen;
    // Starts at -1, so the first call reports a frame even for a level of 0.
    levelSeen = level;
    return moved;
}

void MidiLevelIndicator::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int n = numDots (W, H);
    if (n == 0)
        return;

    // Read once, so all dots show the same level even if the audio thread changes it meanwhile.
    const auto level = getLevel();
    const auto d = (float) H / (float) n;
    for (int k = 0; k < n; ++k)
    {
        // A factor of 0 gives a black dot, so unlit dots stay visible as dark circles.
        g.setColour (juce::Colours::yellow.withMultipliedBrightness (dotBrightness (level, k, n)));
        // Dot 0 sits at the bottom; the half-pixel inset keeps neighbours one pixel apart.
        g.fillEllipse ((float) (W / 2) - d / 2.0f + 0.5f, (float) H - (float) (k + 1) * d + 0.5f, d - 1.0f, d - 1.0f);
    }
}
