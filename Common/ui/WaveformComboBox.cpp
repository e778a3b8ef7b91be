#include "ui/WaveformComboBox.h"

#include <cmath>

std::atomic<int> WaveformComboBox::rendersRunning{0};

namespace
{
constexpr int numShapes = 5;    // sine, descending saw, ascending saw, triangle, square
constexpr int numWaveItems = 6; // the five shapes and noise

using PathSet = std::array<juce::Path, numShapes>;

PathSet renderPathSet (WaveGenerator* generator, int width, int height)
{
    PathSet paths;
    renderWaveformPaths (generator, width, height, paths[0], paths[1], paths[2], paths[3], paths[4]);
    return paths;
}

/** The worker every box renders on while any box exists. A thread started per render (juce::Thread::launch)
    would not do: such a thread deletes itself when its work ends, which a short render can reach while the
    thread that started it still holds the new thread's start lock. Message thread. */
std::shared_ptr<juce::ThreadPool> sharedRenderPool()
{
    static std::weak_ptr<juce::ThreadPool> shared;
    auto pool = shared.lock();
    if (pool == nullptr)
    {
        pool = std::make_shared<juce::ThreadPool> (1);
        shared = pool;
    }
    return pool;
}
} // namespace

void renderWaveformPaths (WaveGenerator* generator, int width, int height, juce::Path& sine, juce::Path& sawDown,
                          juce::Path& sawUp, juce::Path& triangle, juce::Path& square)
{
    if (width == 0 || height == 0)
        return;

    juce::Path* paths[numShapes] = {&sine, &sawDown, &sawUp, &triangle, &square};
    const auto numSamples = 2 * width <= 64 ? 64 : 2 * width;
    const auto w = (float) width, h = (float) height;

    if (generator != nullptr)
    {
        juce::AudioBuffer<float> snapshot;
        for (int type = 0; type < numShapes; ++type)
        {
            generator->renderSnapshot (snapshot, numSamples, type);
            const auto m = snapshot.getNumSamples();
            if (m < 1)
                continue;

            auto& path = *paths[type];
            const auto* samples = snapshot.getReadPointer (0);
            path.startNewSubPath (0.0f, 0.0f);
            // Sample 0 is left out so every icon starts and ends on the zero line.
            for (int i = 1; i < m; ++i)
            {
                const auto v = std::isfinite (samples[i]) ? juce::jlimit (-100.0f, 100.0f, samples[i]) : 0.0f;
                path.lineTo ((float) i / (float) m * w, -v * 0.45f * h);
            }
            path.lineTo (w, 0.0f);
        }
    }

    for (auto* path : paths)
    {
        const auto bounds = path->getBounds();
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && bounds.getHeight() < 0.1f)
        {
            // A flat wave would scale into a line of infinite height in the box; give it a tenth of its width.
            path->startNewSubPath (0.0f, -0.05f * bounds.getWidth());
            path->lineTo (0.0f, 0.05f * bounds.getWidth());
        }
    }
}

//==============================================================================
WaveformComboBox::WaveformComboBox (juce::String name)
    : HM_IconComboBox (name)
    , wavetableManager (WavetableManager::getInstance())
    , renderPool (sharedRenderPool())
{
    wavetableManager->addChangeListener (this);
    startTimer (33);
}

WaveformComboBox::~WaveformComboBox()
{
    wavetableManager->removeChangeListener (this);
    generator.reset();
    cancelPendingUpdate();
    stopTimer();
}

void WaveformComboBox::queueAlgorithmicWaves()
{
    for (int type = 0; type < numWaveItems; ++type)
        wavetableManager->loadAlgorithmicWave (type);
}

void WaveformComboBox::setWaveGenerator (std::shared_ptr<WaveGenerator> newGenerator)
{
    if (newGenerator == generator)
        return;

    generator = std::move (newGenerator);
    queueAlgorithmicWaves();
    redrawCountdown = 5;
    redrawIcons (0);
}

void WaveformComboBox::redrawIcons (int width)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto paths = renderPathSet (generator.get(), width > 0 ? width : getWidth(), getHeight());
    ++numRenders;
    std::copy (paths.begin(), paths.end(), stagedPaths.begin());
    swapIcons();
}

void WaveformComboBox::swapIcons()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    renderInFlight = false;
    const auto keptIndex = currentIndex;
    clear();

    for (int type = 0; type < numShapes; ++type)
    {
        juce::DrawablePath icon;
        icon.setPath (stagedPaths[(size_t) type]);
        icon.setStrokeFill (juce::Colours::lightgrey.withAlpha (0.75f));
        icon.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
        icon.setStrokeThickness (2.0f);
        addIconItem (icon, type + 1, "");
    }

    juce::DrawablePath noise;
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        noise.setPath (sheet->noiseIcon.getPath());
    noise.setStrokeFill (juce::Colours::lightgrey);
    noise.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
    noise.setStrokeThickness (1.5f);
    addIconItem (noise, numWaveItems, "");

    currentIndex = keptIndex;
    repaint();
}

void WaveformComboBox::setSkew (float newSkew)
{
    if (generator == nullptr || newSkew == generator->skew.load())
        return;

    generator->skew = newSkew;
    generator->triggerRefresh();
}

void WaveformComboBox::setPhase (float phase)
{
    if (generator != nullptr)
        generator->phaseAngleTarget = phase;
}

