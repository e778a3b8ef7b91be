#include "effects/TremoloProcessor.h"

#include "editors/TremoloUI.h"
#include "generators/WaveGenParameters.h"
#include "ui/StyleSheet.h"

TremoloProcessor::TremoloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = TREMOLO;
    enabledParam.setParamValue (1.0f);
    lfo.waveGenerator->waveType = WaveType::sine;
    lfo.setBWLimited (true);

    const auto mixId = mixParam.getId().toString();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));

    auto& lfoAmp = *lfo.params[ampParam];
    auto* depth = params.add (new MidiParam (lfoAmp.getId().toString(), lfoAmp));
    depth->setName ("Depth", false);
    depth->setUnits ("%");
    depth->setMaxRange (0.0f, 100.0f);
    depth->setRange (0.0f, 100.0f);
    depth->setParamValue (8.0f);

    auto& lfoFreq = *lfo.params[freqParam];
    auto* freq = params.add (new MidiParam (lfoFreq.getId().toString(), lfoFreq));
    freq->setName ("Freq", false);
    freq->setUnits ("Hz");
    freq->setRange (0.1f, 10.0f);
    freq->updateValue (0.1f, true, 0.0);
    freq->setQProps (beatQuantize, juce::NormalisableRange<float> (1.0f / 256.0f, 0.5f, 0.0f, 0.98872381f), 0, true);
    freq->setBeatQuant (BeatQuantizations::common);

    auto& lfoWarp = *lfo.params[warpParam];
    params.add (new MidiParam (lfoWarp.getId().toString(), lfoWarp))->setName ("Skew", false);

    // The beat grid replaced the hertz value, so both are set again in the units they now have.
    depth->setParamValue (8.0f);
    freq->setParamValue (0.1f);

    lfo.waveGenerator->stereo = false;
    initParams();
}

TremoloProcessor::~TremoloProcessor() = default;

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    lfo.setPlayHead (playHead);
}

void TremoloProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // The layout stays what the host chose (a mono host keeps its mono buses); only the rate and block
    // size are this processor's own.
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    lfo.prepareToPlay (sampleRate, blockSize);
}

void TremoloProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = buffer.getNumSamples();

    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());

    // The LFO renders exactly as many samples as its block buffer holds, so the buffer follows the block and
    // the rate never depends on the block length; its storage was sized at prepare, so this never allocates.
    auto& gains = lfo.waveBuffer;
    if (gains.getNumSamples() != n)
        gains.setSize (2, n, true, true, true);

    lfo.processBlock (gains, midi);

    if (n <= 0)
        return;

    // The wave already carries Depth as its amplitude; lifting it by 1 − Depth and halving keeps the gain's
    // top at one half whatever the depth.
    const auto depth = params[depthIndex]->getValue();
    for (int c = 0; c < 2; ++c)
    {
        auto* g = gains.getWritePointer (c);
        juce::FloatVectorOperations::add (g, 1.0f - depth, n);
        juce::FloatVectorOperations::multiply (g, 0.5f, n);
    }

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gains.getReadPointer (c), n);
}

void TremoloProcessor::saveScene (juce::ValueTree state) { lfo.saveScene (state); }

void TremoloProcessor::loadScene (juce::ValueTree state) { lfo.loadScene (state); }

juce::Component* TremoloProcessor::createNativeUI() { return new TremoloUI (this); }

juce::AudioProcessorEditor* TremoloProcessor::createEditor()
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        style->buildColors (
            juce::Colours::aquamarine.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));

    auto* editor = InternalPlugin::createEditor();
    if (editor != nullptr)
        editor->setSize (600, 300);
    return editor;
}
