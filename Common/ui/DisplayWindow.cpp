#include "ui/DisplayWindow.h"

#include <array>
#include <cstring>

std::atomic<int> DisplayWindow::numAlive{0};

namespace
{
/** Texts handed over from other threads: each slot is claimed, filled and published with one atomic. */
struct PendingToasts
{
    static constexpr int numSlots = 16;
    static constexpr int maxBytes = 256;

    enum State
    {
        freeSlot,
        writing,
        ready
    };

    struct Slot
    {
        std::atomic<int> state{freeSlot};
        char text[maxBytes]{};
    };

    bool push (const juce::String& text)
    {
        for (auto& slot : slots)
        {
            int expected = freeSlot;
            if (slot.state.compare_exchange_strong (expected, writing, std::memory_order_acquire))
            {
                text.copyToUTF8 (slot.text, maxBytes);
                slot.state.store (ready, std::memory_order_release);
                return true;
            }
        }
        return false;
    }

    template <typename Fn>
    void drain (Fn&& show)
    {
        for (auto& slot : slots)
        {
            if (slot.state.load (std::memory_order_acquire) != ready)
                continue;
            const auto text = juce::String::fromUTF8 (slot.text);
            slot.state.store (freeSlot, std::memory_order_release);
            show (text);
        }
    }

    std::array<Slot, numSlots> slots;
};

PendingToasts& pendingToasts()
{
    static PendingToasts pending;
    return pending;
}

/** Shows the toasts one after the other: each waits until the one before has faded out, since two in the
    same place at once cannot be read. Texts handed over from other threads join the same line. Made on the
    message thread the first time a toast is shown there, and deleted at shutdown. */
struct ToastCollector : private juce::Timer, private juce::DeletedAtShutdown
{
    /** A burst (a rescan's progress, one toast per preset) must not keep toasts coming for minutes after it:
        past this many waiting texts the oldest waiting one is dropped. */
    static constexpr int maxWaiting = 4;

    ToastCollector() { startTimer (DisplayWindow::tickMs); }
    ~ToastCollector() override
    {
        stopTimer();
        instance.store (nullptr);
    }

    void timerCallback() override
    {
        pendingToasts().drain ([this] (const juce::String& text) { enqueue (text); });
        showNextWhenFree();
    }

    void enqueue (const juce::String& text)
    {
        // The same text waiting twice would only say it twice.
        if (!waiting.contains (text))
            waiting.add (text);
        while (waiting.size() > maxWaiting)
            waiting.remove (0);
    }

    void showNextWhenFree()
    {
        if (!DisplayWindow::canShowWindows())
        {
            waiting.clear();
            return;
        }
        if (DisplayWindow::getNumAlive() > 0 || waiting.isEmpty())
            return;

        new DisplayWindow (waiting[0], true); // owns itself
        waiting.remove (0);
    }

    static ToastCollector& get()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (instance.load() == nullptr)
            instance.store (new ToastCollector());
        return *instance.load();
    }

    static inline std::atomic<ToastCollector*> instance{nullptr};

    juce::StringArray waiting;
};

void showOnMessageThread (const juce::String& text)
{
    auto& collector = ToastCollector::get();
    collector.enqueue (text);
    collector.showNextWhenFree();
}
} // namespace

DisplayWindow::DisplayWindow (juce::String textToShow, bool)
    : text (std::move (textToShow))
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++numAlive;

    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setOpaque (false);
    setAlwaysOnTop (true);
    setBounds (sizeFor (text));

    if (canShowWindows())
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            setCentrePosition (display->userArea.getCentre());

        // Clicks pass through to what lies below, and key presses never come here.
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses
                      | juce::ComponentPeer::windowIgnoresMouseClicks);
        setVisible (true);
    }

    // Without a screen the window never shows, but it still leaves through the same timer.
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    animator.cancelAllAnimations (false);
    --numAlive;
}

bool DisplayWindow::canShowWindows()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void DisplayWindow::showMessage (const juce::String& textToShow) { displayMessageWindow (textToShow); }

void DisplayWindow::closeAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    pendingToasts().drain ([] (const juce::String&) {});
    if (auto* collector = ToastCollector::instance.load())
        collector->waiting.clear();

    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* toast = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            delete toast;
}

void displayMessageWindow (juce::String text)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
    {
        showOnMessageThread (text);
        return;
    }

    if (ToastCollector::instance.load() != nullptr)
    {
        pendingToasts().push (text);
        return;
    }

    // No collector yet (no toast was ever shown from the message thread): post once; this is the only path
    // that allocates, and it never waits for the message thread.
    juce::MessageManager::callAsync ([text] { showOnMessageThread (text); });
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto f = 1.0f - age / 15.0f;
    const auto r = 0.2f * f;
    const auto clampBrightness = [] (juce::Colour c, float factor)
    { return c.withBrightness (juce::jlimit (0.0f, 1.0f, c.getBrightness() * factor)); };

    const auto tone = findColour (StyleColourIds::tone2).withRotatedHue (r);
    g.setGradientFill (juce::ColourGradient (clampBrightness (tone, 0.8f * f), (float) (w / 3), (float) (h / 3),
                                             clampBrightness (tone, 0.5f * f), (float) w, (float) h, true));
    g.fillAll();

    const auto border = findColour (StyleColourIds::tone3).withRotatedHue (r);
    g.setGradientFill (juce::ColourGradient (border, (float) (w / 3), (float) (h / 3), clampBrightness (border, 1.6f),
                                             (float) w, (float) h, true));
    g.drawRect (0, 0, w, h, 1);

    g.setColour (findColour (StyleColourIds::text).withRotatedHue (r));
    g.setFont (StyleSheet::getFont (juce::FontOptions ((float) h * 0.5f), 0.0f).boldened());
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1, 0.1f);
}

void DisplayWindow::timerCallback()
{
    if (!fadeStarted)
    {
        fadeStarted = true;
        if (isOnDesktop())
        {
            // Shrinks to half its size around the same centre while fading out, slowly at first.
            const auto b = getBounds();
            animator.animateComponent (
                this, {b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2},
                0.0f, fadeMs, false, 0.1, 1.0);
            return;
        }
    }
    else
    {
        age += 1.0f;
        if (animator.isAnimating (this))
            return;
    }

    stopTimer();
    delete this; // the last statement: the window owns itself
}
