#include "online/JsonToJuceReader.h"

#include "core/SharedConstants.h"

JsonToJuceReader::JsonToJuceReader()
    : juce::Thread ("json reader thread")
{
}

JsonToJuceReader::~JsonToJuceReader() { stopThread (2000); }

int JsonToJuceReader::measureDepth (const juce::String& text, int limit)
{
    // The scan reads the text as the framework's parser does, so that every bracket it counts is one the parser
    // opens or closes: strings come in either quote, and a backslash takes the character after it whatever it
    // is. After a '-' (and any white space) the parser takes the next character as a digit whatever it is, so
    // a bracket or quote there would be read as part of a number: such a text is not JSON, and it measures as
    // too deep. The parser stops once the outermost value closes; so does the scan.
    const auto refused = limit + 1;
    int depth = 0, deepest = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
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
            }
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '-')
        {
            const auto next = *(p + 1).findEndOfWhitespace();
            if (next < '0' || next > '9')
                return refused;
        }
        else if (c == '{' || c == '[')
        {
            deepest = juce::jmax (deepest, ++depth);
            if (deepest > limit)
                return deepest;
        }
        else if (c == '}' || c == ']')
        {
            if (--depth < 0)
                return refused;
            if (depth == 0)
                break;
        }
    }

    return deepest;
}

bool JsonToJuceReader::ReadJsonSynchronous (const juce::String& text, juce::ValueTree& tree)
{
    targetTree = tree;

    const auto trimmed = text.trimStart();
    if (trimmed.isEmpty())
        return true;

    if (!trimmed.startsWithChar ('{') && !trimmed.startsWithChar ('['))
        return false;

    // The framework's parser recurses once per level: measure first, so a deep text never reaches it.
    if (text.length() > maxTextLength || measureDepth (trimmed, maxDepth) > maxDepth)
        return false;

    juce::var value;
    if (juce::JSON::parse (trimmed, value).failed())
        return false;

    parsedJson = value;
    return ReadObject (value, tree, 0);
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
