// The contour shaper's parameters, curve banks, response tables and scene. The block itself is in
// SablewickSignalPath.cpp.

#include "effects/SablewickAP.h"

#include "core/PluginTypes.h"
#include "core/SharedConstants.h"
#include "effects/ReferenceParam.h"
#include "parameters/ParameterValueObject.h"

#include <cmath>

namespace
{
// Drive runs from minus to plus this many dB. loadScene also compares the restored range's end
// with it to recognise an older state; the exact comparison holds because setDriveShape writes
// this same constant.
constexpr float driveRange = 48.0f;

// The nodes a new bank holds besides the curve's own two ends.
constexpr std::pair<float, float> constructionNodes[]{{0.0f, 0.0f}, {0.333f, 0.667f}, {1.0f, 0.95f}};

// The caller must add the returned node to a curve's `nodes`, as nothing here deletes it. The
// bends start at 0.5, the value loadCurveFromScene also falls back to for curve_y.
Curve::ControlNode* makeNode (float x, float y)
{
    auto* node = new Curve::ControlNode();
    node->active = false;
    node->x = x;
    node->y = y;
    node->curve_x = 0.5f;
    node->curve_y = 0.5f;
    node->curveType = 1;
    return node;
}

/** A level in dB from a node child's "value", -60 when missing or not a number; as a 0..1 position. */
float positionFromDb (const juce::ValueTree& child)
{
    // The -60 .. 0 dB span maps linearly to 0 .. 1: -30 dB gives 0.5, and +6 dB gives 1.1, which
    // is held at 1.
    const auto value = (double) child.getProperty ("value", -60.0);
    // jlimit would pass a NaN through, so it must be caught before limiting; an infinity of either
    // sign also ends at 0.
    if (!std::isfinite (value))
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, (value + 60.0) / 60.0);
}

// The array owns the parameter; the returned pointer is only for further setup. The parameter's
// position in the array is its index, so calls must follow the order of ParamIndex.
MidiParam* addRangedParam (juce::OwnedArray<MidiParam>& params, const char* name, float low, float high,
                           const char* units)
{
    auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setMaxRange (low, high);
    p->setRange (low, high);
    p->setUnits (units);
    return p;
}

// A ranged parameter over 0 .. 1 with integer rounding, so it rests on 0 or 1. Its first name is
// replaced by the short one, which two of the switches share ("Auto"), so code must find them by
// index.
MidiParam* addSwitch (juce::OwnedArray<MidiParam>& params, const char* name, const char* shortName, juce::Colour colour,
                      float defaultValue)
{
    auto* p = addRangedParam (params, name, 0.0f, 1.0f, "");
    p->getParam()->integerRounding = true;
    p->midiMode = MidiParam::toggleMode;
    p->getParam()->setColor (colour, false);
    p->setName (shortName, false);
    p->setDefaultValue (defaultValue, true);
    p->updateValue (defaultValue, false, 0.0);
    return p;
}
} // namespace

SablewickAP::SablewickAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = SABLEWICK;
    needsChannelPair = true;
    analyser.loadDefaultPresetOnPrepare = false;

    setUpParameters();

    // Both curves and their response tables are filled here, so the detector has valid gains to
    // look up even if no scene is ever loaded.
    for (int bank = 0; bank < ContourResponse::numBanks; ++bank)
        restoreConstructionCurve (bank);

    // The audio thread writes to these without testing for null, so they have to exist before the
    // first block runs.
    inHistoryQueue = new LockFreeQueue();
    outHistoryQueue = new LockFreeQueue();
    gainHistoryQueue = new LockFreeQueue();
    inLevelQueue = new LockFreeQueue();
    outLevelQueue = new LockFreeQueue();

    initParams();
}

// Settings are saved first, while parameters and curves are still alive; then this object leaves
// each parameter's listener list.
SablewickAP::~SablewickAP()
{
    saveSettingsAtTeardown();
    for (auto* p : params)
        p->removeListener (this);
}

