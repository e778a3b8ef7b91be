/*
 * Checks that the test home is a folder of this process with the application data folder inside
 * it, and that pumping the message loop delivers posted calls.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestHelpers.h"

#include <unistd.h>

TEST (Harness, HomeIsAFreshFolderOfThisProcess)
{
    const auto home = cantrel::test::testHome();
    EXPECT_TRUE (home.isDirectory());
    // The process id keeps test programs running side by side apart.
    EXPECT_TRUE (home.getFullPathName().contains ("cantrel-test-" + juce::String ((int) ::getpid())))
        << home.getFullPathName();
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).isAChildOf (home));
}

TEST (Harness, MessageLoopRunsPostedCalls)
{
    bool called = false;
    juce::MessageManager::callAsync ([&called] { called = true; });
    EXPECT_TRUE (cantrel::test::pumpUntil ([&called] { return called; }, 2000));
}
