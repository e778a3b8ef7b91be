#include "online/JsonToJuceReader.h"

#include "core/SharedConstants.h"
#include "core/ThreadNames.h"

#include <array>
#include <string_view>
#include <unordered_set>

namespace
{
/** A conversion looks at the stop requests once per this many entries, the measuring once per this many
    characters: rare enough to cost nothing, often enough to answer within a few milliseconds. */
constexpr juce::uint32 entriesBetweenLooks = 4096;
constexpr juce::uint32 charactersBetweenLooks = 1 << 18;

/** One open object or array while a text is measured. */
struct Level
{
    bool object = false;
    bool expectName = false;    // an object's next string names a member
    bool begun = false;         // the current member or element has begun
    bool holdsChild = false;    // the current member or element is an object or array
    juce::int64 properties = 0; // members so far (objects), scalar elements so far (arrays)
};
} // namespace

JsonToJuceReader::JsonToJuceReader()
    : juce::Thread (ThreadNames::jsonReader)
{
}

// The thread, when anything starts it, looks at its exit request while it converts: it is waited for, never killed.
JsonToJuceReader::~JsonToJuceReader() { stopThread (-1); }

JsonToJuceReader::Shape JsonToJuceReader::measure (const juce::String& text, const std::function<bool()>& shouldStop)
{
    // The scan reads the text as the framework's parser does, so that every bracket it counts is one the parser
    // opens or closes: strings come in either quote, and a backslash takes the character after it whatever it
    // is. After a '-' (and any white space) the parser takes the next character as a digit whatever it is, so
    // a bracket or quote there would be read as part of a number: such a text is not JSON, and it is marked
    // misread. The parser stops once the outermost value closes; so does the scan. Members and elements are
    // counted as they end, at a comma or a close, so that an empty container and a trailing comma count none.
    Shape shape;
    std::array<Level, (size_t) maxDepth + 1> levels; // levels[1] is the outermost
    std::unordered_set<std::string_view> names;
    int depth = 0;
    juce::juce_wchar quote = 0;
    const char* nameStart = nullptr;
    juce::uint32 characters = 0;

    const auto passed = [&shape]
    {
        return shape.misread || shape.depth > maxDepth || shape.entries > maxEntries || shape.names > maxNames
               || shape.propertySteps > maxPropertySteps;
    };

    // A node compares each new property with those it has: the n-th costs n - 1 steps.
    const auto endEntry = [&shape] (Level& level)
    {
        if (level.begun || level.holdsChild)
        {
            ++shape.entries;
            if (level.object || !level.holdsChild)
                shape.propertySteps += level.properties++;
        }
        level.begun = level.holdsChild = false;
    };

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (++characters % charactersBetweenLooks == 0 && shouldStop != nullptr && shouldStop())
        {
            shape.stopped = true;
            return shape;
        }

        const auto c = *p;
        if (quote != 0)
        {
            if (c == '\\')
            {
                if ((p + 1).isEmpty())
                    break;
                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
                if (nameStart != nullptr)
                {
                    names.emplace (nameStart, (size_t) (p.getAddress() - nameStart));
                    nameStart = nullptr;
                    shape.names = (int) names.size();
                    if (passed())
                        return shape;
                }
            }
            continue;
        }

        if (juce::CharacterFunctions::isWhitespace (c))
            continue;

        auto* level = depth > 0 ? &levels[(size_t) depth] : nullptr;

        if (c == '{' || c == '[')
        {
            if (level != nullptr)
            {
                level->holdsChild = true;
                level->expectName = false;
            }
            shape.depth = juce::jmax (shape.depth, ++depth);
            if (passed())
                return shape;
            auto& opened = levels[(size_t) depth];
            opened = {};
            opened.object = opened.expectName = c == '{';
        }
        else if (c == '}' || c == ']')
        {
            if (level == nullptr)
            {
                shape.misread = true;
                return shape;
            }
            endEntry (*level);
            if (passed() || --depth == 0)
                return shape;
        }
        else if (level == nullptr)
        {
            continue;
        }
        else if (c == ',')
        {
            endEntry (*level);
            if (passed())
                return shape;
            level->expectName = level->object;
        }
        else
        {
            if (c == '"' || c == '\'')
            {
                quote = c;
                if (level->expectName && c == '"')
                    nameStart = (p + 1).getAddress();
            }
            else if (c == '-')
            {
                const auto next = *(p + 1).findEndOfWhitespace();
                if (next < '0' || next > '9')
                {
                    shape.misread = true;
                    return shape;
                }
            }
            level->begun = true;
            level->expectName = false;
        }
    }

    return shape;
}

bool JsonToJuceReader::isWithinLimits (const Shape& shape)
{
    return !shape.misread && !shape.stopped && shape.depth <= maxDepth && shape.entries <= maxEntries
           && shape.names <= maxNames && shape.propertySteps <= maxPropertySteps;
}

