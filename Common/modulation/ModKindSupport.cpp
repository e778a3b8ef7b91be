/*
 * Gives the modulator kinds their common steps around a block: reading the transport, sizing the
 * value array and closing the block. A kind calls growValues before it writes and finishBlock
 * after it. The array only grows, so its last entry can lie beyond a short block, and finishBlock
 * is what keeps that entry current.
 */
#include "modulation/ModKindSupport.h"

#include "shared/MySharedData.h"

namespace cantrel::mod
{
namespace
{
TransportInfo transportAt (const MySharedData& shared, double offsetSeconds)
{
    TransportInfo info;
    info.beatsPerMeasure = shared.playHead.getBeatsPerMeasure();

    if (const auto position = shared.playHead.getPosition())
    {
        // The tempo has to be read before the position, because the offset below is converted with
        // it: 0.5 s at 120 bpm moves the position on by 1 quarter note.
        if (const auto bpm = position->getBpm())
            info.bpm = *bpm;

        // A transport that advances itself counts 120 bpm where it has no tempo; a stopped one stands still.
        if (const auto ppq = position->getPpqPosition())
            info.ppqPosition =
                *ppq
                + (offsetSeconds != 0.0 && position->getIsPlaying() ? offsetSeconds * info.bpm.value_or (120.0) / 60.0
                                                                    : 0.0);
    }

    return info;
}
} // namespace

TransportInfo readTransport (const MySharedData& shared) { return transportAt (shared, 0.0); }

TransportInfo readTransport (const MySharedData& shared, const AutoMod::ModState& state)
{
    return transportAt (shared, state.transportOffsetSeconds);
}

float internalSampleRate (const MySharedData& shared) { return shared.getInternalSampleRate(); }

void growValues (AutoMod::ModState& state)
{
    if (state.values.size() < state.numSamples)
        state.values.resize (state.numSamples);
}

void finishBlock (AutoMod::ModState& state)
{
    const auto n = juce::jmin (state.numSamples, state.values.size());

    // An empty block keeps the previous values, and values[n - 1] below is not read in front of
    // the array.
    if (n <= 0)
        return;

    auto* values = state.values.getRawDataPointer();
    // Cleaning comes before the fill, so a non-finite last sample is not copied into the tail.
    // After a 512-sample block, one of 256 copies entry 255 into entries 256 to 511.
    sanitise (values, n);
    std::fill (values + n, values + state.values.size(), values[n - 1]);
}

AutoMod::ModStatePtr makePrivateState() { return new AutoMod::ModState(); }

float lastValue (const AutoMod::ModState& state) { return state.values.isEmpty() ? 0.0f : state.values.getLast(); }

void setLastValue (AutoMod::ModState& state, float value)
{
    if (state.values.isEmpty())
        state.values.add (value);
    else
        state.values.setUnchecked (state.values.size() - 1, value);
}

void setUpMeasureLength (MidiParam& length)
{
    length.setQProps (beatQuantize, juce::NormalisableRange<float> (0.125f, 8.0f), 0, false);
    length.setBeatQuant (BeatQuantizations::straight);
    length.setMaxRange (0.125f, 8.0f);
    // The value 1 lies three doublings from either end, 0.125 and 8, which makes it the natural
    // centre and gives the seven names below.
    length.setSkewFactorFromMidPoint (1.0);
    length.setUnits ("");
    length.valueNames = {"1/8", "1/4", "1/2", "1", "2", "4", "8"};
    length.valueNamesAreNumbers = true;
    length.setDefaultValue (1.0f, false);
    length.setParamValue (1.0f);
}
} // namespace cantrel::mod
