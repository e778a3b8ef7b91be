// Audio-rate (audio-follower) modulators: they write per-sample offsets straight into the value objects of
// the parameters that accept audio-rate modulation, around the effect's own processing. Audio thread only;
// every modulator is read from the main list's snapshot.

#include "processor/InternalPlugin.h"

#include "parameters/ParameterValueObject.h"
#include "shared/MySharedData.h"

#include "modulation/AudioMod.h"
#include "modulation/MetaMod.h"

namespace
{
// Calls fn on the value object of each linked parameter that accepts audio-rate modulation. An
// invalid reader, a null parameter or a missing value object means no call, so callers need no
// checks of their own. Two links to one parameter give two calls.
template <typename Fn>
void forEachAudioTarget (const AutoMod& mod, Fn&& fn)
{
    const AutoMod::LinkReader reader (mod);
    if (!reader.isValid())
        return;

    for (const auto& link : reader.links())
        if (auto* param = link.param.get())
            if (auto* vo = param->getParam(); vo != nullptr && vo->acceptsAudioRateModulation)
                fn (*vo);
}
} // namespace

// Works in ordered passes over the snapshot: colour the targets, clear their buffers, run the
// followers, then rescale. The passes can't be merged, because several followers may share a
// target.
void InternalPlugin::processAudioMods (const juce::AudioBuffer<float>& buffer)
{
    const int count = modSnapshot.mods.size();
    bool anyAudio = false;

    for (int i = 0; i < count; ++i)
    {
        auto mod = modSnapshot.mods[i];
        if (mod == nullptr || mod->getType() != AutoMod::AUDIO)
            continue;
        anyAudio = true;
        // Done before the early return below, so targets get their colour even when drivesMods()
        // is false.
        forEachAudioTarget (*mod, [&] (ParameterValueObject& vo) { vo.modulationColour = mod->colour; });
    }

    if (!anyAudio || count == 0 || !drivesMods())
        return;

    const int n = buffer.getNumSamples();
    // An index outside the source list counts as not handled elsewhere, so an empty list gives
    // false.
    auto isHandledElsewhere = [] (const AudioMod& audio)
    {
        const auto index = audio.sourceIndex.load();
        return juce::isPositiveAndBelow (index, audio.sources.size())
               && audio.sources.getReference (index).handledElsewhere;
    };

    // Every buffer is cleared before any follower runs: with two followers on one parameter,
    // clearing inside the processing loop would wipe the first one's offsets. Disabled followers
    // are included, so their targets don't keep offsets from an earlier block.
    for (int i = 0; i < count; ++i)
    {
        auto mod = modSnapshot.mods[i];
        auto* audio = dynamic_cast<AudioMod*> (mod.get());
        if (audio == nullptr)
            continue;

        audio->processedThisBlock = false;
        const bool elsewhere = isHandledElsewhere (*audio);
        forEachAudioTarget (*audio,
                            [&] (ParameterValueObject& vo)
                            {
                                vo.audioModWritten = false;
                                // When the source is handled elsewhere, the buffer is left alone
                                // here, and the processing and rescaling passes skip that follower
                                // too.
                                if (!elsewhere)
                                    vo.clearAudioModBuffer (n);
                            });
    }

    // 120 stands in both when the host gives no position and when the position has no tempo.
    double bpm = 120.0;
    if (const auto position = sharedData->playHead.getPosition())
        bpm = position->getBpm().orFallback (120.0);

    for (int i = 0; i < count; ++i)
    {
        auto mod = modSnapshot.mods[i];
        auto* audio = dynamic_cast<AudioMod*> (mod.get());
        if (audio == nullptr || !audio->enabled)
            continue;

        // Sources are given when the modulator is made, so this never runs for a list built here.
        if (audio->sources.isEmpty())
            continue;
        // Pulls an index past the end back to the last source: with 3 sources, 5 becomes 2.
        audio->sourceIndex =
            audio->sources.size() <= 1 ? 0 : juce::jmin (audio->sourceIndex.load(), audio->sources.size() - 1);

        // States share the index of their modulator in the snapshot.
        if (auto modState = modSnapshot.states[i])
            modState->numSamples = n;

        if (!isHandledElsewhere (*audio))
            audio->processAudioModulation (buffer, (double) internalSampleRate, bpm, nullptr, nullptr);

        // Repeated for enabled followers only, so on a shared target the last enabled one decides
        // the colour, not a disabled one later in the list.
        forEachAudioTarget (*audio, [&] (ParameterValueObject& vo) { vo.modulationColour = audio->colour; });
    }

    for (int i = 0; i < count; ++i)
    {
        auto mod = modSnapshot.mods[i];
        auto* audio = dynamic_cast<AudioMod*> (mod.get());
        if (audio == nullptr || isHandledElsewhere (*audio))
            continue;
        // Waits until all followers have run, so that a shared target is not rescaled between two
        // of them.
        forEachAudioTarget (*audio, [&] (ParameterValueObject& vo) { vo.rescaleAudioModArray (n); });
    }
}

void InternalPlugin::resetAudioModDisplays (int n)
{
    // Only audio followers have displays to reset, and a list without one (the rule) is known without a cast.
    if (modSnapshot.audioFollowers == 0)
        return;

    for (int i = 0; i < modSnapshot.mods.size(); ++i)
    {
        auto mod = modSnapshot.mods[i];
        auto* audio = dynamic_cast<AudioMod*> (mod.get());
        if (audio == nullptr)
            continue;

        // Followers that were processed keep the levels they have; the target reset below applies
        // to both kinds.
        if (!audio->processedThisBlock)
            audio->publishLevels (0.0f, 0.0f, 0.0f);

        forEachAudioTarget (*audio,
                            [n] (ParameterValueObject& vo)
                            {
                                vo.audioModPeakMax.exchange (0.0f);
                                vo.audioModPeakMin.exchange (0.0f);
                                vo.audioModHistoryCounter = 0;
                                vo.clearAudioModBuffer (n);
                            });
    }
}

// Does nothing for a modulator that is not a MetaMod, or whose knob has no value object, so it can
// be called for any kind.
void InternalPlugin::commitMetaVisualModulation (AutoMod& mod, int n)
{
    if (auto* meta = dynamic_cast<MetaMod*> (&mod))
        if (auto* vo = meta->knob.getParam())
            vo->commitVisualModulation (n);
}
