#include <gtest/gtest.h>

#include "core/AudioThreadSignal.h"
#include "effects/CantrelProcessor.h"
#include "support/TestHelpers.h"

#include <atomic>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
/** Listens as JUCE's VST3 wrapper does: it reads the latency once when it connects to the processor, and
    passes a change on to the host (restartComponent with kLatencyChanged) only when a notification brings a
    figure other than the last it passed on. */
struct Vst3WrapperStandIn : public juce::AudioProcessorListener
{
    explicit Vst3WrapperStandIn (juce::AudioProcessor& p)
        : processor (p)
        , known (p.getLatencySamples())
    {
        processor.addListener (this);
    }
    ~Vst3WrapperStandIn() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        const auto latency = processor.getLatencySamples();
        if (details.latencyChanged && latency != known)
        {
            passedOn.push_back (latency);
            known = latency;
        }
    }

    juce::AudioProcessor& processor;
    int known;
    std::vector<int> passedOn;
};

/** Lets every change the processor has put off reach the message thread: whatever it posted, and whatever it
    left to the signals, all of which are delivered in one pass. */
void deliverWhatIsPending()
{
    std::atomic<bool> signalled{false}, posted{false};
    AudioThreadSignal sentinel ([&] { signalled = true; });
    sentinel.raise();
    juce::MessageManager::callAsync ([&] { posted = true; });
    ASSERT_TRUE (cantrel::test::pumpUntil ([&] { return signalled.load() && posted.load(); }));
}

juce::MemoryBlock savedState (bool stereoOn)
{
    std::unique_ptr<juce::AudioProcessor> source (createPluginFilter());
    const auto& parameters = source->getParameters();
    parameters[CantrelProcessor::mixIndex]->setValueNotifyingHost (0.5f);
    parameters[CantrelProcessor::phaseIndex]->setValueNotifyingHost (0.25f);
    parameters[CantrelProcessor::stereoEnableIndex]->setValueNotifyingHost (stereoOn ? 1.0f : 0.0f);
    deliverWhatIsPending();

    juce::MemoryBlock chunk;
    source->getStateInformation (chunk);
    return chunk;
}
} // namespace

// A session reopens in a host: the instance is made and connected, activated, handed its state, and activated
// again for every render (Ardour's export does so from its own process thread).
TEST (HostLatency, ALoadedSessionTellsTheHostOfALatencyChangeOnlyWhereTheDelayTrulyChanges)
{
    struct Case
    {
        bool stereoOn;
        size_t changesPassedOn;
    };
    // With the stereo stage off the delay is the oversampler's from the start; switched on by the state, it
    // grows once, at the restore.
    for (const auto& c : {Case{false, 0}, Case{true, 1}})
    {
        SCOPED_TRACE (c.stereoOn ? "stereo stage on" : "stereo stage off");
        const auto chunk = savedState (c.stereoOn);

        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        Vst3WrapperStandIn wrapper (*plugin);
        const auto atConnection = wrapper.known;

        plugin->prepareToPlay (48000.0, 512);
        deliverWhatIsPending();
        EXPECT_TRUE (wrapper.passedOn.empty()) << "the first activation moved the latency to " << wrapper.passedOn[0];

        plugin->setStateInformation (chunk.getData(), (int) chunk.getSize());
        deliverWhatIsPending();
        const auto restored = plugin->getLatencySamples();
        EXPECT_EQ (restored > atConnection, c.stereoOn);

        // The stereo stage's frame follows the block size, so the renders keep it.
        for (const auto rate : {48000.0, 48000.0, 44100.0})
        {
            plugin->releaseResources();
            plugin->prepareToPlay (rate, 512);
            deliverWhatIsPending();
        }

        EXPECT_EQ (wrapper.passedOn.size(), c.changesPassedOn);
        EXPECT_EQ (plugin->getLatencySamples(), restored);
        if (!wrapper.passedOn.empty())
        {
            EXPECT_EQ (wrapper.passedOn.back(), restored);
        }
    }
}