void WaveformComboBox::setStereo (bool stereo)
{
    if (generator != nullptr)
        generator->stereo = stereo;
}

void WaveformComboBox::setHardSync (bool hardSync)
{
    if (generator != nullptr)
        generator->hardSync = hardSync;
}

void WaveformComboBox::setToneOffset (float semitones)
{
    if (generator == nullptr || semitones == 12.0f * std::log2 (generator->toneMultiplier.load()))
        return;

    generator->toneMultiplier = std::exp2 (semitones / 12.0f);
    generator->toneOffset = semitones;
    generator->triggerRefresh();
}

void WaveformComboBox::timerCallback()
{
    if (generator == nullptr)
        return;

    if (redrawCountdown > 0)
    {
        --redrawCountdown;
        if (generator->isMute() || !renderInFlight)
            redrawIcons (0);
        return;
    }

    const auto depth = generator->blepOvertoneDepth.load();
    const auto skew = generator->skew.load();
    const auto tone = generator->toneOffset.load();
    if (depth == shownBlepOvertoneDepth && skew == shownSkew && tone == shownToneOffset)
        return;

    shownBlepOvertoneDepth = depth;
    shownSkew = skew;
    if (tone != shownToneOffset)
    {
        shownToneOffset = tone;
        generator->toneMultiplier = std::exp2 (tone / 12.0f);
        generator->triggerRefresh();
    }

    if (generator->isMute())
    {
        redrawIcons (0);
        return;
    }

    // One render at a time: a change made meanwhile is already recorded above and is drawn by the next
    // change or wavetable message.
    if (renderInFlight)
        return;

    renderInFlight = true;
    if (getWidth() <= 0 || getHeight() <= 0)
    {
        renderInFlight = false;
        return;
    }

    startBackgroundRender();
}

void WaveformComboBox::startBackgroundRender()
{
    // Counted from here until the paths are posted, or until the job is dropped unrun with the last box.
    struct Running
    {
        Running() { ++rendersRunning; }
        ~Running() { --rendersRunning; }
    };

    renderPool->addJob (
        [safeBox = juce::Component::SafePointer<WaveformComboBox> (this), shared = generator, w = getWidth(),
         h = getHeight(), running = std::make_shared<Running>()]() mutable
        {
            auto paths = renderPathSet (shared.get(), w, h);

            // The box belongs to the message thread: the paths travel there, and are dropped when the box
            // has gone by then. The generator is let go there too, so its last owner never dies here.
            juce::MessageManager::callAsync (
                [safeBox, paths = std::move (paths), keep = std::move (shared)]
                {
                    if (auto* box = safeBox.getComponent())
                    {
                        std::copy (paths.begin(), paths.end(), box->stagedPaths.begin());
                        ++box->numRenders;
                        box->triggerAsyncUpdate();
                    }
                });
            running.reset();
        });
}

void WaveformComboBox::handleAsyncUpdate() { swapIcons(); }

void WaveformComboBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == wavetableManager.get())
        redrawIcons (0);
}

void WaveformComboBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    if ((float) h > 0.5f * (float) w)
    {
        setSize (w, w / 2); // calls resized again
        return;
    }

    if (getNumItems() == 0)
    {
        redrawIcons (0);
        queueAlgorithmicWaves();
    }
    repaint();
}

void WaveformComboBox::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    paintComboBackground (g, *this);
    if (getNumItems() == 0 || !juce::isPositiveAndBelow (currentIndex, getNumItems()))
        return;

    auto curve = icons[currentIndex]->getPath();
    const auto target = juce::Rectangle<float> (0.0f, 6.0f, (float) w, (float) (h - 12));
    curve.applyTransform (curve.getTransformToScaleToFit (target, false));
    const auto bounds = curve.getBounds();
    if (w < 20 || (bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f))
        return;

    // The curve takes the opposite brightness of the box's shade so it stands out on any palette.
    const auto shade = findColour (StyleColourIds::shade);
    const auto base = shade.withBrightness (std::fmod (shade.getBrightness() + 0.5f, 1.0f));
    const auto zeroLine = (float) (h / 2);

    // The area under the first sub-path only: the vertical segment added to flat waves stays out of it.
    juce::Path area;
    area.startNewSubPath (bounds.getX(), zeroLine);
    bool started = false;
    for (juce::Path::Iterator it (curve); it.next();)
    {
        using E = juce::Path::Iterator::PathElementType;
        if (it.elementType == E::startNewSubPath)
        {
            if (started)
                break;
            started = true;
            area.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == E::lineTo)
            area.lineTo (it.x1, it.y1);
        else if (it.elementType == E::quadraticTo)
            area.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == E::cubicTo)
            area.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }
    area.lineTo (bounds.getRight(), zeroLine);

    const auto edge = base.withAlpha (0.4f).withRotatedHue (0.1f);
    juce::ColourGradient areaFill (edge, 0.0f, 0.0f, edge, 0.0f, (float) h, false);
    areaFill.addColour (juce::jlimit (0.01, 0.99, (double) (h / 2) / (double) h), base.withAlpha (0.0f));
    g.setGradientFill (areaFill);
    g.fillPath (area);

    juce::ColourGradient stroke (base, (float) w / 2.0f, (float) h / 2.0f, base.withRotatedHue (0.2f).withAlpha (0.2f),
                                 0.0f, 0.0f, true);
    stroke.addColour (0.7, base.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}