// The order of the additions is the contract: getParam indexes `params` directly with ParamIndex,
// so a parameter inserted or moved here needs the same change in the enum.
void SablewickAP::setUpParameters()
{
    params.add (makeReferenceTo (enabledParam));
    params.add (makeReferenceTo (mixParam));
    mixParam.updateValue (1.0f, false, 0.0);

    auto* preGain = addRangedParam (params, "PreGain", -24.0f, 24.0f, "dB");
    preGain->setDefaultValue (0.0f, false);
    preGain->setParamValue (0.0f);

    for (const auto& [name, value] : {std::pair{"Lo Crossover", 20.0f}, std::pair{"Hi Crossover", 20000.0f}})
    {
        auto* frequency = params.add (new MidiParam (name, AudioSpectrumMel));
        frequency->setRange (20.0f, 20000.0f);
        frequency->setUnits ("Hz");
        setDefaultInUnits (*frequency, value);
        frequency->setParamValue (value);
    }

    addRangedParam (params, "Morph", 0.0f, 100.0f, "%")->setParamValue (0.0f);

    params.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // Reads the parameter back through driveIndex, so it can only run once "Drive" has been added.
    setDriveShape();
    getParam (driveIndex).setParamValue (0.0f);

    auto* attack = addRangedParam (params, "Attack", 0.001f, 400.0f, "ms");
    // Puts 10 ms at the middle of the control's travel, although the range reaches 400 ms.
    attack->setSkewFactorFromMidPoint (10.0);
    setDefaultInUnits (*attack, 10.0f);
    attack->setParamValue (10.0f);

    auto* release = params.add (new MidiParam ("Release", juce::NormalisableRange<float> (0.0f, 1.0f)));
    release->setMaxRange (0.0f, 5000.0f);
    // The working range starts above zero, although the maximum range starts at 0, because
    // calculateGainArray divides by the release time.
    release->setRange (0.01f, 5000.0f);
    release->setUnits ("ms");
    release->setSkewFactorFromMidPoint (100.0);
    setDefaultInUnits (*release, 100.0f);
    release->setParamValue (100.0f);

    auto* smooth = addRangedParam (params, "Smooth", 0.001f, 10.0f, "ms");
    smooth->setSkewFactorFromMidPoint (1.0);
    smooth->setParamValue (1.0f);

    auto* postGain = addRangedParam (params, "PostGain", -80.0f, 24.0f, "dB");
    postGain->setSkewFactorFromMidPoint (0.0);
    setDefaultInUnits (*postGain, 0.0f);
    postGain->setParamValue (0.0f);
    postGain->setName ("Post", false);

    // The switches start at their reset values: a shaper built without a preset behaves as its defaults say.
    addSwitch (params, "AutoMakeup", "Auto", juce::Colours::purple, 0.0f);
    addSwitch (params, "AutoRelease", "Auto", juce::Colours::purple, 0.0f);
    addSwitch (params, "Use Peak", "Peak", juce::Colours::whitesmoke, 1.0f);
}

void SablewickAP::setDriveShape()
{
    auto& drive = getParam (driveIndex);
    drive.setUnits ("dB");
    drive.setMaxRange (-driveRange, driveRange);
    drive.setRange (-driveRange, driveRange);
    drive.setDefaultValue (0.0f, false);
}

void SablewickAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

// The atomic reaches the audio thread at its next block; the property is what
// prepareToPlay_internal reads the choice back from.
void SablewickAP::setBankB (bool useBankB)
{
    bankB = useBankB;
    setPresetProperty ("bankB", useBankB);
}

//==============================================================================
void SablewickAP::restoreConstructionCurve (int bank)
{
    auto& curve = curves[bank];
    {
        // Held only while the nodes change. rebuildResponseLUT takes the lock again itself to read
        // the finished curve.
        const juce::ScopedLock sl (curve.getLock());
        curve.nodes.clear();
        curve.nodes.add (makeNode (0.0f, 0.0f));
        curve.nodes.add (makeNode (1.0f, 1.0f));
        // In dB the middle node turns about -40 in into -20 out, a lift of 20 dB, and the last one
        // turns 0 into -3.
        for (const auto& [x, y] : constructionNodes)
            curve.nodes.add (makeNode (x, y));
        Curve::ControlPtSorter sorter;
        curve.nodes.sort (sorter, true);
    }
    curve.refreshCurve (0.0f, 1.0f);
    rebuildResponseLUT (bank);
}

// Call it after refreshCurve whenever nodes have changed, or the audio thread goes on with the old
// table. An unknown bank or an empty curve leaves the table as it was.
void SablewickAP::rebuildResponseLUT (int bank)
{
    if (bank < 0 || bank >= ContourResponse::numBanks)
        return;

    auto& curve = curves[bank];
    const juce::ScopedLock sl (curve.getLock());
    if (curve.nodes.isEmpty())
        return;

    // Dividing by the size less one makes the last entry land exactly on input position 1.
    for (int i = 0; i < responseLUTSize; ++i)
        response.setCurveValue (bank, i, curve.getValueAt ((float) i / (float) (responseLUTSize - 1), false));
}

