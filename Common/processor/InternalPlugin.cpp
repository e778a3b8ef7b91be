// Construction, common parameters, master role, host-facing overrides and teardown of every processor.

#include "processor/InternalPlugin.h"

#include "hosting/HostingWindows.h"
#include "online/PurchaseRuns.h"
#include "parameters/ParameterValueObject.h"
#include "processor/MasterPluginScope.h"
#include "processor/PresetThreads.h"
#include "shared/MySharedData.h"
#include "shared/UserReplies.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Set once per process by the first processor that starts a user-data refresh.
std::atomic<bool> refreshingUserData{false};

// Marks Live mode in both places that show it: the Live icon, and the Enabled switch while Live is
// on.
const auto lightBlue = juce::Colours::lightblue;

juce::Path powerIcon()
{
    juce::Path p;
    p.addCentredArc (8.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    p.startNewSubPath (8.0f, 2.0f);
    p.lineTo (8.0f, 10.0f);
    return p;
}

// The ellipse's box starts at (5, 7) and is 6 wide, so the dot shares its centre (8, 10) with the
// arc, which spans one radian to either side of the top.
juce::Path liveIcon()
{
    juce::Path p;
    p.addEllipse (5.0f, 7.0f, 6.0f, 6.0f);
    p.addCentredArc (8.0f, 10.0f, 7.0f, 7.0f, 0.0f, -1.0f, 1.0f, true);
    return p;
}

juce::Path recordSyncIcon()
{
    juce::Path p;
    p.addCentredArc (8.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.3f, juce::MathConstants<float>::twoPi - 0.3f, true);
    p.startNewSubPath (8.0f, 10.0f);
    p.lineTo (11.0f, 6.0f);
    return p;
}

} // namespace

//==============================================================================
InternalPlugin::ModSystemSnapshot::ModSystemSnapshot()
    : capacity (64)
    , reserved (64)
{
    // Room for 64 entries is taken here, so filling a snapshot up to that size needs no
    // allocation.
    mods.ensureStorageAllocated (capacity);
    states.ensureStorageAllocated (capacity);
}

InternalPlugin::ModSystemSnapshot::~ModSystemSnapshot()
{
    states.clear();
    mods.clear();
}

//==============================================================================
InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance (buses)
    , recordLengthParam ("none", juce::NormalisableRange<float> (0.0f, 1.0f))
    , recordSyncParam ("none", juce::NormalisableRange<float> (0.0f, 1.0f))
    , enabledParam ("intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f))
    , mixParam ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f))
    , liveParam ("Live", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    // Setting current and target together leaves no ramp pending: both smoothers rest at zero
    // until given a new target.
    fade.setCurrentAndTargetValue (0.0f);
    mixSmoother.setCurrentAndTargetValue (0.0f);

    limiter = std::make_unique<SimpleLimiter>();
    limiter->setThreshold (0.0f);
    limiter->setAttack (44.1f);
    limiter->setRelease (4410.0f);

    // A processor built while a master's scope is active is tied to that master here; built
    // outside such a scope, it skips this step.
    if (auto* master = MasterPluginScope::getActiveMaster())
        masterPlugin = master;

    if (!MySharedData::isRunningInValidationTool())
        sharedData->refreshStyleSheet();

    configureCommonParameters();
    keyboardState.addListener (&keyboardWatcher);

    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    // The searcher's constructor starts its timer at once. A processor that is not master by the
    // first tick, 400 ms later, has that timer stopped and gets no scan at start.
    presetSearcher = std::make_unique<PresetSearcher> (this);
    loadDefaultPresetOnPrepare = true;

    touchedParams.ensureStorageAllocated (512);
    previouslyTouchedParams.ensureStorageAllocated (512);

    {
        // Every list entry has its state from the start, so the audio thread never has to make one.
        const juce::ScopedLock sl (mods.getLock());
        mods.add (new AutoMod());
        AutoMod::syncStatesArray (modStates, mods);
    }

    api.setUserData (sharedData->userData);
    sharedData->registerInstance (this);

    // The adaptor holds only a weak reference, so a reply that arrives once the processor is gone
    // finds null and is dropped.
    api.onResponse = [weakThis = juce::WeakReference<InternalPlugin> (this)]
    {
        if (auto* p = weakThis.get())
            p->APIAdaptorFinished();
    };
}

