#pragma once

#include "core/SharedConstants.h"
#include "online/WebApiSettings.h"
#include "processor/InternalPlugin.h"
#include "processor/PresetThreads.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace presets_test
{
/** An effect named as the test asks ("Cantrel" by default) with one parameter, "Depth", that its presets
    restore; it counts restores and the store replies handed to its hooks. */
class PresetTestEffect : public InternalPlugin
{
public:
    explicit PresetTestEffect (juce::String effectName = "Cantrel")
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        , name (std::move (effectName))
    {
        loadDefaultPresetOnPrepare = false;
        params.add (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)))->setParamValue (0.25f);
    }

    // As a product does: the preset threads and the web client's replies, which call this class, end first.
    ~PresetTestEffect() override { saveSettingsAtTeardown(); }

    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

    void loadScene (juce::ValueTree) override
    {
        if (onLoadScene)
            onLoadScene();
        scenesLoaded.fetch_add (1);
    }

    void API_InfoFinished (API_Adaptor::Response) override { infoReplies.fetch_add (1); }
    void API_DownloadFinished (API_Adaptor::Response) override { downloadReplies.fetch_add (1); }

    MidiParam& depth() { return *params[0]; }
    float depthValue() { return depth().getParam()->normalisedValue.load(); }

    /** Waits for the searcher's running job to end. */
    bool waitForSearcher (int timeoutMs = 10000)
    {
        return cantrel::test::pumpUntil ([this] { return !presetSearcher->isThreadRunning(); }, timeoutMs);
    }

    juce::String name;
    std::atomic<int> scenesLoaded{0};
    std::atomic<int> infoReplies{0};
    std::atomic<int> downloadReplies{0};
    std::function<void()> onLoadScene;
};

/** Writes a ".fx" file as the product writes them, with the state of `source` and these root attributes. */
inline juce::File writePresetFile (InternalPlugin& source, const juce::File& file,
                                   const juce::StringPairArray& attributes)
{
    juce::ValueTree preset ("Preset");
    for (const auto& key : attributes.getAllKeys())
        preset.setProperty (key, attributes[key], nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    source.saveToTree (preset);
    preset.addChild (juce::ValueTree ("asset"), 0, nullptr);

    file.getParentDirectory().createDirectory();
    preset.createXml()->writeTo (file);
    return file;
}

inline juce::StringPairArray presetAttributes (const juce::String& name, const juce::String& pack = {})
{
    juce::StringPairArray attributes;
    attributes.set ("name", name);
    attributes.set ("product_name", "Cantrel");
    if (pack.isNotEmpty())
        attributes.set ("pack", pack);
    return attributes;
}

/** The per-user presets folder of the product, emptied before and after each test; the web client points at a
    closed port of this machine (a preset download asks nobody) unless the test starts the stand-in. */
class PresetFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clear();
        cantrel::test::useClosedWebRoots();
    }

    void TearDown() override
    {
        clear();
        cantrel::test::useClosedWebRoots();
    }

    static juce::File productFolder (const juce::String& product = "Cantrel")
    {
        return presetDir().getChildFile (product);
    }

    static juce::File exportFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers");
    }

    void signInAsMaintainer (bool maintainer)
    {
        shared->getUserData().setProperty ("email", "keeper@example.org", nullptr);
        shared->getSettingsFor ("Maintainers")
            .setProperty ("identities", maintainer ? "keeper@example.org" : "", nullptr);
    }

    juce::SharedResourcePointer<MySharedData> shared;

private:
    void clear()
    {
        presetDir().deleteRecursively();
        exportFolder().deleteRecursively();
        InternalPlugin::setLastDownloadAttempt ({});
        shared->getSettingsFor ("Maintainers").setProperty ("identities", "", nullptr);
    }
};
} // namespace presets_test
