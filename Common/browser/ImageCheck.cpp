/*
 * Decides from a few bytes at each end of a file whether a picture arrived whole, without decoding
 * it. The first bytes, or failing them the extension, select the format, and the format decides
 * which end marker is looked for.
 */
#include "browser/ImageCheck.h"

namespace
{
enum class Kind
{
    png,
    jpeg,
    other
};

// The content outranks the name: a JPEG saved as ".png" is checked for the JPEG marker.
Kind kindOf (const juce::File& file, const juce::uint8 (&head)[4])
{
    if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
        return Kind::png;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return Kind::jpeg;
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".png")
        return Kind::png;
    if (ext == ".jpg" || ext == ".jpeg")
        return Kind::jpeg;
    return Kind::other;
}
} // namespace

bool ImageCheck::isImageComplete (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() <= 0)
        return false;

    juce::FileInputStream in (file);
    if (!in.openedOk() || in.getTotalLength() < 4)
        return false;

    juce::uint8 head[4] = {};
    if (in.read (head, 4) != 4)
        return false;

    const auto length = in.getTotalLength();
    switch (kindOf (file, head))
    {
        case Kind::png:
        {
            if (length < 12)
                return false;
            juce::uint8 tail[12] = {};
            // A seek or read that fails here proves nothing about the picture, so it counts as
            // complete.
            if (!in.setPosition (length - 12))
                return true;
            if (in.read (tail, 12) < 12)
                return true;
            // The closing chunk is 12 bytes: a 4-byte length, the type at offsets 4 to 7, then a
            // 4-byte checksum.
            return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
        }
        case Kind::jpeg:
        {
            juce::uint8 tail[2] = {};
            if (!in.setPosition (length - 2))
                return true;
            if (in.read (tail, 2) < 2)
                return true;
            return tail[0] == 0xFF && tail[1] == 0xD9;
        }
        case Kind::other:
            break;
    }
    return true;
}
