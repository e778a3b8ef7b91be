#include "ui/SeenOnScreen.h"

#include <optional>
#include <vector>

namespace cantrel
{
namespace
{
struct MinimisedState
{
    const juce::ComponentPeer* peer;
    juce::uint32 askedAt;
    bool minimised;
};

constexpr juce::uint32 askEveryMs = 250;

bool isMinimised (const juce::ComponentPeer& peer)
{
    // Message thread only: one small list for every window of the process.
    static std::vector<MinimisedState> states;
    const auto now = juce::Time::getMillisecondCounter();

    // A window that went may leave its entry behind; entries not asked about for a while are dropped, so a new
    // window that happens to get the same address is asked afresh.
    states.erase (std::remove_if (states.begin(), states.end(),
                                  [now] (const MinimisedState& s) { return now - s.askedAt > 4 * askEveryMs; }),
                  states.end());

    for (auto& s : states)
        if (s.peer == &peer)
        {
            if (now - s.askedAt >= askEveryMs)
            {
                s.minimised = peer.isMinimised();
                s.askedAt = now;
            }
            return s.minimised;
        }

    states.push_back ({&peer, now, peer.isMinimised()});
    return states.back().minimised;
}

bool isUnderOverlay (const juce::Component& c, const juce::Component& window)
{
    auto& desktop = juce::Desktop::getInstance();
    std::optional<juce::Rectangle<int>> area;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        const auto* d = desktop.getComponent (i);
        if (d == nullptr || d == &window || !d->isVisible() || !(bool) d->getProperties()[coversDesktopProperty])
            continue;
        // Where the view is on screen is only worked out when there is an overlay to compare with.
        if (!area)
            area = c.getScreenBounds();
        if (d->getScreenBounds().contains (*area))
            return true;
    }
    return false;
}
} // namespace

bool isShowingCheaply (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (!p->isVisible())
            return false;

    const auto* peer = c.getPeer();
    return peer != nullptr && !isMinimised (*peer);
}

bool isSeenOnScreen (const juce::Component& c)
{
    return isShowingCheaply (c) && !isUnderOverlay (c, c.getPeer()->getComponent());
}
} // namespace cantrel
