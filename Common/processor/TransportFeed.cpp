#include "processor/TransportFeed.h"

#include "shared/MySharedData.h"

#include <cmath>
#include <limits>

TransportFeed::TransportFeed (const Settings& settings, double sampleRate)
    : rate (sampleRate > 0.0 ? sampleRate : 48000.0)
{
    setTempo (settings.tempo);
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

void TransportFeed::beforeBlock() { lastWrite = sharedData->playHead.updateFromPosition (info, lastWrite); }

void TransportFeed::afterBlock (int numSamples)
{
    if (!info.getIsPlaying() || numSamples <= 0)
        return;

    samples += numSamples;
    ppq += quarterNotesPerSecond * numSamples / rate;

    info.setTimeInSamples (samples);
    info.setTimeInSeconds ((double) samples / rate);
    info.setPpqPosition (ppq);
    updateBarStart();
}

void TransportFeed::setTempo (double bpm)
{
    info.setBpm (bpm);
    quarterNotesPerSecond = bpm / 60.0;
    lastWrite = 0;
}

void TransportFeed::setPlaying (bool shouldPlay)
{
    info.setIsPlaying (shouldPlay);
    lastWrite = 0;
}

void TransportFeed::setPpqPosition (double newPpq)
{
    const auto bpm = info.getBpm().orFallback (120.0);
    const auto seconds = bpm > 0.0 ? newPpq * 60.0 / bpm : 0.0;

    ppq = newPpq;
    samples = (juce::int64) std::llround (seconds * rate);
    info.setPpqPosition (ppq);
    info.setTimeInSeconds (seconds);
    info.setTimeInSamples (samples);

    // A jump may land in any bar.
    barsBefore = std::numeric_limits<double>::quiet_NaN();
    updateBarStart();
}

void TransportFeed::updateBarStart()
{
    if (quarterNotesPerBar <= 0.0)
    {
        info.setPpqPositionOfLastBarStart (0.0);
        return;
    }

    // The bar start is floor (ppq / bar) × bar. While the quotient stays within the whole bar it was in, its
    // floor is that bar, and the bar start already holds that product: only a block that leaves it works it
    // out again (a NaN never counts as staying).
    const auto bars = ppq / quarterNotesPerBar;
    if (bars >= barsBefore && bars < barsBefore + 1.0)
        return;

    barsBefore = std::floor (bars);
    info.setPpqPositionOfLastBarStart (barsBefore * quarterNotesPerBar);
}
