#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <typeinfo>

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

/** ctest runs every test in a process of its own; run whole, the executable must give each test the same
    start: an empty HOME (unless it is the HOME of the test that started this process, see main), the web client
    pointed at a closed port and no toast on the screen. Toasts are closed after every test as well (a worker's
    message may arrive after its test); any other window a test leaves on the desktop (an editor, a menu) fails
    that test, since the next one would find it there. */
class EveryTestStartsAfresh : public testing::EmptyTestEventListener
{
public:
    EveryTestStartsAfresh (std::filesystem::path homeFolder, bool emptyHome)
        : home (std::move (homeFolder))
        , ownHome (emptyHome)
    {
    }

    void OnTestStart (const testing::TestInfo&) override
    {
        cantrel::test::closeToasts();
        windowsBefore = openWindows();
        std::error_code ignored;
        if (ownHome)
            for (const auto& entry : std::filesystem::directory_iterator (home, ignored))
                std::filesystem::remove_all (entry.path(), ignored);
        cantrel::test::useClosedWebRoots();
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        cantrel::test::closeToasts();
        // Only the windows this test opened: one left behind by an earlier test fails that test alone.
        juce::StringArray left;
        for (auto* c : openWindows())
            if (!windowsBefore.contains (c))
                left.add (juce::String (typeid (*c).name()) + " \"" + c->getName() + "\"");
        if (!left.isEmpty())
            ADD_FAILURE() << "the test left windows on the desktop: " << left.joinIntoString (", ");
    }

private:
    static juce::Array<juce::Component*> openWindows()
    {
        juce::Array<juce::Component*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            found.add (desktop.getComponent (i));
        return found;
    }

    juce::Array<juce::Component*> windowsBefore;
    std::filesystem::path home;
    bool ownHome;
};
} // namespace

int main (int argc, char** argv)
{
    // Every test process gets a HOME of its own, so no test reads or writes the real user folders; a child
    // process that a test started over its own HOME works in that one, and leaves it to that test.
    const auto* given = std::getenv (cantrel::test::parentHomeVariable);
    const bool ownHome = given == nullptr || *given == 0;
    const auto home = ownHome ? std::filesystem::temp_directory_path() / ("cantrel-test-" + std::to_string (::getpid()))
                              : std::filesystem::path (given);
    std::filesystem::create_directories (home);
    ::setenv ("HOME", home.c_str(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_DATA_HOME");

    testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        installXErrorHandler();
        testing::UnitTest::GetInstance()->listeners().Append (new EveryTestStartsAfresh (home, ownHome));
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    std::error_code ignored;
    if (ownHome)
        std::filesystem::remove_all (home, ignored);
    return result;
}
