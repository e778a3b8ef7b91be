/*
 * Runs the JUCE unit tests of one category inside GoogleTest and expects their failure total to be
 * zero.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

extern int s_testFilterIdx;

namespace
{
int runFilterSelfTest (int topology)
{
    s_testFilterIdx = topology;
    juce::UnitTestRunner runner;
    runner.setAssertOnFailure (false);
    runner.runTestsInCategory ("Brookwell");

    auto failures = 0;
    for (int i = 0; i < runner.getNumResults(); ++i)
        failures += runner.getResult (i)->failures;
    s_testFilterIdx = -1;
    // An empty category gives -1, so it cannot pass as zero failures.
    return runner.getNumResults() > 0 ? failures : -1;
}
} // namespace

TEST (FilterSelfTest, RegisteredAndPassingForEveryTopology) { EXPECT_EQ (runFilterSelfTest (-1), 0); }
