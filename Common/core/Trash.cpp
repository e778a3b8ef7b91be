#include "core/Trash.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Makes the folder readable by the user alone when it is missing: what lies in the trash is nobody else's
    business. */
bool makePrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    return ::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0 || folder.isDirectory();
}

bool writeAll (int fd, const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    auto left = text.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto n = ::write (fd, bytes, left);
        if (n > 0)
        {
            bytes += n;
            left -= (size_t) n;
        }
        else if (n < 0 && errno == EINTR)
        {
            continue;
        }
        else
        {
            return false;
        }
    }
    return true;
}

/** Creates the information file only when no file of that name exists (the name is the reservation other
    programs trashing at the same moment respect) and fills it. EEXIST in errno when the name was taken. */
bool createInformationFile (const juce::File& info, const juce::String& text)
{
    const auto fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;

    auto written = writeAll (fd, text);
    written = ::close (fd) == 0 && written;
    if (!written)
    {
        info.deleteFile();
        errno = EIO;
    }
    return written;
}
} // namespace

namespace cantrel::trash
{
juce::File homeTrash()
{
    // The base directory rules: a relative value does not count.
    const auto* value = std::getenv ("XDG_DATA_HOME");
    const auto dataHome = value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    const auto base = dataHome.startsWithChar ('/') ? juce::File (dataHome) : juce::File ("~/.local/share");
    return base.getChildFile ("Trash");
}

juce::File informationFileFor (const juce::File& fileInTrash)
{
    return fileInTrash.getParentDirectory().getSiblingFile ("info").getChildFile (fileInTrash.getFileName()
                                                                                  + ".trashinfo");
}

juce::String escapedPath (const juce::String& absolutePath)
{
    static constexpr const char* hex = "0123456789ABCDEF";
    juce::String result;
    for (const auto* p = absolutePath.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || std::strchr ("-_.!~*'()/", c) != nullptr;
        if (kept)
            result << (char) c;
        else
            result << '%' << hex[c >> 4] << hex[c & 15];
    }
    return result;
}

juce::File moveToTrash (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    const auto trash = homeTrash();
    const auto files = trash.getChildFile ("files"), infos = trash.getChildFile ("info");
    if (!trash.getParentDirectory().createDirectory() || !makePrivateFolder (trash) || !makePrivateFolder (files)
        || !makePrivateFolder (infos))
        return {};

    const auto text = "[Trash Info]\nPath=" + escapedPath (file.getFullPathName())
                      + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    const auto stem = file.getFileNameWithoutExtension(), extension = file.getFileExtension();
    for (int n = 1; n < 10000; ++n)
    {
        const auto name = n == 1 ? file.getFileName() : stem + " (" + juce::String (n) + ")" + extension;
        const auto inTrash = files.getChildFile (name), info = infos.getChildFile (name + ".trashinfo");
        if (inTrash.exists() || info.exists())
            continue;

        if (!createInformationFile (info, text))
        {
            if (errno == EEXIST)
                continue;
            return {};
        }

        // Taken between the look and the reservation: the next name.
        if (inTrash.exists())
        {
            info.deleteFile();
            continue;
        }

        if (file.moveFileTo (inTrash))
            return inTrash;

        info.deleteFile();
        return {};
    }

    return {};
}
} // namespace cantrel::trash
