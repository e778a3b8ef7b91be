/*
 * Holds one opener for the whole program in a function-local static and passes a view's request on
 * to it, answering false while none is set.
 */
#include "account/AccountWindowLauncher.h"

namespace
{
AccountWindowLauncher::Opener& installed()
{
    static AccountWindowLauncher::Opener opener;
    return opener;
}
} // namespace

namespace AccountWindowLauncher
{
void setOpener (Opener opener) { installed() = std::move (opener); }

bool openFrom (juce::Component& view) { return installed() != nullptr && installed() (view); }
} // namespace AccountWindowLauncher
