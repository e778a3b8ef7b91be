#include "effects/ConvolutionProcessor.h"

#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "shared/MySharedData.h"

#include <cmath>

namespace
{
juce::AudioFormatManager& formats()
{
    // Built once; afterwards it is only read, by whichever loading thread decodes a response.
    struct Formats
    {
        Formats() { manager.registerBasicFormats(); }
        juce::AudioFormatManager manager;
    };
    static Formats formats;
    return formats.manager;
}

/** The last segment of a stored path written on any system, made a legal file name. */
juce::String legalNameOf (const juce::String& path)
{
    const auto name = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false).trim();
    return name == "." || name == ".." ? juce::String() : juce::File::createLegalFileName (name);
}
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = CONVOLUTION;
    needsChannelPair = true;
    loadDefaultPresetOnPrepare = false;
    engine.reset();

    const auto mixId = mixParam.getParameterID();
    params.add (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mixParam));

    initParams();
    api.addChangeListener (this);

    // The stage takes its download before the framework's reply handling, which would file it away.
    api.onResponse = [this, weakThis = juce::WeakReference<InternalPlugin> (this)]
    {
        if (weakThis.get() == nullptr)
            return;
        pickUpDownload();
        APIAdaptorFinished();
    };
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    api.removeChangeListener (this);
    saveSettingsAtTeardown();
}

juce::File ConvolutionProcessor::impulseFolder() { return mediaDirectory().getChildFile ("1").getChildFile (packName); }

bool ConvolutionProcessor::hasAudioExtension (const juce::String& fileName)
{
    const auto extension = juce::File (juce::File::getSeparatorString() + fileName).getFileExtension();
    return extension.isNotEmpty() && formats().findFormatForFileExtension (extension) != nullptr;
}

juce::File ConvolutionProcessor::resolveSceneFile (const juce::String& storedPath, const juce::String& presetName)
{
    const auto folder = impulseFolder();
    auto inFolder = [&] (const juce::File& f)
    { return hasAudioExtension (f.getFileName()) && f.existsAsFile() && cantrel::isInsideFolder (f, folder); };

    // A full path inside the folder (on this system) is taken as it stands.
    if (juce::File::isAbsolutePath (storedPath) && inFolder (juce::File (storedPath)))
        return juce::File (storedPath);

    // Otherwise only the name counts, looked up in the folder; then the preset's name, as the store names it.
    for (const auto& name : {legalNameOf (storedPath), legalNameOf (presetName.replaceCharacter (' ', '_') + ".wav")})
        if (name.isNotEmpty())
            if (const auto candidate = folder.getChildFile (name); inFolder (candidate))
                return candidate;

    return {};
}

std::unique_ptr<ConvolutionProcessor::Impulse> ConvolutionProcessor::decode (const juce::File& file)
{
    if (!file.existsAsFile() || !hasAudioExtension (file.getFileName()))
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1 || !(reader->sampleRate > 0.0)
        || reader->sampleRate > 1.0e6)
        return nullptr;

    const auto length =
        (int) juce::jmin (reader->lengthInSamples, (juce::int64) (maxImpulseSeconds * reader->sampleRate));
    auto impulse = std::make_unique<Impulse>();
    impulse->sampleRate = reader->sampleRate;
    impulse->samples.setSize (1, length);
    if (!reader->read (&impulse->samples, 0, length, 0, true, false))
        return nullptr;

    // A response the engine would normalise by zero, or that carries no number, is no response.
    const auto* data = impulse->samples.getReadPointer (0);
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        if (!std::isfinite (data[i]))
            return nullptr;
        peak = juce::jmax (peak, std::abs (data[i]));
    }
    return peak > 0.0f ? std::move (impulse) : nullptr;
}

bool ConvolutionProcessor::loadImpulseFromFile (const juce::File& file)
{
    auto impulse = decode (file);
    if (impulse == nullptr)
        return false;

    auto forEngine = std::make_unique<Impulse>();
    forEngine->sampleRate = impulse->sampleRate;
    forEngine->samples.makeCopyOf (impulse->samples);
    {
        const juce::ScopedLock sl (fileLock);
        currentFile = file;
        decoded = std::move (impulse);
        loadedRate = (int) sharedData->getInternalSampleRate();
    }
    handOver.offer (std::move (forEngine));
    return true;
}

juce::File ConvolutionProcessor::getCurrentFile() const
{
    const juce::ScopedLock sl (fileLock);
    return currentFile;
}

