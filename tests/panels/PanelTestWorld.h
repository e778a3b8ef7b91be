#pragma once

#include "editor/EditorTestWorld.h"
#include "processor/TransportFeed.h"
#include "support/TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

namespace panels_test
{
using R = juce::Rectangle<int>;

/** The first component of type T in the tree under root (root included), depth first. */
template <typename T>
T* findIn (juce::Component* root)
{
    if (root == nullptr)
        return nullptr;
    if (auto* hit = dynamic_cast<T*> (root))
        return hit;
    for (auto* child : root->getChildren())
        if (auto* hit = findIn<T> (child))
            return hit;
    return nullptr;
}

/** A component shown in its own window on the test display, once an interface has painted. */
struct Shown
{
    Shown (juce::Component& c, R bounds)
        : component (c)
    {
        ok = editor_test::haveDisplay() && editor_test::showOnDesktop (c, bounds)
             && editor_test::waitForPaintedInterface();
    }
    ~Shown() { component.removeFromDesktop(); }

    juce::Component& component;
    bool ok = false;
};

/** Plays a sine through a processor block by block from the test's thread (standing in for the audio
    thread), with a transport of 4/4 at 120 bpm that the shared transport follows. */
struct TonePlayer
{
    TonePlayer (juce::AudioProcessor& p, double rate, int block, bool playing = true)
        : processor (p)
        , transport ({120.0, 4, 4, playing, 0.0}, rate)
        , buffer (2, block)
    {
        transport.takeOverSharedTransport();
        p.setPlayHead (&transport);
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }
    ~TonePlayer() { processor.releaseResources(); }

    /** Blocks of the tone (level 0 plays silence). */
    void play (int blocks, double hertz, float level)
    {
        juce::MidiBuffer midi;
        const auto rate = transport.getSampleRate();
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto v =
                    noise
                        ? level * (2.0f * random.nextFloat() - 1.0f)
                        : level
                              * (float) std::sin (juce::MathConstants<double>::twoPi * hertz * (double) played / rate);
                ++played;
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, v);
            }
            transport.beforeBlock();
            processor.processBlock (buffer, midi);
            transport.afterBlock (buffer.getNumSamples());
        }
    }

    /** Plays about real time for the given milliseconds, pumping the message loop between blocks. */
    void playFor (int milliseconds, double hertz, float level)
    {
        const auto blockMs = 1000.0 * buffer.getNumSamples() / transport.getSampleRate();
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            play (1, hertz, level);
            next += blockMs;
            const auto wait = (int) (next - juce::Time::getMillisecondCounterHiRes());
            cantrel::test::pumpFor (juce::jmax (1, wait));
        }
    }

    /** Plays about real time for the given milliseconds of white noise (every band at once) of that peak level. */
    void playNoiseFor (int milliseconds, float level)
    {
        noise = true;
        playFor (milliseconds, 0.0, level);
        noise = false;
    }

    juce::AudioProcessor& processor;
    TransportFeed transport;
    juce::AudioBuffer<float> buffer;
    juce::int64 played = 0;
    bool noise = false;
    juce::Random random{1};
};

/** The plotted points of a spectrum outline: every line end strictly inside the width, left to right. */
inline std::vector<juce::Point<float>> outlinePoints (const juce::Path& path, float width)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo && it.x1 > 0.0f && it.x1 < width)
            points.emplace_back (it.x1, it.y1);
    return points;
}

/** The contrast of two opaque colours, as the ratio of their relative luminances (1 to 21). */
inline float contrast (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (float v)
        { return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen())
               + 0.0722f * linear (c.getFloatBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

/** How many threads this process runs now. */
inline int threadCount() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

/** Whether any pixel of the image is not fully transparent. */
inline bool anyVisible (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}
} // namespace panels_test
