#pragma once

#include "parameters/MidiParam.h"

/** The owner of a processor's parameters: an ordered, owning list of MidiParams whose index is the
    parameter's identity for the host, modulator links, state and menus, with optional named index ranges
    (groups). It can share every value with another array and runs scene and settings storage over all of
    its parameters.

    Threads: filled by the owner's constructor and grown only on the message thread; the audio thread reads
    it by index. Growing it while a processor runs is the owner's business to avoid. */
class ObjectWithParamArray
{
public:
    struct ParamGroup
    {
        int firstIndex = 0;
        int lastIndex = 0; // inclusive
        juce::String name;
    };

    ObjectWithParamArray() = default;
    virtual ~ObjectWithParamArray();

    void addParamGroup (int firstIndex, int lastIndex, juce::String name);

    /** The name of the last added group holding the index; empty when none does. */
    juce::String getParameterGroup (int index) const;

    virtual int getNumParams() { return params.size(); }

    /** The parameter at the index, growing the array with placeholders up to it; null for a negative index. */
    MidiParam* getMidiParam (int index);

    /** The value object of the parameter at the index, which must be valid. */
    virtual ParameterValueObject* getParamAsValue (int index);

    /** Shares every value of the other array, skipping its "Enabled" parameter; null unlinks everything. */
    void linkToOtherParamArray (ObjectWithParamArray* other);

    void loadScene (juce::ValueTree tree);
    void saveScene (juce::ValueTree tree);
    void loadSettings (juce::ValueTree tree);
    void saveSettings (juce::ValueTree tree);

    /** Marks this as the parameter array of the master processor of a plug-in instance (the processor frame
        calls it from its master setting). Parameters of other processors that share a value with one of its
        parameters let that one own their MIDI and key map. Message thread. */
    void setMasterParamArray (bool isMaster);
    bool isMasterParamArray() const;

    /** Calls visit with every master parameter array, in the order they became masters, under the lock of
        that list; stops when visit returns true, and returns whether one did. Never call from the audio thread. */
    static bool visitMasterParamArrays (const std::function<bool (ObjectWithParamArray&)>& visit);

    juce::Array<ParamGroup> paramGroups;
    juce::OwnedArray<MidiParam> params;

private:
    MidiParam* addPlaceholder (int number);

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
