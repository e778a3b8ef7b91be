#include "strip/EnvFollModUI.h"

#include "ui/Shine.h"

juce::Component* EnvFollMod::getEditor() { return new EnvFollModUI (this); }

EnvFollModUI::EnvFollModUI (EnvFollMod* mod)
    : AutoModUI (mod)
    , follower (mod)
    , attack (&mod->attack)
    , release (&mod->release)
    , attackSlope (&mod->attackSlope)
    , releaseSlope (&mod->releaseSlope)
    , sync (&mod->syncParam)
    , hold (&mod->hold)
    , history (mod)
    , range (mod)
{
    for (juce::Component* c : {(juce::Component*) &history, (juce::Component*) &attack, (juce::Component*) &release,
                               (juce::Component*) &attackSlope, (juce::Component*) &releaseSlope,
                               (juce::Component*) &hold, (juce::Component*) &range, (juce::Component*) &sync})
        addAndMakeVisible (c);
    // Laid out with the others but never shown: the follower does not sync to the tempo.
    sync.setVisible (false);
    sync.hideLabels();

    attack.setTooltip ("Attack Time\nHow quickly the envelope follower responds to increasing volume");
    release.setTooltip ("Release Time\nHow quickly the envelope follower responds to decreasing volume");
    hold.setTooltip ("Smooth\nAdditional smoothing for the envelope follower output");
    sync.setTooltip ("Sync\nLock timing to host tempo");
}

EnvFollModUI::~EnvFollModUI() { range.stopTimer(); }

void EnvFollModUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    range.setBounds (5, 22, 20, H - 40);
    const auto x = range.getRight() + 10;
    // The graph takes the upper half, but gives up what the knobs and the slopes under them need in an editor
    // as low as a strip's slot, so that the slopes and their captions are not cut at its bottom.
    const auto graphHeight = juce::jmax (0, juce::jmin (H / 2, H - 4 - 50 - 32));
    history.setBounds (x + 10, 0, W - x - 10, graphHeight);
    const auto y = graphHeight + 4;
    attack.setBounds (x, y, 50, 50);
    release.setBounds (attack.getRight() + 4, y, 50, 50);
    hold.setBounds (release.getRight() + 4, y, 50, 50);
    // The knob painter draws no dial in less than 26 by 28 pixels; the slopes get the smallest knob it draws,
    // with its caption, under the time each one bends.
    attackSlope.setBounds (attack.getX() + 7, attack.getBottom(), 36, 32);
    releaseSlope.setBounds (release.getX() + 7, release.getBottom(), 36, 32);
    sync.setBounds (3 * W / 4, 3 * H / 4 - 20, 40, 40);
}

void EnvFollModUI::paint (juce::Graphics& g)
{
    refreshColors();
    copyAllExplicitColoursTo (range);
    g.setColour (findColour (StyleColourIds::text));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText ("Range", juce::Rectangle<int> (range.getX() - 5, 0, range.getWidth() + 10, 20),
                juce::Justification::centred, true);
}

//==============================================================================
EnvFollModUI::HistGraph::HistGraph (EnvFollMod* mod)
    : image (juce::Image::RGB, 100, 50, true)
    , follower (mod)
{
    // The image is drawn into on every frame; it has no backup to keep (a JUCE 7 image has none to switch off).
    setEdgeFadeEnabled (true);
}

void EnvFollModUI::HistGraph::resized()
{
    if (getWidth() < 100 || getHeight() < 50)
        return;
    image = image.rescaled (juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720),
                            juce::Graphics::lowResamplingQuality);
    image.clear (image.getBounds(), findColour (StyleColourIds::shade));
}

bool EnvFollModUI::HistGraph::hasNewFrame()
{
    return freshOrSettling (readingWatch.moved (follower), image.getWidth() / 2 + 1);
}

void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const auto reading = follower != nullptr ? follower->getReading() : AutoMod::DisplayReading{};
    const auto out = reading.value;
    const auto iw = image.getWidth(), ih = image.getHeight();
    image.moveImageSection (0, 0, 2, 0, iw - 2, ih);
    image.clear ({iw - juce::jmin (3, iw), 0, juce::jmin (3, iw), ih}, findColour (StyleColourIds::shade));
    g.setOpacity (1.0f);
    {
        juce::Graphics ig (image);
        const auto in = reading.mapped;
        auto y = [ih] (float v) { return (float) (ih - 8) * (1.0f - v) + 4.0f; };
        ig.setColour (findColour (StyleColourIds::tone2).withAlpha (0.6f));
        ig.drawLine ((float) (iw - 3), y (previousInput), (float) (iw - 1), y (in), 1.0f);
        ig.setColour (findColour (StyleColourIds::accent));
        ig.drawLine ((float) (iw - 3), y (previousOutput), (float) (iw - 1), y (out), 1.6f);
        previousInput = in;
    }
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, iw, ih, false);
    previousOutput = out;
    paintShine (g, this);
}

//==============================================================================
EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod* mod)
    : follower (mod)
{
    setSliderStyle (juce::Slider::TwoValueVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (-60.0, 0.0, 0.0);
    setMinAndMaxValues (mod->envRangeMin.load(), mod->envRangeMax.load(), juce::sendNotificationAsync);
    onValueChange = [this]
    {
        // Only the user's own drag moves the window, not a notification or a programmatic change.
        if (isMouseButtonDown (true))
            applyThumbs();
    };
    startTimer (50);
}

void EnvFollModUI::RangeTrigger::applyThumbs()
{
    if (follower == nullptr)
        return;
    const auto [lo, hi] = windowFor ((float) getMinValue(), (float) getMaxValue());
    follower->setEnvRange (lo, hi);
    repaint();
}

// A two-value slider reports thumb moves asynchronously, so the report of a drag's last step often arrives
// after the release, when it no longer counts as the user's: each press and drag step is applied at once.
void EnvFollModUI::RangeTrigger::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);
    applyThumbs();
}

void EnvFollModUI::RangeTrigger::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (e);
    applyThumbs();
}

EnvFollModUI::RangeTrigger::~RangeTrigger() { stopTimer(); }

std::pair<float, float> EnvFollModUI::RangeTrigger::windowFor (float lo, float hi)
{
    hi = juce::jmax (hi, lo);
    if (lo == hi)
    {
        if (hi >= 0.0f)
            lo = -1.0f;
        else if (hi <= -60.0f)
            hi = -59.0f;
        else
            hi = lo + 1.0f;
    }
    return {lo, hi};
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (findColour (StyleColourIds::shade));
    const auto level = follower != nullptr ? follower->getReading().inputLevel : 0.0f;
    auto l = 0.0f;
    if (level != 0.0f)
        l = juce::jlimit (0.0f, 1.0f, (juce::jmax (-100.0f, 20.0f * std::log10 (std::abs (level))) + 60.0f) / 60.0f);
    g.setColour (findColour (StyleColourIds::tone2).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - l) * H, W, l * H));

    g.setColour (findColour (StyleColourIds::text));
    for (const auto value : {getMinValue(), getMaxValue()})
    {
        const auto p = (float) valueToProportionOfLength (value);
        const auto y = (1.0f - p) * (H - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, W - 2.0f, y, 2.5f);
    }
    paintShine (g, this);
}