bool ConvolutionProcessor::isDownloadPending() const
{
    const juce::ScopedLock sl (fileLock);
    return downloadPending;
}

void ConvolutionProcessor::reset()
{
    historyClearPending.store (true);
    const juce::ScopedLock sl (fileLock);
    currentFile = juce::File();
}

void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);
    // The engine runs without latency of its own, and the stage adds none.
    setLatencySamples (0);

    {
        const juce::ScopedLock sl (fileLock);
        if ((int) sampleRate != loadedRate && decoded != nullptr)
        {
            auto again = std::make_unique<Impulse>();
            again->sampleRate = decoded->sampleRate;
            again->samples.makeCopyOf (decoded->samples);
            handOver.offer (std::move (again));
        }
        loadedRate = (int) sampleRate;
    }

    // No block runs during prepare, so the engine can take a waiting response here.
    if (handOver.takeOver())
        if (auto* impulse = handOver.get(); impulse != nullptr && impulse->samples.getNumSamples() > 0)
            engine.loadImpulseResponse (std::move (impulse->samples), impulse->sampleRate,
                                        juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::yes,
                                        juce::dsp::Convolution::Normalise::yes);
    handOver.collect();

    engine.prepare ({sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2});
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (historyClearPending.exchange (false))
        engine.reset();

    // The engine is told of a new response only here, between its blocks; it builds it on its own thread and
    // crossfades to it when ready.
    if (handOver.takeOver())
        if (auto* impulse = handOver.get(); impulse != nullptr && impulse->samples.getNumSamples() > 0)
            engine.loadImpulseResponse (std::move (impulse->samples), impulse->sampleRate,
                                        juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::yes,
                                        juce::dsp::Convolution::Normalise::yes);

    const auto channels = juce::jmin (2, buffer.getNumChannels());
    if (channels < 1 || buffer.getNumSamples() < 1)
        return;

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels,
                                        (size_t) buffer.getNumSamples());
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void ConvolutionProcessor::saveScene (juce::ValueTree tree)
{
    const auto file = getCurrentFile();
    if (file.existsAsFile())
        tree.setProperty ("file", file.getFullPathName(), nullptr);
}

void ConvolutionProcessor::loadScene (juce::ValueTree tree)
{
    const auto stored = tree.getProperty ("file").toString();
    if (stored.isEmpty())
        return;

    const auto presetName = tree.getProperty ("preset_name").toString();
    if (const auto file = resolveSceneFile (stored, presetName); file != juce::File())
    {
        loadImpulseFromFile (file);
        return;
    }

    // Not here: ask the store for it by the preset's name, when the scene names a file at all.
    const auto name = legalNameOf (stored);
    if (name.isNotEmpty()
        && juce::File (juce::File::getSeparatorString() + name).getFileNameWithoutExtension().isNotEmpty())
        requestDownload (presetName.isNotEmpty() ? presetName : tree.getProperty ("presetName").toString());
}

void ConvolutionProcessor::requestDownload (const juce::String& name)
{
    if (name.trim().isEmpty())
        return;

    {
        const juce::ScopedLock sl (fileLock);
        downloadPending = true;
    }
    // The client asks the store for the clip's link and fetches it to the file the link maps to, which is
    // always inside the downloads folder.
    api.downloadAudio (name, packName);
}

void ConvolutionProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The stage takes its download before the framework's reply handling, which would file it away.
    if (source == &api)
        pickUpDownload();
    InternalPlugin::changeListenerCallback (source);
}

void ConvolutionProcessor::pickUpDownload()
{
    if (!isDownloadPending())
        return;

    // Only this stage asks its own client for files, so the newest finished download is the answer to its
    // latest request; an older one is never loaded over it.
    API_Adaptor::Response reply;
    bool found = false;
    {
        const juce::ScopedLock sl (api.responsesLock);
        for (int i = api.responses.size(); --i >= 0 && !found;)
        {
            const auto& r = api.responses.getReference (i);
            if (r.isFileReply())
            {
                reply = r;
                found = true;
            }
        }
    }
    if (!found)
        return;

    // Taken off the list, so a later message does not load it again over a newer choice.
    api.removeResponse (reply);
    const juce::File file (reply.text);
    if (!juce::File::isAbsolutePath (reply.text) || !cantrel::isInsideFolder (file, downloadDirectory()))
        return;

    {
        const juce::ScopedLock sl (fileLock);
        downloadPending = false;
    }
    loadImpulseFromFile (file);
}
