// Built without the shared precompiled header and with the toolkit's X11 declarations (see Common.cmake):
// serving the X events JUCE 7 leaves queued needs its display connection.
#include "core/JuceCompat.h"

namespace cantrel
{
namespace
{
// An explicit instantiation may name a private member: this one hands out a pointer to the URL's list of
// uploads, which is only read.
struct UploadsOfUrl
{
};
constexpr auto uploadsMember (UploadsOfUrl);

template <auto member>
struct ExposeUploads
{
    friend constexpr auto uploadsMember (UploadsOfUrl) { return member; }
};

template struct ExposeUploads<&juce::URL::filesToUpload>;
} // namespace

std::vector<UrlUpload> uploadsOf (const juce::URL& url)
{
    std::vector<UrlUpload> uploads;
    for (const auto* upload : url.*uploadsMember (UploadsOfUrl{}))
        uploads.push_back (
            {upload->parameterName, upload->filename, upload->mimeType, upload->file, upload->data.get()});
    return uploads;
}
} // namespace cantrel

#if (JUCE_LINUX || JUCE_BSD) && JUCE_GUI_BASICS_INCLUDE_XHEADERS
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace cantrel
{
namespace
{
::Display* toolkitDisplay()
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowing != nullptr ? windowing->getDisplay() : nullptr;
}

/** Message thread only, like the blanks that ask. */
bool servingPosted = false;
} // namespace

void serveQueuedWindowEvents()
{
    if (servingPosted)
        return;

    auto* display = toolkitDisplay();
    if (display == nullptr)
        return;

    {
        // Only what Xlib already holds: asking costs no request to the server.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) == 0)
            return;
    }

    // The events may close windows and delete views, the one whose blank found them among them: they are
    // handled from a message of their own, by the toolkit's own reader of the display.
    servingPosted = true;
    juce::MessageManager::callAsync (
        []
        {
            servingPosted = false;
            if (auto* d = toolkitDisplay())
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
                    juce::X11Symbols::getInstance()->xConnectionNumber (d));
        });
}
} // namespace cantrel

#else

namespace cantrel
{
void serveQueuedWindowEvents() {}
} // namespace cantrel

#endif
