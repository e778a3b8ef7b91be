/*
 * Plays a ring of step points as modulation, reading it at a 0..1 position derived from the song
 * position or from the state's own sample count. The shaping parameters do not act during
 * playback: a change to one calls back into a rebuild of the points, which the audio thread then
 * reads. Recording runs the other way, with the audio thread writing a parameter's movement into
 * the same ring. The message thread hands the recorded parameter over through atomics, so the
 * order in which those are stored matters.
 */
#include "modulation/SeqMod.h"

#include "modulation/ModKindSupport.h"

#include "shared/MySharedData.h"

using cantrel::mod::SeqPoints;
using cantrel::mod::TransportInfo;

namespace
{
void setUpInteger (MidiParam& p, float start, float end)
{
    p.setMaxRange (start, end);
    p.getParam()->integerRounding = true;
}
} // namespace

SeqMod::SeqMod()
{
    type = SEQ;

    setUpInteger (steps, 4.0f, 64.0f);
    steps.setSkewFactorFromMidPoint (16.0);
    steps.setDefaultValue (16.0f, false);
    steps.setParamValue (16.0f);

    setUpInteger (shape, 1.0f, 4.0f);
    shape.valueNames = {"linear", "bezier", "quad", "exp"};
    shape.setDefaultValue (1.0f, false);
    shape.updateValue (1.0f, false, 0.0);

    skew.setMaxRange (-100.0f, 100.0f);
    skew.setUnits ("%");
    skew.setDefaultValue (0.0f, false);
    skew.setParamValue (0.0f);

    setUpInteger (dest, 1.0f, 5.0f);
    dest.valueNames = {"next", "prev", "max", "min", "zero"};
    dest.updateValue (1.0f, false, 0.0);

    amt.setMaxRange (0.0f, 100.0f);
    amt.setUnits ("%");
    amt.setDefaultValue (100.0f, false);
    amt.setParamValue (100.0f);

    cantrel::mod::setUpMeasureLength (length);

    privateState = cantrel::mod::makePrivateState();
    currentState = privateState;

    // Registration waits for the message loop, and the modulator may be deleted before then, hence
    // the weak reference.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<SeqMod> (this)]
        {
            if (auto* mod = weak.get())
                mod->registerAsListener();
        });
}

SeqMod::~SeqMod()
{
    // Turns a registration that is still queued into a no-op, since its weak reference now reads
    // null.
    masterReference.clear();

    for (auto* p : {&steps, &skew, &shape, &amt, &dest})
        p->removeChangeListener (this);
}

void SeqMod::registerAsListener()
{
    // Length, Range and Sync are left out because getShaping does not read them, so the stored
    // points do not depend on them.
    for (auto* p : {&steps, &skew, &shape, &amt, &dest})
        p->addChangeListener (this);
}

SeqPoints::Shaping SeqMod::getShaping() const
{
    SeqPoints::Shaping s;
    // Keeps the count at 1 or more, since processAutomation divides by it.
    s.steps = juce::jlimit (1, 64, juce::roundToInt (steps.getParamValue()));
    s.shape = juce::roundToInt (shape.getParamValue());
    s.skewPercent = skew.getParamValue();
    s.skewNormalised = skew.getValue();
    s.dest = juce::roundToInt (dest.getParamValue());
    s.amountPercent = amt.getParamValue();
    return s;
}

float SeqMod::percentageAt (const AutoMod::ModState& state, double measureLength, bool sync, float sampleRate,
                            const TransportInfo& transport) const
{
    double position = 0.0;

    if (sync)
    {
        // Despite its name this counts groups of four quarter notes. At ppq 6 and length 1 it is
        // 1.5, which gives position 0.5. A negative song position gives a negative remainder,
        // which the clamp at the end turns into 0.
        const auto quarterNotes = transport.ppqPosition.value_or (0.0) * 0.25;
        position = std::fmod (quarterNotes, measureLength) / measureLength;
    }
    else if (sampleRate > 0.0f)
    {
        // Without a tempo the pattern runs at 2 beats per second, which is 120 bpm. Length 1 with
        // 4 beats per measure at 48 kHz then lasts 96000 samples, so sample 24000 is at position
        // 0.25.
        const auto beatRate = transport.bpm.has_value() ? *transport.bpm / 60.0 : 2.0;
        const auto lengthSamples = measureLength * transport.beatsPerMeasure * sampleRate / beatRate;

        // A tempo of 0 makes the length infinite; the position then stays at 0.
        if (lengthSamples > 0.0 && std::isfinite (lengthSamples))
            position = std::fmod (static_cast<double> (state.sampleCount), lengthSamples) / lengthSamples;
    }

    return juce::jlimit (0.0f, 1.0f, cantrel::mod::finiteOr (static_cast<float> (position)));
}

float SeqMod::getCurrentPercentage (ModStatePtr state)
{
    if (state == nullptr)
        return 0.0f;

    // The floor of 1/64 measure keeps the divisor above zero. The transport is read where it
    // stands now, without the state's block offset that processAutomation applies.
    return percentageAt (*state, juce::jmax (1.0 / 64.0, static_cast<double> (length.getParamValue())),
                         syncParam.getValue() != 0.0f, cantrel::mod::internalSampleRate (*sharedData),
                         cantrel::mod::readTransport (*sharedData));
}

float SeqMod::getCurrentPercentage() { return getCurrentPercentage (currentState); }

void SeqMod::fillReading (const ModState& state, DisplayReading& r)
{
    r.position = percentageAt (state, juce::jmax (1.0 / 64.0, static_cast<double> (length.getParamValue())),
                               syncParam.getValue() != 0.0f, cantrel::mod::internalSampleRate (*sharedData),
                               cantrel::mod::readTransport (*sharedData));
}