bool JsonToJuceReader::shouldEnd()
{
    if (stopped)
        return true;
    if (++work % entriesBetweenLooks != 0)
        return false;
    stopped = juce::Thread::currentThreadShouldExit() || (shouldStop != nullptr && shouldStop());
    return stopped;
}

bool JsonToJuceReader::ReadJsonSynchronous (const juce::String& text, juce::ValueTree& tree)
{
    targetTree = tree;
    stopped = false;
    work = 0;

    const auto trimmed = text.trimStart();
    if (trimmed.isEmpty())
        return true;

    if (!trimmed.startsWithChar ('{') && !trimmed.startsWithChar ('['))
        return false;

    const auto stopRequested = [this]
    { return juce::Thread::currentThreadShouldExit() || (shouldStop != nullptr && shouldStop()); };

    // The framework's parser recurses once per level and pays for wide objects with the square of their width:
    // measure first, so a text past the limits never reaches it.
    if (text.length() > maxTextLength)
        return false;

    const auto shape = measure (trimmed, stopRequested);
    stopped = shape.stopped;
    if (!isWithinLimits (shape))
        return false;

    juce::var value;
    if (juce::JSON::parse (trimmed, value).failed())
        return false;

    stopped = stopRequested();
    if (stopped)
        return false;

    parsedJson = value;

    // What the tree held before, so that a conversion stopped on the way can take back what it added.
    const auto childrenBefore = tree.getNumChildren();
    juce::NamedValueSet propertiesBefore;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        propertiesBefore.set (tree.getPropertyName (i), tree.getProperty (tree.getPropertyName (i)));

    if (onConversionBegins != nullptr)
        onConversionBegins();

    const auto converted = ReadObject (value, tree, 0);
    if (!stopped)
        return converted;

    while (tree.getNumChildren() > childrenBefore)
        tree.removeChild (tree.getNumChildren() - 1, nullptr);
    tree.removeAllProperties (nullptr);
    for (const auto& property : propertiesBefore)
        tree.setProperty (property.name, property.value, nullptr);
    return false;
}

bool JsonToJuceReader::ReadObject (const juce::var& value, juce::ValueTree& tree, unsigned short depth)
{
    if (value.isArray())
    {
        ReadArray (value, tree, depth);
        return true;
    }

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto& members = object->getProperties();
    for (int i = members.size(); --i >= 0;)
    {
        if (shouldEnd())
            return true;

        const auto key = members.getName (i);
        const auto& member = members.getValueAt (i);
        if (key.isNull())
            continue; // an empty key names no property or child

        if (member.isArray())
        {
            juce::ValueTree child (key);
            tree.appendChild (child, nullptr);
            ReadArray (member, child, (unsigned short) (depth + 1));
        }
        else if (member.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (key);
            tree.appendChild (child, nullptr);
            ReadObject (member, child, (unsigned short) (depth + 1));
        }
        else
        {
            tree.setProperty (key, member, nullptr);
        }
    }

    return true;
}

void JsonToJuceReader::ReadArray (const juce::var& value, juce::ValueTree& tree, unsigned short depth)
{
    const auto* elements = value.getArray();
    if (elements == nullptr)
        return;

    for (int i = 0; i < elements->size(); ++i)
    {
        if (shouldEnd())
            return;

        const auto& element = elements->getReference (i);

        if (element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            ReadObject (element, child, (unsigned short) (depth + 1));
        }
        else if (element.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            ReadArray (element, child, (unsigned short) (depth + 1));
        }
        else
        {
            AddPropertyToTree (juce::String (i), element, tree);
        }
    }
}

void JsonToJuceReader::AddPropertyToTree (const juce::String& name, const juce::var& value, juce::ValueTree& tree)
{
    // JSON true and false read as "1" and "0", as the rest of the system compares them.
    const auto text = value.isBool() ? juce::String ((bool) value ? "1" : "0") : value.toString();
    tree.setProperty (name, text, nullptr);
}

void JsonToJuceReader::AddChildToTree (const juce::Identifier& type, juce::ValueTree& tree)
{
    tree.appendChild (juce::ValueTree (type), nullptr);
}

void JsonToJuceReader::run()
{
    stopped = false;
    work = 0;
    juce::CriticalSection unshared;
    const juce::ScopedLock sl (readLock != nullptr ? *readLock : unshared);
    ReadObject (parsedJson, targetTree, 0);
}

void JsonToJuceReader::saveToFile()
{
    const auto folder = appDir().getChildFile ("TrackData");
    folder.createDirectory();

    const auto artist = targetTree.getProperty ("artist").toString();
    const auto fileName = targetTree.getProperty ("filename").toString();
    if (artist.isEmpty() || fileName.isEmpty())
        return;

    // Both names come from a reply: they make one file name inside the folder, never a path.
    const auto file = folder.getChildFile (juce::File::createLegalFileName (artist + "_" + fileName));
    if (file.getParentDirectory() != folder)
        return;

    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (!out.openedOk())
            return;
        targetTree.writeToStream (out);
        out.flush();
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return;

    savedPath = targetTree.getProperty ("path").toString();
    sendChangeMessage();
}
