#pragma once

// The world of a library view test: a fresh per-user folder, the shared data (with its library) and the
// style sheet as the default look-and-feel, messages recorded in place of shown, and a helper that puts a
// component in a real window.

#include "LibraryFixture.h"

#include "online/API_Adaptor.h"
#include "shared/MySharedData.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

namespace library_test
{
/** A node of that type with these properties, in this order. */
inline juce::ValueTree makeNode (const char* type,
                                 std::initializer_list<std::pair<const char*, juce::var>> properties = {})
{
    juce::ValueTree node (type);
    for (const auto& [key, value] : properties)
        node.setProperty (key, value, nullptr);
    return node;
}

class LibraryViewsWorld : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        sheet.buildColors (juce::Colours::teal.withBrightness (0.3f));
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                const juce::ScopedLock sl (lock);
                messages.add (text);
            });
    }

    void TearDown() override
    {
        API_Adaptor::setMessageRecorder (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::StringArray getMessages()
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    static bool haveDisplay() { return DisplayWindow::canShowWindows(); }

    /** Puts the component in a window of its own and waits until it shows. */
    static bool showInWindow (juce::Component& c)
    {
        c.setVisible (true);
        c.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        return cantrel::test::pumpUntil ([&] { return c.getPeer() != nullptr && c.isShowing(); }, 3000);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    StyleSheet sheet;

private:
    juce::CriticalSection lock;
    juce::StringArray messages;
};
} // namespace library_test