void SeqMod::setAutomationData (float position, float value)
{
    points.setAutomationData (position, value, getShaping(), gesturing.load(), true);
}

void SeqMod::rebuildAutomation() { points.rebuild (getShaping()); }

int SeqMod::getKeyIndexForPerc (float position)
{
    return SeqPoints::keyIndexFor (position, getShaping().steps, points.size());
}

void SeqMod::setRecording (MidiParam* param)
{
    wasRecorded = true;

    // The start value and the target are stored before the recording flag, because the audio
    // thread tests the flag first and then uses both.
    if (param != nullptr)
    {
        valueAtRecordStart = param->getValue();
        // Recorded offsets can be negative.
        rangeParam.updateValue (1.0f, true, 0.0);
        recordTarget = param;
        recording = true;
    }
    else
    {
        // The flag drops before the target is cleared. The audio thread still tests the target for
        // null, as it may have read the flag just before this.
        recording = false;
        recordTarget = nullptr;
        points.forgetLastEdit();
    }
}

void SeqMod::setGesturing (bool isGesturing)
{
    gesturing = isGesturing;

    if (!isGesturing)
        points.forgetLastEdit();
}

void SeqMod::processAutomation (ModStatePtr state)
{
    if (!enabled || type == NONE || state == nullptr)
        return;

    cantrel::mod::growValues (*state);

    // Read once per block, so a synced block is evaluated at a single position throughout, while a
    // free-running one moves on with sampleCount at each sample.
    const auto transport = cantrel::mod::readTransport (*sharedData, *state);
    const auto sampleRate = cantrel::mod::internalSampleRate (*sharedData);
    const auto measureLength = juce::jmax (1.0 / 64.0, static_cast<double> (length.getParamValue()));
    const auto sync = syncParam.getValue() != 0.0f;
    const auto unipolar = rangeParam.getValue() == 0.0f;
    auto* values = state->values.getRawDataPointer();

    for (int i = 0; i < state->numSamples; ++i)
    {
        const auto v = points.getAutoVal (percentageAt (*state, measureLength, sync, sampleRate, transport));
        // Points span -1..1. Unipolar output shifts and halves them, so -1 becomes 0, 0 becomes
        // 0.5 and 1 stays 1.
        values[i] = unipolar ? juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f) : juce::jlimit (-1.0f, 1.0f, v);

        if (!sync)
            ++state->sampleCount;
    }

    // Taken after the loop, so in free-running mode it is the position of the sample following
    // this block. Recording below writes at this position.
    state->position = percentageAt (*state, measureLength, sync, sampleRate, transport);
    cantrel::mod::finishBlock (*state);
    updateQueue (state);

    if (!recording.load())
        return;

    if (auto* target = recordTarget.load())
    {
        // While the parameter is held, its distance from the starting value is recorded: 0.7 after
        // a start at 0.5 writes 0.2.
        if (target->isGesturing())
        {
            // The audio thread never waits for the editor: a busy ring drops this block's write.
            const auto offset = target->getValue() - valueAtRecordStart.load();
            const auto shaping = getShaping();
            points.setAutomationData (state->position, offset, shaping, false, false);

            if (state->numSamples == 0)
                points.setAutomationData (state->position + 1.0f / static_cast<float> (shaping.steps), offset, shaping,
                                          false, false);
        }
        else
        {
            // Once released, the parameter goes back to its starting value, because the recorded
            // points are offsets from that value and not absolute positions.
            target->setValue (valueAtRecordStart.load());
        }
    }
}

void SeqMod::changeListenerCallback (juce::ChangeBroadcaster*) { rebuildAutomation(); }

void SeqMod::saveScene (juce::ValueTree tree)
{
    for (auto* p : {&steps, &shape, &skew, &dest, &amt, &length, &rangeParam, &syncParam})
        p->saveScene (tree);

    tree.setProperty ("autoData", points.toText(), nullptr);
}

void SeqMod::loadScene (juce::ValueTree tree)
{
    AutoMod::loadScene (tree);

    // Loading may run on a background thread that has been told to stop; the steps and points then
    // stay as they were. The pointer is null on a thread that JUCE's Thread class did not start.
    if (auto* thread = juce::Thread::getCurrentThread())
        if (thread->threadShouldExit())
            return;

    // Length is not in this list because its child may first have to be created from the older
    // name.
    for (auto* p : {&steps, &shape, &skew, &dest, &amt, &rangeParam, &syncParam})
        p->loadScene (tree);

    // Older scenes stored the length under "Len".
    if (!tree.getChildWithName ("Length").isValid())
    {
        const auto older = tree.getChildWithName ("Len");

        if (older.isValid())
        {
            // A tree's type is fixed when it is made, so the child is copied into a new one.
            // ValueTree is a shared handle, so the caller's tree gains this child too.
            juce::ValueTree renamed ("Length");
            renamed.copyPropertiesAndChildrenFrom (older, nullptr);
            tree.appendChild (renamed, nullptr);
        }
    }

    length.loadScene (tree);

    const auto stored = tree.getProperty ("autoData");

    // The points may be stored as an array or as the text that saveScene writes. An array is cut
    // at maxPoints, so the fixed buffer cannot overflow.
    if (const auto* array = stored.getArray())
    {
        std::array<float, SeqPoints::maxPoints> values{};
        const auto count = juce::jmin (array->size(), SeqPoints::maxPoints);

        for (int i = 0; i < count; ++i)
            values[(size_t) i] = static_cast<float> (array->getReference (i));

        points.setPoints (values.data(), count);
    }
    else
    {
        points.fromText (stored.toString());
    }

    // Comes last because it needs both the loaded points and the loaded shaping parameters.
    rebuildAutomation();
}
