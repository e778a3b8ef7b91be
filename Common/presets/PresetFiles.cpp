#include "presets/PresetFiles.h"

#include "core/FileNaming.h"

#include <cstring>
#include <limits>

namespace cantrel::presets
{
namespace
{
/** The framework's XML reader recurses once per element level. This scan reads a text the way that reader does
    (white space, comments and processing instructions between items; names, attributes and their quoted values;
    text with its entities; CDATA sections; closing tags) and tells how deep the reader would recurse, without
    recursing. Where the reader would fail (an illegal character, text that ends inside an element), meet a
    document type (whose entities can expand into more elements), meet an entity other than the five standard
    ones and numeric characters, or never finish (it rereads text that follows a processing instruction inside an
    element for ever), the text is refused before the reader sees it. */
class NestingScan
{
public:
    static constexpr int refused = std::numeric_limits<int>::max();

    explicit NestingScan (const juce::String& text)
        : p (text.getCharPointer())
    {
    }

    /** The deepest level the reader reaches (the root element is level 1), or refused. */
    int run()
    {
        if (!skipSpace() || *p != '<')
            return 0; // no element: the reader returns none
        if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return refused;

        int depth = 0, deepest = 0;
        for (auto tag = readTag();; tag = readTag())
        {
            if (tag == Tag::unreadable)
                return refused;
            if (tag == Tag::open)
                deepest = juce::jmax (deepest, ++depth);
            if (depth == 0)
                return juce::jmax (deepest, 1); // the root was empty
            if (deepest > maxPresetNesting)
                return deepest;

            // The children of the element at this depth, up to the next element that starts.
            for (auto step = nextChild(); step != Child::element; step = nextChild())
            {
                if (step == Child::unreadable)
                    return refused;
                if (step == Child::end)
                    return deepest; // the text ends inside a closing tag: the reader stops there too
                if (step == Child::close && --depth == 0)
                    return deepest;
            }
        }
    }

private:
    enum class Tag
    {
        open,
        empty,
        unreadable
    };

    enum class Child
    {
        element,
        close,
        other,
        end,
        unreadable
    };

    using Pointer = juce::String::CharPointerType;

    static bool isNameChar (juce::juce_wchar c)
    {
        // The reader's own test: ASCII letters and digits, '_', '-', ':' and '.'; from U+00A0 on, letters and digits.
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == ':' || c == '.';
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static Pointer endOfName (Pointer q)
    {
        while (isNameChar (*q))
            ++q;
        return q;
    }

    /** Past white space, comments and processing instructions; false when the text ends first. */
    bool skipSpace()
    {
        for (;;)
        {
            p = p.findEndOfWhitespace();
            if (p.isEmpty())
                return false;
            if (*p != '<')
                return true;

            if (p[1] == '!' && p[2] == '-' && p[3] == '-')
            {
                p += 4;
                const auto end = p.indexOf (juce::CharPointer_ASCII ("-->"));
                if (end < 0)
                    return false;
                p += end + 3;
            }
            else if (p[1] == '?')
            {
                p += 2;
                const auto end = p.indexOf (juce::CharPointer_ASCII ("?>"));
                if (end < 0)
                    return false;
                p += end + 2;
            }
            else
            {
                return true;
            }
        }
    }

    /** Past one entity at '&': the five standard ones and numeric characters only. */
    bool skipEntity()
    {
        auto q = p + 1;
        for (const auto* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        {
            const auto length = (int) std::strlen (name);
            if (q.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                p = q + length;
                return true;
            }
        }

        if (*q != '#')
            return false;
        ++q;
        const bool hex = *q == 'x' || *q == 'X';
        if (hex)
            ++q;
        int digits = 0;
        for (; *q != ';'; ++q)
        {
            const bool isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (*q) >= 0 : (*q >= '0' && *q <= '9');
            if (!isDigit || ++digits > (hex ? 8 : 12))
                return false;
        }
        if (digits == 0)
            return false;
        p = q + 1;
        return true;
    }

    /** At '<' of an element: its name and attributes, up to the end of its start tag. */
    Tag readTag()
    {
        ++p;
        if (endOfName (p) == p && (!skipSpace() || endOfName (p) == p))
            return Tag::unreadable;
        p = endOfName (p);

        for (;;)
        {
            if (!skipSpace())
                return Tag::unreadable;
            const auto c = *p;
            if (c == '/' && p[1] == '>')
            {
                p += 2;
                return Tag::empty;
            }
            if (c == '>')
            {
                ++p;
                return Tag::open;
            }
            if (!isNameChar (c))
                return Tag::unreadable;

            p = endOfName (p);
            if (!skipSpace() || *p != '=')
                return Tag::unreadable;
            ++p;
            skipSpace();
            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return Tag::empty; // the reader ends the element here, with no children, and goes on after it

            for (++p; *p != quote;)
            {
                if (p.isEmpty())
                    return Tag::unreadable;
                if (*p != '&')
                    ++p;
                else if (!skipEntity())
                    return Tag::unreadable;
            }
            ++p;
        }
    }

    /** One item among an element's children: a closing tag, a CDATA section or a run of text (other); stops at
        the '<' of an element. */
    Child nextChild()
    {
        const auto before = p;
        if (!skipSpace())
            return Child::unreadable;

        if (*p == '<')
        {
            if (p[1] == '/')
            {
                const auto end = p.indexOf ((juce::juce_wchar) '>');
                if (end < 0)
                    return Child::end;
                p += end + 1;
                return Child::close;
            }
            if (p[1] == '!'
                && juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                p += 9;
                const auto end = p.indexOf (juce::CharPointer_ASCII ("]]>"));
                if (end < 0)
                    return Child::unreadable;
                p += end + 3;
                return Child::other;
            }
            return Child::element;
        }

        // Text is read again from before the white space: comments in it are skipped, but a processing
        // instruction ends it, and the reader would come back to the same place for ever.
        p = before;
        for (;;)
        {
            const auto c = *p;
            if (c == 0)
                return Child::unreadable;
            if (c == '<')
            {
                if (!(p[1] == '!' && p[2] == '-' && p[3] == '-'))
                    break;
                p += 4;
                const auto end = p.indexOf (juce::CharPointer_ASCII ("-->"));
                if (end < 0)
                    return Child::unreadable;
                p += end + 3;
            }
            else if (c == '&')
            {
                if (!skipEntity())
                    return Child::unreadable;
            }
            else
            {
                ++p;
            }
        }
        return p == before ? Child::unreadable : Child::other;
    }

    Pointer p;
};

/** The deepest element nesting of an XML text as the framework's reader would reach it, or NestingScan::refused
    for a text it must not be given. */
int nestingDepth (const juce::String& text) { return NestingScan (text).run(); }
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

juce::File temporaryFileFor (const juce::File& presetFile)
{
    return presetFile.getSiblingFile (presetFile.getFileName() + "." + juce::Uuid().toString() + ".saving");
}

bool isUsableFolderName (const juce::String& name) { return cantrel::isLegalNameSegment (name); }
} // namespace cantrel::presets