// Teardown first takes the processor out of the shared list, then ends the threads that use it,
// then cuts weak references and listeners, and frees the modulation lists and parameters last.
// Moving a step up can leave a thread or callback reading something already gone.
InternalPlugin::~InternalPlugin()
{
    sharedData->deregisterInstance (this);

    // Replies are handled on the adaptor's threads and reach this processor (a downloaded preset loads from
    // there), and the preset threads read it: they end before anything of it goes.
    api.stopWorker();
    // Cleared only after the worker has stopped, so the function is not replaced while a reply is
    // calling it.
    api.onResponse = nullptr;
    // The searcher checks its exit flag between files and records, so it normally ends within one
    // item. JUCE ends a thread by force once the timeout has passed.
    if (presetSearcher != nullptr)
        presetSearcher->stopThread (3000);
    if (presetScanner != nullptr)
        presetScanner->stop();

    // The plug-in windows show processors that live no longer than the master's plug-in.
    if (isMaster)
        closeAllPluginWindows();

    stopLoadThreads();

    // From here every weak reference to this processor reads null, including the one in a settings
    // load still queued by setAsMasterProcessor. The threads are stopped first because a running
    // job keeps the plain pointer it fetched at its start.
    masterReference.clear();

    meta.removeListener (this);
    state.removeListener (this);
    keyboardState.removeListener (&keyboardWatcher);
    // Follows the listener removals, so no late change in the trees or the keyboard can queue
    // another update after this.
    cancelPendingUpdate();

    // The derived part is already destroyed here, so virtual calls reach this class's versions.
    // GainProcessor's destructor makes the same call while its own overrides still stand.
    saveSettingsAtTeardown();

    // A settings window shows a panel of this processor: it must not outlive it.
    closeSettingsWindows();

    // Drop the lists before the parameters their links point at.
    clearMods();
    retiredMods.clear();
    retiredStates.clear();

    // Registered parameters belong to the host-facing parameter list from registration on, which deletes
    // them with the framework base; the array gives them up so that nothing is deleted twice.
    for (auto* registered : getParameters())
        params.removeObject (dynamic_cast<MidiParam*> (registered), false);
}

void InternalPlugin::configureCommonParameters()
{
    enabledParam.setName ("Enabled", false);
    enabledParam.setParamValue (1.0f);
    enabledParam.setDefaultValue (1.0f, true);
    enabledParam.midiMode = 1;
    enabledParam.saveClass = 1;
    if (auto* vo = enabledParam.getParam())
    {
        vo->integerRounding = true;
        vo->setIconPath (powerIcon());
        vo->setOnIconPath (powerIcon());
        vo->setColor (juce::Colours::gold, false);
    }

    mixParam.setUnits ("%");
    mixParam.setMaxRange (0.0f, 100.0f);
    mixParam.setRange (0.0f, 100.0f);
    // The value is given in the parameter's own units, the default as a control position from 0 to
    // 1: 100 % and 1.0 are the same setting.
    mixParam.setParamValue (100.0f);
    mixParam.setDefaultValue (1.0f, true);

    liveParam.setMaxRange (0.0f, 1.0f);
    liveParam.setRange (0.0f, 1.0f);
    liveParam.setParamValue (0.0f);
    liveParam.setDefaultValue (0.0f, true);
    liveParam.midiMode = 1;
    if (auto* vo = liveParam.getParam())
    {
        vo->integerRounding = true;
        vo->setIconPath (liveIcon());
        vo->setColor (lightBlue, false);
    }
    // Attached after the starting value and default are set, so the setup above cannot run the
    // handler.
    liveParam.onChange = [this] { onLiveChanged(); };

    recordLengthParam.setQProps (beatQuantize, juce::NormalisableRange<float> (0.25f, 4.0f, 0.0f, 0.25595802f), 0,
                                 true);
    recordLengthParam.setBeatQuant (BeatQuantizations::straight);
    recordLengthParam.setUnits ("meas");
    recordLengthParam.setParamValue (1.0f);
    // Puts 1 measure, the third of the five names below, at the middle of the control; on an even
    // scale from 0.25 to 4 the middle would be 2.125.
    recordLengthParam.setSkewFactorFromMidPoint (1.0);
    recordLengthParam.valueNames = juce::StringArray{"1/4", "1/2", "1", "2", "4"};
    recordLengthParam.valueNamesAreNumbers = true;

    recordSyncParam.setMaxRange (0.0f, 1.0f);
    recordSyncParam.setRange (0.0f, 1.0f);
    recordSyncParam.setParamValue (0.0f);
    if (auto* vo = recordSyncParam.getParam())
    {
        vo->integerRounding = true;
        vo->setIconPath (recordSyncIcon());
        vo->setOnIconPath (recordSyncIcon());
        vo->setColor (juce::Colours::gold, false);
    }
}

// Live changes how Enabled looks and answers MIDI, not whether the effect is on. Any value other
// than zero counts as live and is then written back as a full 1, so 0.3 becomes 1.
void InternalPlugin::onLiveChanged()
{
    const bool live = liveParam.getValue() != 0.0f;

    if (auto* vo = enabledParam.getParam())
        vo->setColor (live ? lightBlue : juce::Colours::gold, false);

    liveParam.updateValue (live ? 1.0f : 0.0f, false, 0.0);
    enabledParam.midiMode = live ? 2 : 1;
    // Range and rounding are set again after each change of midiMode, so Enabled stays a switch
    // between 0 and 1 in both modes.
    enabledParam.setMaxRange (0.0f, 1.0f);
    enabledParam.setRange (0.0f, 1.0f);
    if (auto* vo = enabledParam.getParam())
        vo->integerRounding = true;
}

