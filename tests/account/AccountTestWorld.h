#pragma once

// The world of an account test: the web API stand-in, a fresh signed-out user in the shared data that
// every web client reads, the style sheet, recorded browser launches, recorded messages and the
// readiness test switched to "ready when sized" (no editor paints in these tests).

#include "account/AccountPanelSupport.h"
#include "core/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "online/AccountLinks.h"
#include "online/WebApiSettings.h"
#include "shared/MySharedData.h"
#include "support/TestHelpers.h"
#include "support/WebStandIn.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

namespace account_test
{
class AccountWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standIn.isRunning()) << "the web API stand-in did not start";
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        sheet.buildColors (juce::Colours::teal.withBrightness (0.3f));

        // The shared data points the web client at its "WebAPI" settings when it is made: back to the stand-in.
        WebApiSettings::setRoots (standIn.apiRoot(), standIn.siteRoot());
        shared->logout();
        API_Adaptor::setUserData (shared->getUserData());
        WebIdentity::clearToken();
        AccountPanels::setReadinessOverride (true);
        AccountLinks::setBrowserLauncher (
            [this] (const juce::String& address)
            {
                const juce::ScopedLock sl (lock);
                opened.add (address);
                return true;
            });
        API_Adaptor::setMessageRecorder (
            [this] (const juce::String& text)
            {
                const juce::ScopedLock sl (lock);
                messages.add (text);
            });
        updateDir().deleteRecursively();
        settingsDir().getChildFile ("Profile Image.jpeg").deleteFile();
    }

    void TearDown() override
    {
        AccountPanels::setPictureChooser (nullptr);
        WebApiSettings::setGoogleClientId ({});
        API_Adaptor::setMessageRecorder (nullptr);
        AccountLinks::setBrowserLauncher (nullptr);
        AccountPanels::setReadinessOverride (false);
        WebIdentity::clearToken();
        shared->logout();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::StringArray getOpened()
    {
        const juce::ScopedLock sl (lock);
        return opened;
    }

    juce::StringArray getMessages()
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    /** Seeds Ann and Bob; returns Ann's id. */
    int seedUsers()
    {
        const auto users =
            standIn.seed (R"({"users":[{"email":"ann@example.test","password":"pw-ann","name":"Ann",)"
                          R"("balance":20},{"email":"bob@example.test","password":"pw-bob","name":"Bob"}]})");
        annId = users["users"][0]["id"];
        bobId = users["users"][1]["id"];
        return annId;
    }

    /** Signs Ann in as the login panel does and forgets the requests so far. */
    void signInAnn()
    {
        seedUsers();
        API_Adaptor adaptor;
        AccountPanels::mergeUserReply (*shared, adaptor.customer_Login ("ann@example.test", "pw-ann"));
        standIn.clearRequests();
    }

    static bool haveDisplay() { return DisplayWindow::canShowWindows(); }

    /** Puts the component in a window of its own and waits until it shows. */
    static bool showInWindow (juce::Component& c)
    {
        c.setVisible (true);
        c.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        return cantrel::test::pumpUntil ([&] { return c.getPeer() != nullptr && c.isShowing(); }, 3000);
    }

    cantrel::test::WebStandIn standIn;
    juce::SharedResourcePointer<MySharedData> shared;
    StyleSheet sheet;
    int annId = -1, bobId = -1;

private:
    juce::CriticalSection lock;
    juce::StringArray opened, messages;
};
} // namespace account_test
