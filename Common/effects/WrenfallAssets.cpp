// The impulse-response reverb's scene, its asset (the response that travels with a preset), the upload of a
// loaded response, and the factory "Wrenfall" pack of our own responses.

#include "effects/WrenfallProcessor.h"

#include "core/SharedConstants.h"
#include "effects/dsp/ImpulseResponseSynth.h"
#include "online/DownloadPaths.h"
#include "online/WebApiSettings.h"
#include "presets/PresetFiles.h"

#include <mutex>

namespace
{
/** The factory responses are written at this rate; the engine resamples them to the render rate. */
constexpr double factoryRate = 48000.0;

/** The address the store serves a factory response from; its path maps to the file in the response folder. */
juce::String factoryLink (const juce::String& name)
{
    const auto root = WebApiSettings::apiRoot();
    const auto origin = root.containsIgnoreCase ("/API/") ? root.upToLastOccurrenceOf ("/API/", false, true)
                                                          : root.trimCharactersAtEnd ("/");
    return origin + "/API/Media/1/" + ConvolutionProcessor::packName + "/" + name + ".wav";
}
} // namespace

bool WrenfallProcessor::writeFactoryResponse (const juce::String& name, const juce::File& target)
{
    for (const auto& shape : ImpulseResponseSynth::factoryShapes())
    {
        if (name != shape.name)
            continue;

        const auto samples = ImpulseResponseSynth::render (shape, factoryRate);
        // Through a temporary file, so a failed write never leaves half a response under the real name.
        juce::TemporaryFile temp (target);
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (temp.getFile().createOutputStream().release(), factoryRate, 1, 24, {}, 0));
            if (writer == nullptr || !writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }
    return false;
}

void WrenfallProcessor::installFactoryPack (WrenfallProcessor& processor)
{
    static std::mutex installing;
    const std::lock_guard<std::mutex> guard (installing);

    const auto presetFolder =
        presetDir().getChildFile (processor.getName()).getChildFile (ConvolutionProcessor::packName);
    const auto responseFolder = ConvolutionProcessor::impulseFolder();

    for (const auto& shape : ImpulseResponseSynth::factoryShapes())
    {
        const juce::String name (shape.name);
        const auto response = responseFolder.getChildFile (name + ".wav");
        if (!response.existsAsFile() && responseFolder.createDirectory())
            writeFactoryResponse (name, response);

        const auto presetFile = presetFolder.getChildFile (name + ".fx");
        if (presetFile.existsAsFile() || !presetFolder.createDirectory())
            continue;

        juce::ValueTree preset ("preset");
        preset.setProperty ("name", name, nullptr);
        preset.setProperty ("pack", ConvolutionProcessor::packName, nullptr);
        preset.setProperty ("product", processor.getName(), nullptr);
        juce::ValueTree asset ("asset");
        asset.setProperty ("name", name, nullptr);
        asset.setProperty ("title", name, nullptr);
        asset.setProperty ("download_link", factoryLink (name), nullptr);
        preset.appendChild (asset, nullptr);

        auto state = processor.SaveStateNode (false);
        state.removeProperty ("convFile", nullptr);
        preset.appendChild (state.createCopy(), nullptr);

        if (auto xml = preset.createXml())
        {
            juce::TemporaryFile temp (presetFile, cantrel::presets::temporaryFileFor (presetFile));
            if (xml->writeTo (temp.getFile()))
                temp.overwriteTargetFileWithTemporary();
        }
    }
}

juce::File WrenfallProcessor::getImpulseAssetFile() const
{
    const auto asset = meta.getChildWithName ("asset");
    for (const auto* key : {"download_link", "audio_link", "preview_link"})
        if (asset.hasProperty (key))
        {
            const auto link = asset.getProperty (key).toString().replace ("/API/Media/5462/", "/API/Media/1/");
            return link.isEmpty() ? juce::File() : getLocalFileForDownload (juce::URL (link));
        }
    return {};
}

bool WrenfallProcessor::loadImpulseFromFile (const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return false;
    const auto loaded = convolution.loadImpulseFromFile (file);
    if (loaded)
        sendChangeMessage();
    return loaded;
}

void WrenfallProcessor::saveScene (juce::ValueTree tree)
{
    const auto file = convolution.getCurrentFile();
    if (file.existsAsFile())
        tree.setProperty ("convFile", file.getFullPathName(), nullptr);
    equaliser.saveToTree (tree);
    // The compressor's panel sets more than the parameters this effect shows (its other knobs, its modes):
    // its whole state comes back with this one.
    compressor.saveToTree (tree);
}

void WrenfallProcessor::loadScene (juce::ValueTree tree)
{
    const auto asset = getImpulseAssetFile();
    convolution.reset();

    if (asset.existsAsFile())
    {
        convolution.loadImpulseFromFile (asset);
    }
    else
    {
        // No asset file here: a response the user loaded, named by the scene, still comes back, but only from
        // the response folder; and an asset that is missing is fetched from the store into it.
        juce::ValueTree request ("scene");
        if (asset != juce::File())
        {
            request.setProperty ("file", asset.getFileName(), nullptr);
            request.setProperty ("preset_name", asset.getFileNameWithoutExtension(), nullptr);
        }
        else
        {
            request.setProperty ("file", tree.getProperty ("convFile"), nullptr);
        }
        convolution.loadScene (request);
    }

    equaliser.loadFromTree (tree);
    // An older state without the compressor's node leaves it as it is.
    compressor.loadFromTree (tree);
    mixParam.getParam()->integerRounding = true;
    meta.getOrCreateChildWithName ("asset", nullptr);
    sendChangeMessage();
}

void WrenfallProcessor::uploadAssets (bool)
{
    // Only the current response goes: a file the user picked, or one the scene found in the response folder.
    const auto file = convolution.getCurrentFile();
    if (!file.existsAsFile())
        return;

    const auto reply = api.uploadAudio (file, ConvolutionProcessor::packName, true);
    if (!reply.isValid() || !reply.hasProperty ("id"))
        return;

    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    asset.copyPropertiesFrom (reply, nullptr);
    sendChangeMessage();
}