//==============================================================================
void InternalPlugin::initParams()
{
    // Relies on the framework's list and params having the same order, with new entries added at
    // the end. With 3 registered and 5 in params, indices 3 and 4 are added; a second call then
    // adds nothing.
    const int alreadyRegistered = getParameters().size();
    for (int i = alreadyRegistered; i < params.size(); ++i)
    {
        auto* p = params[i];
        juce::AudioProcessor::addParameter (p);
        p->addListener (this);
    }

    const auto email = sharedData->getEmail();
    // Returns before the once-per-process flag is taken, so a processor created after sign-in can
    // still start the refresh.
    if (email == MySharedData::unregisteredEmail)
        return;

    // exchange hands back the old value, so even when several processors arrive together just one
    // sees false and sends the request. It does not wait for the reply, which keeps loading from
    // hanging on the network.
    if (!refreshingUserData.exchange (true))
        refreshUserMeta (false);
}

void InternalPlugin::setAsMasterProcessor (bool shouldBeMaster)
{
    isMaster = shouldBeMaster;
    roadAtRest = false;
    settledRoad.valid = false;
    if (shouldBeMaster)
        sharedData->registerInstance (this);

    // The parameters of nested effects find their master parameter (the one links point at) in this array.
    setMasterParamArray (shouldBeMaster);

    for (auto* p : params)
        p->inMasterProcessor = true;

    // Before any host asks: a wrapper takes the figure it first reads as the one the host already knows.
    reportLatency();

    if (shouldBeMaster)
    {
        // Deferred to the message loop, so settings load after the caller has finished setting
        // this processor up.
        juce::MessageManager::callAsync (
            [weakThis = juce::WeakReference<InternalPlugin> (this)]
            {
                if (auto* p = weakThis.get())
                    p->loadSettingsIfNeeded();
            });
    }
}

// Listeners are told even when this processor already had the focus, so a repeated call still
// refreshes them.
void InternalPlugin::focus()
{
    if (!isFocused())
        sharedData->setFocused (this);

    sendChangeMessage();
}

bool InternalPlugin::isFocused() const
{
    auto* focused = sharedData->focusedPlugin.get();
    return focused != nullptr && focused == this;
}

// The scanner is created on first use and kept. A running scan is stopped before the mode changes,
// since JUCE's startThread does nothing while the thread runs and the new mode would not get a run
// of its own.
void InternalPlugin::launchPresetScanner (int mode)
{
    if (presetScanner == nullptr)
        presetScanner = std::make_unique<Preset_Scanner> (this);

    if (presetScanner->isThreadRunning())
        presetScanner->stop();

    presetScanner->mode = mode;
    presetScanner->startThread (juce::Thread::Priority::low);
}

void InternalPlugin::PingUsageStats()
{
    if (!isMaster || usageStatsSent)
        return;

    // Set before the request goes out, so a failed ping is not repeated by this instance.
    usageStatsSent = true;
    api.pingUsageStats (getName(), getPlugVersion());
}

// Takes the number from the description's text, so "9.37" gives 9.37; anything from a second dot
// on would be ignored.
float InternalPlugin::getPlugVersion() const
{
    juce::PluginDescription description;
    fillInPluginDescription (description);
    return description.version.getFloatValue();
}

void InternalPlugin::refreshUserMeta (bool waitForReply)
{
    const auto email = sharedData->getEmail();
    if (email.isEmpty() || email == MySharedData::unregisteredEmail)
        return;

    // A stored userId means the user's data has already arrived, so no request is made.
    if (sharedData->userData.hasProperty ("userId"))
        return;

    if (waitForReply)
        UserReplies::mergeRefreshOfSignedInUser (*sharedData, api.getUserInfo (email, true));
    else
        api.getUserInfo (email, false);
}

// The flag is ignored: either value just notifies listeners, and only while meta is valid.
void InternalPlugin::setDirty (bool)
{
    if (meta.isValid())
        sendChangeMessage();
}

//==============================================================================
juce::Array<ModSource> InternalPlugin::getModSources()
{
    return {ModSource{"input", "Input", 0, false, nullptr}, ModSource{"sidechain", "Sidechain", 2, false, nullptr}};
}

// Accepts mono to mono and stereo to stereo; mono to stereo fails on in == out. A layout without a
// main input is refused, and the sidechain is not looked at.
bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in.size() >= 1 && in.size() <= 2 && out.size() <= 2 && in == out;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    // The derived constructor must have set pluginType, as GainProcessor does with GAIN.
    d.uniqueId = pluginType;
    d.lastFileModTime = juce::Time (0);
    d.pluginFormatName = "custom";
    d.manufacturerName = "Haldenmoor Software";
    d.category = "Native";
    d.version = "9.37";
    // Counts cover all enabled buses in the current layout: a stereo input with a stereo sidechain
    // reports 4.
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    // Any processor running in the standalone wrapper reports itself as an instrument, even one
    // with inputs.
    d.isInstrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
}
