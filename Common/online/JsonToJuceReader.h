#pragma once

// Turns the JSON text of a web reply into a tree. A consumer finds an object's scalar members as properties
// (types kept), its nested objects and arrays as children named by their keys, and array elements as
// "object" or "array" children or as text properties named by their index. An object's members come out
// in the reverse of their order in the text: its last key is the node's first property or child.
//
// Replies are outside input, read on the thread of whoever asked for them. The text is measured in one pass
// before the framework's parser sees it, and refused whole when reading it would cost more than a reply of
// the service ever needs: nesting beyond maxDepth (the parser recurses per level), more than maxEntries
// properties and children, more than maxNames different member names (each is kept in the process-wide pool
// of names), or nodes whose properties cost more than maxPropertySteps to set. That last one is the cost that
// grows with the square of a node's width: a node looks for each new property among those it has, so n
// properties cost about n * n / 2 steps, in the parser's objects and in the tree alike. Within these limits a
// reply of the largest size the client reads (16 MB) is read or refused in well under a second.
//
// A reading asks now and then whether it should stop: when its thread has been asked to exit, or when its
// owner's shouldStop says so. It then ends, returns false and leaves the tree as it was, so that an owner
// going away never waits for a reply nobody will read.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

class JsonToJuceReader : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    JsonToJuceReader();
    ~JsonToJuceReader() override;

    /** The deepest nesting of objects and arrays that a text may have (the root counts as 1). */
    static constexpr int maxDepth = 64;

    /** The longest text that is parsed, in characters. */
    static constexpr int maxTextLength = 32 * 1024 * 1024;

    /** The most properties and children that a reply's tree may get, all nodes together: ten times a list of
        10,000 records of twenty fields, read in about a quarter of a second. */
    static constexpr int maxEntries = 200000;

    /** The most different member names that a reply may use, as spelled in its text. */
    static constexpr int maxNames = 4096;

    /** The most steps that setting the properties of a reply's nodes may take: the sum over its objects of
        n * (n - 1) / 2 for n members, and over its arrays the same for n scalar elements. One node of 10,000
        properties fits, and so do a hundred of 1,000. */
    static constexpr juce::int64 maxPropertySteps = 50000000;

    /** What reading a text would make, counted as the framework's parser reads the text. */
    struct Shape
    {
        int depth = 0;                 // the deepest nesting of objects and arrays (the root counts as 1)
        int entries = 0;               // properties and children of the tree
        int names = 0;                 // different member names, as spelled in the text
        juce::int64 propertySteps = 0; // the cost of setting the properties (see maxPropertySteps)
        bool misread = false;          // a text the parser would read in another way than its brackets say
        bool stopped = false;          // the measuring was asked to stop
    };

    /** Measures a JSON text that starts with '{' or '[' as the framework's parser reads it (strings in either
        quote skipped, escapes included), up to the end of the outermost value, and stops as soon as a figure
        passes its limit or shouldStop says so. A text the parser would read in another way than its brackets
        suggest (a '-' before anything but a digit, a close with nothing open) is marked misread. */
    static Shape measure (const juce::String& text, const std::function<bool()>& shouldStop = {});

    /** True when a text of that shape may be read. */
    static bool isWithinLimits (const Shape& shape);

    /** Makes targetTree refer to tree, parses the text and converts it into tree. True for a text that
        parsed, an empty or blank text included (which changes nothing); false for any other text, for one
        past the limits, and for a reading that was stopped, each of which leaves the tree as it was. Runs on
        the caller's thread. */
    bool ReadJsonSynchronous (const juce::String& text, juce::ValueTree& tree);

    /** Converts one object (or array) into tree; false when value is neither. */
    bool ReadObject (const juce::var& value, juce::ValueTree& tree, unsigned short depth);

    /** Converts the elements of one array into tree. */
    void ReadArray (const juce::var& value, juce::ValueTree& tree, unsigned short depth);

    /** Sets the property name of tree to the text form of value. */
    static void AddPropertyToTree (const juce::String& name, const juce::var& value, juce::ValueTree& tree);

    /** Appends a new empty child of that type. */
    static void AddChildToTree (const juce::Identifier& type, juce::ValueTree& tree);

    /** True when the last reading ended because it was asked to stop. */
    bool wasStopped() const noexcept { return stopped; }

    /** Converts parsedJson into targetTree, holding readLock when one is set. */
    void run() override;

    /** Writes targetTree into the per-user "TrackData" folder when it names an artist and a file name. */
    void saveToFile();

    /** Asked now and then during a reading, on the reading thread; true stops it. Optional. */
    std::function<bool()> shouldStop;

    /** Called on the reading thread once the text has parsed and its conversion into the tree begins, so that
        a test can end the reading's owner right there. Optional. */
    std::function<void()> onConversionBegins;

    juce::CriticalSection* readLock = nullptr;
    juce::ValueTree targetTree;
    juce::String savedPath;
    juce::var parsedJson;

private:
    /** True once the reading should stop; looks at the requests only every so many calls. */
    bool shouldEnd();

    bool stopped = false;
    juce::uint32 work = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
