#pragma once

// Turns the JSON text of a web reply into a tree. A consumer finds an object's scalar members as properties
// (types kept), its nested objects and arrays as children named by their keys, and array elements as
// "object" or "array" children or as text properties named by their index. An object's members come out
// in the reverse of their order in the text: its last key is the node's first property or child.
//
// Replies are outside input: a text nested deeper than maxDepth, or longer than maxTextLength, is refused
// before it is parsed, so a hostile reply cannot exhaust the stack or the memory of the thread reading it.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

class JsonToJuceReader : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    JsonToJuceReader();
    ~JsonToJuceReader() override;

    /** The deepest nesting of objects and arrays that a text may have (the root counts as 1). */
    static constexpr int maxDepth = 64;

    /** The longest text that is parsed, in characters. */
    static constexpr int maxTextLength = 32 * 1024 * 1024;

    /** Makes targetTree refer to tree, parses the text and converts it into tree. True for a text that
        parsed, an empty or blank text included (which changes nothing); false for any other text, which
        leaves the tree as it was. Runs on the caller's thread. */
    bool ReadJsonSynchronous (const juce::String& text, juce::ValueTree& tree);

    /** Converts one object (or array) into tree; false when value is neither. */
    bool ReadObject (const juce::var& value, juce::ValueTree& tree, unsigned short depth);

    /** Converts the elements of one array into tree. */
    void ReadArray (const juce::var& value, juce::ValueTree& tree, unsigned short depth);

    /** Sets the property name of tree to the text form of value. */
    static void AddPropertyToTree (const juce::String& name, const juce::var& value, juce::ValueTree& tree);

    /** Appends a new empty child of that type. */
    static void AddChildToTree (const juce::Identifier& type, juce::ValueTree& tree);

    /** The nesting depth of the objects and arrays in a JSON text that starts with '{' or '[', read as the
        framework's parser reads it (strings in either quote skipped, escapes included), stopping early once it
        passes limit and at the end of the outermost value. A text the parser would read in another way than
        its brackets suggest (a '-' before anything but a digit, a close with nothing open) measures limit + 1. */
    static int measureDepth (const juce::String& text, int limit);

    /** Converts parsedJson into targetTree, holding readLock when one is set. */
    void run() override;

    /** Writes targetTree into the per-user "TrackData" folder when it names an artist and a file name. */
    void saveToFile();

    juce::CriticalSection* readLock = nullptr;
    juce::ValueTree targetTree;
    juce::String savedPath;
    juce::var parsedJson;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
