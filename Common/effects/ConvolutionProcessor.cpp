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

/** The response without its leading and trailing samples under -80 dB; one silent sample when nothing is
    louder. */
juce::AudioBuffer<float> trimmed (const juce::AudioBuffer<float>& response)
{
    const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
    const auto* data = response.getReadPointer (0);
    const auto length = response.getNumSamples();
    int first = 0, last = length - 1;
    while (first < length && std::abs (data[first]) < threshold)
        ++first;
    while (last > first && std::abs (data[last]) < threshold)
        --last;

    juce::AudioBuffer<float> result (1, first < length ? last - first + 1 : 1);
    result.clear();
    if (first < length)
        result.copyFrom (0, 0, data + first, result.getNumSamples());
    return result;
}

/** The response brought from its rate to `rate` by the framework's interpolating resampler. */
juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& response, double from, double rate)
{
    if (from == rate)
        return response;

    const auto ratio = from / rate;
    juce::AudioBuffer<float> source (response);
    juce::MemoryAudioSource memory (source, false);
    juce::ResamplingAudioSource resampler (&memory, false, 1);
    const auto length = juce::roundToInt (juce::jmax (1.0, response.getNumSamples() / ratio));
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (length, from);

    juce::AudioBuffer<float> result (1, length);
    resampler.getNextAudioBlock ({&result, 0, length});
    return result;
}

/** Scales the response to an energy of 1/64 (a gain of 0.125 over its root sum of squares); a response with
    hardly any energy is left as it is. */
void normalise (juce::AudioBuffer<float>& response)
{
    auto* data = response.getWritePointer (0);
    float energy = 0.0f;
    for (int i = 0; i < response.getNumSamples(); ++i)
        energy += data[i] * data[i];
    if (energy >= 1.0e-8f)
        juce::FloatVectorOperations::multiply (data, 0.125f / std::sqrt (energy), response.getNumSamples());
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
    fadeBuffer.setSize (PartitionedConvolver::maxChannels, 256);
    fadeLength = 2400;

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
    freeReleased();
    delete offered.exchange (nullptr);
    delete current.exchange (nullptr);
    delete fading;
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

std::unique_ptr<PartitionedConvolver> ConvolutionProcessor::makeConvolver (const Impulse& impulse, double sampleRate)
{
    auto response = resampled (trimmed (impulse.samples), impulse.sampleRate, sampleRate);
    normalise (response);
    return std::make_unique<PartitionedConvolver> (response.getReadPointer (0), response.getNumSamples());
}

bool ConvolutionProcessor::loadImpulseFromFile (const juce::File& file)
{
    auto impulse = decode (file);
    if (impulse == nullptr)
        return false;

    const juce::ScopedLock sl (fileLock);
    // Built for the prepared rate; before the first preparation for the internal rate, which preparing at
    // another rate builds again.
    const auto rate = preparedRate > 0.0 ? preparedRate : (double) sharedData->getInternalSampleRate();
    offer (makeConvolver (*impulse, rate));
    currentFile = file;
    decoded = std::move (impulse);
    loadedRate = (int) rate;
    return true;
}

void ConvolutionProcessor::offer (std::unique_ptr<PartitionedConvolver> convolver)
{
    freeReleased();
    delete offered.exchange (convolver.release());
}

void ConvolutionProcessor::freeReleased()
{
    for (auto& slot : released)
        delete slot.exchange (nullptr);
}

int ConvolutionProcessor::getCurrentImpulseSize() const
{
    const auto* convolver = current.load();
    return convolver != nullptr ? convolver->getResponseLength() : 0;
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
            offer (makeConvolver (*decoded, sampleRate));
        loadedRate = (int) sampleRate;
        preparedRate = sampleRate;
    }
    freeReleased();

    // No block runs during prepare: a waiting convolver is taken at once, without a crossfade, and every
    // memory starts silent.
    if (auto* fresh = offered.exchange (nullptr))
        delete current.exchange (fresh);
    delete fading;
    fading = nullptr;
    fadeActive = false;
    if (auto* convolver = current.load())
        convolver->reset();

    fadeLength = juce::jmax (1, juce::roundToInt (0.05 * sampleRate));
}

void ConvolutionProcessor::endCrossfade() noexcept
{
    // A crossfade starts only while a slot is free, and only this thread fills them, so one is free still.
    for (auto& slot : released)
    {
        PartitionedConvolver* empty = nullptr;
        if (fading == nullptr || slot.compare_exchange_strong (empty, fading))
            break;
    }
    fading = nullptr;
    fadeActive = false;
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (historyClearPending.exchange (false))
    {
        endCrossfade();
        if (auto* convolver = current.load())
            convolver->reset();
    }

    // A new convolver is taken only here, between blocks, and only when there will be a slot for the old one.
    const auto slotFree = released[0].load() == nullptr || released[1].load() == nullptr;
    if (!fadeActive && slotFree)
        if (auto* fresh = offered.exchange (nullptr))
        {
            fading = current.exchange (fresh);
            fadeActive = true;
            fadePosition = 0;
        }

    auto* convolver = current.load();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    if (convolver == nullptr || channels < 1 || buffer.getNumSamples() < 1)
        return;

    auto* const* data = buffer.getArrayOfWritePointers();
    if (fadeActive)
        crossfade (data, channels, buffer.getNumSamples());
    else
        convolver->process (data, data, channels, buffer.getNumSamples());
}

void ConvolutionProcessor::crossfade (float* const* channels, int numChannels, int numSamples) noexcept
{
    auto* convolver = current.load();
    for (int done = 0; done < numSamples;)
    {
        if (!fadeActive)
        {
            float* rest[PartitionedConvolver::maxChannels] = {};
            for (int ch = 0; ch < numChannels; ++ch)
                rest[ch] = channels[ch] + done;
            convolver->process (rest, rest, numChannels, numSamples - done);
            return;
        }

        const auto n = juce::jmin (numSamples - done, fadeBuffer.getNumSamples(), fadeLength - fadePosition);
        float* piece[PartitionedConvolver::maxChannels] = {};
        for (int ch = 0; ch < numChannels; ++ch)
        {
            piece[ch] = channels[ch] + done;
            // Without a convolver before this one, the fade starts from the dry input.
            juce::FloatVectorOperations::copy (fadeBuffer.getWritePointer (ch), piece[ch], n);
        }

        // The old convolver runs first, on the input the new one then overwrites.
        if (fading != nullptr)
            fading->process (fadeBuffer.getArrayOfWritePointers(), fadeBuffer.getArrayOfWritePointers(), numChannels,
                             n);
        convolver->process (piece, piece, numChannels, n);

        for (int i = 0; i < n; ++i)
        {
            const auto old = 1.0f - (float) (fadePosition + i + 1) / (float) fadeLength;
            for (int ch = 0; ch < numChannels; ++ch)
                piece[ch][i] = piece[ch][i] * (1.0f - old) + fadeBuffer.getSample (ch, i) * old;
        }

        fadePosition += n;
        done += n;
        if (fadePosition >= fadeLength)
            endCrossfade();
    }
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
