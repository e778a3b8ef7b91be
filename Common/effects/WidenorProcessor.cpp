#include "effects/WidenorProcessor.h"

#include "core/SharedConstants.h"

#include <tuple>

namespace
{
constexpr int scopeCapacity = 1000;
constexpr int scopeDecimation = 10;
constexpr int smallestFftSize = 512;

/** The transform covers at least one whole block, so that a block never needs more than one frame per hop. */
int fftSizeFor (int blockSize)
{
    return juce::jmax (smallestFftSize, juce::nextPowerOfTwo (juce::jmax (1, blockSize)));
}
} // namespace

WidenorProcessor::WidenorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = WIDENOR;

    const auto mixId = mixParam.getId().toString();
    auto* mix = params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));
    mix->setDefaultValue (1.0f, true);

    auto* width = params.add (new MidiParam ("Width", juce::NormalisableRange<float> (0.0f, 1.0f)));
    width->setDefaultValue (0.5f, true);
    width->setParamValue (0.5f);

    // A new processor spans the whole spectrum; the narrower defaults are what a recall gives.
    for (const auto& [name, value, fallback] :
         {std::tuple{"Min Freq", 20.0f, 200.0f}, std::tuple{"Max Freq", 20000.0f, 8000.0f}})
    {
        auto* frequency = params.add (new MidiParam (name, AudioSpectrumMel));
        frequency->setUnits ("Hz");
        frequency->setParamValue (value);
        frequency->setDefaultValue (fallback, false);
    }

    leftScopeQueue = new LockFreeQueue();
    rightScopeQueue = new LockFreeQueue();
    for (auto* queue : {leftScopeQueue.get(), rightScopeQueue.get()})
        queue->setTotalSize (scopeCapacity);

    initParams();
}

WidenorProcessor::~WidenorProcessor()
{
    saveSettingsAtTeardown();
    cancelPendingUpdate();
}

void WidenorProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // The layout stays what the host chose (a mono host keeps its mono buses); only the rate and block
    // size are this processor's own.
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    // An owner's fixed frame is taken to the same form: a power of two of at least the smallest transform.
    const auto frame = fftSizeFor (fixedFrameSize > 0 ? fixedFrameSize : blockSize);
    widener.prepare (sampleRate, frame);
    dryAlignment.prepare (widener.getLatencySamples(), blockSize);
    scopeCounter = 0;
    wasEnabled = enabledParam.getParamValue() != 0.0f;
    updateReportedLatency();
}

void WidenorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const bool enabled = enabledParam.getParamValue() != 0.0f;

    if (enabled != wasEnabled)
    {
        wasEnabled = enabled;
        if (enabled)
            clearHistory();
        latencySignal.raise();
    }

    if (enabled)
    {
        dryAlignment.process (buffer, dryBuffer, widener.getLatencySamples());
        phaseWiden (buffer);
    }
}

void WidenorProcessor::keepDryInTimeWhileLoading (const juce::AudioBuffer<float>& input)
{
    if (wasEnabled && enabledParam.getParamValue() != 0.0f)
        dryAlignment.process (input, dryBuffer, widener.getLatencySamples());
}

void WidenorProcessor::phaseWiden (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() < 1)
        return;

    // The bins turn by the width times their offsets: a width beyond one (from a stored state or a host)
    // would only wrap the turns, and a huge one loses every digit of the phase.
    const auto band = [this] (int index) { return juce::jlimit (0.0f, 1.0e6f, params[index]->getParamValue()); };
    widener.setParameters (juce::jlimit (0.0f, 1.0f, params[widthIndex]->getParamValue()), band (minFreqIndex),
                           band (maxFreqIndex));
    widener.process (buffer, n);

    const auto k = scopeCounter;
    if (feedsScope && n - k >= scopeDecimation)
    {
        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1));
        const auto count = (n - k) / scopeDecimation;

        // Each queue takes the block's scope samples in a few writes rather than one at a time: what fits is the
        // same, and each write costs the queue's bookkeeping once.
        constexpr int batch = 128;
        float leftBatch[batch], rightBatch[batch];
        for (int first = 0; first < count; first += batch)
        {
            const auto length = juce::jmin (batch, count - first);
            for (int m = 0; m < length; ++m)
            {
                const auto index = k % scopeDecimation + scopeDecimation * (first + m);
                leftBatch[m] = left[index];
                rightBatch[m] = right[index];
            }
            leftScopeQueue->writeTo (leftBatch, length);
            rightScopeQueue->writeTo (rightBatch, length);
        }
    }
    scopeCounter = (k + n) % scopeDecimation;
}

void WidenorProcessor::clearHistory() noexcept
{
    widener.reset();
    dryAlignment.reset();
}

void WidenorProcessor::parameterValueChanged (int index, float value)
{
    // The band never closes: the other end is pushed a tenth of the (mel) travel away.
    //
    // This runs inside the moved end's listener lock, on whichever thread moved it. Notifying the host of the
    // pushed end from here would take that end's listener lock inside this one: the reverse order of a move of
    // the other end, so a host automating one end while a panel drags the other would deadlock. The push only
    // sets the value; the host and the views hear of it on the message thread, outside every parameter's lock.
    constexpr float gap = 0.1f;
    auto* minFreq = params[minFreqIndex];
    auto* maxFreq = params[maxFreqIndex];

    auto push = [this] (MidiParam& end, int endIndex, float to)
    {
        const auto before = end.getValue();
        end.updateValue (juce::jlimit (0.0f, 1.0f, to), false, 0.0);
        if (end.getValue() == before)
            return;

        pushedEnds.fetch_or (1 << endIndex);
        pushedSignal.raise();
    };

    if (index == minFreqIndex && value > maxFreq->getParamValueProp() - gap)
        push (*maxFreq, maxFreqIndex, value + gap);
    else if (index == maxFreqIndex && minFreq->getParamValueProp() + gap > value)
        push (*minFreq, minFreqIndex, value - gap);
}

void WidenorProcessor::announcePushedEnds()
{
    const auto ends = pushedEnds.exchange (0);

    for (const auto index : {minFreqIndex, maxFreqIndex})
    {
        if ((ends & (1 << index)) == 0)
            continue;

        auto* end = params[index];
        end->setValueNotifyingHost (end->getValue());
        if (auto* values = end->getParam())
            values->sendMessage (true);
        end->sendChangeMessage();

        if (onEndPushed)
            onEndPushed (index);
    }
}

void WidenorProcessor::handleAsyncUpdate() { updateReportedLatency(); }

void WidenorProcessor::updateReportedLatency()
{
    setEffectLatency (enabledParam.getParamValue() != 0.0f ? widener.getLatencySamples() : 0);
}
