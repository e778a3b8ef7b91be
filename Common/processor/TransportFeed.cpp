#include "processor/TransportFeed.h"

#include "shared/MySharedData.h"

#include <cmath>

TransportFeed::TransportFeed (const Settings& settings, double sampleRate)
    : rate (sampleRate > 0.0 ? sampleRate : 48000.0)
{
    info.setBpm (settings.tempo);
    info.setTimeSignature (TimeSignature{settings.numerator, settings.denominator});
    // The signature never changes after this: the bar's length is worked out once rather than after every block.
    quarterNotesPerBar = settings.denominator > 0 ? 4.0 * settings.numerator / settings.denominator : 4.0;
    info.setIsPlaying (settings.playing);
    info.setIsRecording (false);
    info.setIsLooping (false);
    info.setFrameRate (FrameRate().withBaseRate (30));
    setPpqPosition (settings.startPpq);
}

TransportFeed::~TransportFeed() = default;

void TransportFeed::takeOverSharedTransport()
{
    sharedData->setInternalSampleRate ((float) rate);
    beforeBlock();
}

void TransportFeed::beforeBlock() { sharedData->playHead.updateFromPosition (info); }

void TransportFeed::afterBlock (int numSamples)
{
    if (!info.getIsPlaying() || numSamples <= 0)
        return;

    const auto bpm = info.getBpm().orFallback (120.0);
    const auto samples = info.getTimeInSamples().orFallback (0) + numSamples;

    info.setTimeInSamples (samples);
    info.setTimeInSeconds ((double) samples / rate);
    info.setPpqPosition (info.getPpqPosition().orFallback (0.0) + bpm / 60.0 * numSamples / rate);
    updateBarStart();
}

void TransportFeed::setTempo (double bpm) { info.setBpm (bpm); }

void TransportFeed::setPlaying (bool shouldPlay) { info.setIsPlaying (shouldPlay); }

void TransportFeed::setPpqPosition (double ppq)
{
    const auto bpm = info.getBpm().orFallback (120.0);
    const auto seconds = bpm > 0.0 ? ppq * 60.0 / bpm : 0.0;

    info.setPpqPosition (ppq);
    info.setTimeInSeconds (seconds);
    info.setTimeInSamples ((juce::int64) std::llround (seconds * rate));
    updateBarStart();
}

void TransportFeed::updateBarStart()
{
    const auto ppq = info.getPpqPosition().orFallback (0.0);

    info.setPpqPositionOfLastBarStart (
        quarterNotesPerBar > 0.0 ? std::floor (ppq / quarterNotesPerBar) * quarterNotesPerBar : 0.0);
}