void SablewickAP::loadCurveFromScene (int bank, juce::ValueTree& node, const juce::String& suffix)
{
    // Outside input: a bank without nodes cannot be evaluated, and one with very many would exhaust memory.
    const auto stored = (int) node.getProperty ("numCntlPoints" + suffix, -1);
    // A missing count reads as -1 and takes the same path as zero: the bank gets its starting
    // curve, and listeners are still told.
    if (stored <= 0)
    {
        restoreConstructionCurve (bank);
        sendChangeMessage();
        return;
    }

    // A scene asking for 1000 nodes gets its first 64; the others are not read.
    const auto count = juce::jmin (stored, maxCurveNodes);
    auto& curve = curves[bank];
    {
        const juce::ScopedLock sl (curve.getLock());
        curve.nodes.clear();
        for (int i = 0; i < count; ++i)
        {
            // A missing child is an invalid tree that answers with defaults, so it becomes a node
            // at (0, 0) and the count still holds.
            const auto child = node.getChildWithName ("cntl" + suffix + juce::String (i));
            auto* added = makeNode (positionFromDb (child.getChildWithName ("in_dB")),
                                    positionFromDb (child.getChildWithName ("out_dB")));
            added->active = (bool) child.getProperty ("active", false);
            const auto bend = (double) child.getProperty ("curve_y", 0.5);
            added->curve_y = std::isfinite (bend) ? (float) juce::jlimit (0.0, 1.0, bend) : 0.5f;
            added->curveType = (int) child.getProperty ("curveType", 0);
            curve.nodes.add (added);
        }
        Curve::ControlPtSorter sorter;
        curve.nodes.sort (sorter, true);
    }
    curve.refreshCurve (0.0f, 1.0f);
    rebuildResponseLUT (bank);
    sendChangeMessage();
}

// Positions are written back as dB, the inverse of positionFromDb: x = 0.5 is stored as -30.
// Reusing a tree that held more nodes leaves the surplus children in place, which is harmless
// since loading stops at the stored count.
void SablewickAP::saveCurveToScene (int bank, juce::ValueTree& node, const juce::String& suffix)
{
    auto& curve = curves[bank];
    const juce::ScopedLock sl (curve.getLock());
    node.setProperty ("numCntlPoints" + suffix, curve.nodes.size(), nullptr);
    for (int i = 0; i < curve.nodes.size(); ++i)
    {
        const auto* n = curve.nodes.getUnchecked (i);
        auto child = node.getOrCreateChildWithName ("cntl" + suffix + juce::String (i), nullptr);
        child.getOrCreateChildWithName ("in_dB", nullptr).setProperty ("value", n->x * 60.0 - 60.0, nullptr);
        child.getOrCreateChildWithName ("out_dB", nullptr).setProperty ("value", n->y * 60.0 - 60.0, nullptr);
        child.setProperty ("active", n->active, nullptr);
        // Written as a constant; loadCurveFromScene does not read it and leaves makeNode's 0.5.
        child.setProperty ("curve_x", 0.5, nullptr);
        child.setProperty ("curve_y", (double) n->curve_y, nullptr);
        child.setProperty ("curveType", n->curveType, nullptr);
    }
}

void SablewickAP::saveScene (juce::ValueTree node)
{
    node.setProperty ("midCompBy", midCompBy, nullptr);
    node.setProperty ("sideCompBy", sideCompBy, nullptr);
    node.setProperty ("useMidSideMode", useMidSideMode, nullptr);
    node.setProperty ("bandOnly", bandOnly.load(), nullptr);
    // The bank chosen while Morph is off, and whether Morph is on, are the panel's settings, not parameters:
    // without them a restored shaper would follow another curve.
    node.setProperty ("bankB", bankB.load(), nullptr);
    node.setProperty ("morphEnabled",
                      getParam (morphIndex).getParam() != nullptr
                          && (bool) getParam (morphIndex).getParam()->enabled.getValue(),
                      nullptr);
    // Bank A's properties carry no suffix and bank B's end in "B"; loadScene must use the same
    // pair.
    saveCurveToScene (0, node, "");
    saveCurveToScene (1, node, "B");
    shaperLimiter.saveScene (node);
}

void SablewickAP::loadScene (juce::ValueTree node)
{
    midCompBy = (int) node.getProperty ("midCompBy", 0);
    sideCompBy = (int) node.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) node.getProperty ("useMidSideMode", false);
    bandOnly = (bool) node.getProperty ("bandOnly", false);

    // States saved with an older, narrower "Drive" come back at 0 dB on the full range.
    auto& drive = getParam (driveIndex);
    if (drive.getCurrentRange().end != driveRange)
    {
        setDriveShape();
        drive.setParamValue (0.0f);
    }

    loadCurveFromScene (0, node, "");
    loadCurveFromScene (1, node, "B");
    shaperLimiter.loadScene (node);

    // A scene without "bankB" keeps the choice held in the preset property. The result goes to
    // both places, so a later prepare, which reads the property, does not undo it.
    const auto useBankB = (bool) node.getProperty ("bankB", getPresetProperty ("bankB", false));
    bankB = useBankB;
    setPresetProperty ("bankB", useBankB);

    // Restoring "Morph" switched it on (every restored parameter is); the stored setting has the last word.
    // An older scene without it keeps Morph on, as it always came back.
    if (node.hasProperty ("morphEnabled"))
    {
        const auto morphing = (bool) node.getProperty ("morphEnabled");
        getParam (morphIndex).setEnabled (morphing);
        setPresetProperty ("morphEnabled", morphing);
    }
}
