#include "effects/LfoDrivenEffect.h"

#include "effects/dsp/ChorusDelay.h"

LfoDrivenEffect::LfoDrivenEffect (EditorLook look)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , editorLook (look)
{
    // The LFO's output steers the delay; nothing blends it with what its buffer held before.
    lfo.ownerMixesDry = false;
}

LfoDrivenEffect::~LfoDrivenEffect() = default;

void LfoDrivenEffect::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    lfo.setPlayHead (playHead);
}

void LfoDrivenEffect::prepareLfo (double sampleRate, int blockSize)
{
    // The layout stays what the host chose (a mono host keeps its mono buses); only the rate and block
    // size are this processor's own.
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    lfo.prepareToPlay (sampleRate, blockSize);
    wasEnabled = enabledParam.getParamValue() != 0.0f;
}

bool LfoDrivenEffect::followOnSwitch() noexcept
{
    const bool enabled = enabledParam.getParamValue() != 0.0f;
    if (enabled && !wasEnabled)
        clearHistory();
    wasEnabled = enabled;
    return enabled;
}

bool LfoDrivenEffect::runLfo (int numSamples, juce::MidiBuffer& midi)
{
    // A play head given through the framework's own setter, past ours, still reaches the LFO.
    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    // The LFO renders as many samples as its block buffer holds, so the buffer follows the block within the
    // storage sized at prepare. Its content is rendered anew, so none is kept: keeping it would move it into
    // new storage whenever a block is longer than the last.
    if (lfo.waveBuffer.getNumSamples() != numSamples)
        lfo.waveBuffer.setSize (2, numSamples, false, false, true);

    lfo.processBlock (lfo.waveBuffer, midi);
    return numSamples > 0;
}

bool LfoDrivenEffect::runSweptDelay (ChorusDelay& line, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                     float delayMs, float depth)
{
    if (!followOnSwitch())
        return false;

    const auto n = buffer.getNumSamples();
    if (!runLfo (n, midi))
        return false;

    line.process (buffer, n, lfo.waveBuffer.getReadPointer (0), delayMs, depth);
    return true;
}

void LfoDrivenEffect::saveScene (juce::ValueTree state) { lfo.saveScene (state); }

void LfoDrivenEffect::loadScene (juce::ValueTree state)
{
    lfo.loadScene (state);
    restoreLfoRanges();
}
