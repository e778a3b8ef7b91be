#include "presets/PresetFiles.h"

#include "core/FileNaming.h"

namespace cantrel::presets
{
namespace
{
/** The deepest element nesting of an XML text, counted without parsing it: "<name" opens, "</" and "/>"
    close; declarations, comments and sections ("<?", "<!") count as neither. */
int nestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (*p == '<')
        {
            const auto next = *(p + 1);
            if (next == '/')
                --depth;
            else if (next != '?' && next != '!')
                deepest = juce::jmax (deepest, ++depth);
        }
        else if (*p == '/' && *(p + 1) == '>')
        {
            --depth;
        }
    }
    return deepest;
}
} // namespace

std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > maxPresetFileBytes)
        return {};

    const auto text = file.loadFileAsString();
    if (text.isEmpty() || nestingDepth (text) > maxPresetNesting)
        return {};

    return juce::parseXML (text);
}

void stripOwnership (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;

    for (int i = tree.getNumProperties(); --i >= 0;)
        if (tree.getPropertyName (i).toString().equalsIgnoreCase ("owned"))
            tree.removeProperty (tree.getPropertyName (i), nullptr);

    for (auto child : tree)
        if (child.getType().toString().equalsIgnoreCase ("asset"))
            for (int i = child.getNumProperties(); --i >= 0;)
                if (child.getPropertyName (i).toString().equalsIgnoreCase ("owned"))
                    child.removeProperty (child.getPropertyName (i), nullptr);
}

juce::ValueTree presetTreeFromXml (const juce::XmlElement& xml)
{
    auto tree = juce::ValueTree::fromXml (xml);
    stripOwnership (tree);
    return tree;
}

bool isUsableFolderName (const juce::String& name) { return cantrel::isLegalNameSegment (name); }
} // namespace cantrel::presets
