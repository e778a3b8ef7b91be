#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d of request %d ignored\n", (int) event->error_code, (int) event->request_code);
    return 0;
}

/** A plug-in leaves X error handling to its host, so outside a standalone application the framework installs no
    handler, and Xlib's default one ends the process. The test process stands in for that host: an error as
    harmless as asking about a window the window manager has just destroyed is reported and ignored. */
void installXErrorHandler()
{
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* set = reinterpret_cast<XErrorHandler (*) (XErrorHandler)> (::dlsym (x11, "XSetErrorHandler")))
            set (reportXError);
}
} // namespace

int main (int argc, char** argv)
{
    // Every test process gets a HOME of its own, so no test reads or writes the real user folders.
    auto home = std::filesystem::temp_directory_path() / ("cantrel-test-" + std::to_string (::getpid()));
    std::filesystem::create_directories (home);
    ::setenv ("HOME", home.c_str(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_DATA_HOME");

    testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        installXErrorHandler();
        cantrel::test::useClosedWebRoots();
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
