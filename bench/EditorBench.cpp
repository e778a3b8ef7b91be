// The editor's cost on the message thread, in real windows on a real display: the product's editor alone, and
// with the three busiest panels beside it (compressor, analyser, filter), each in its own window. Reported as
// counters, per second of wall time:
//   rest_pct   the message thread's CPU while no audio runs (% of one core);
//   audio_pct  the same while every processor gets a block of stereo noise and tone every 10.7 ms;
//   *_wakeups  how many times a second the message thread went to sleep and woke again;
//   click_ms   from a click on a toolbar toggle (sent through the X server, as a user's click arrives) to
//              the moment the window on screen shows its change, median of five clicks, at rest and with
//              audio flowing (click_audio_ms); a click not answered within 3 s counts as 3000 and is counted
//              in click_timeouts (click_audio_timeouts).
// Targets: rest_pct under 3 with the product's editor open, audio_pct under 15, click_ms under 50.
//
// Needs an X display with a window manager: scripts/with-display.sh build/bench/cantrel_bench
// --benchmark_filter=editorMessageThread. Without one it reports an error and measures nothing.

#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "online/WebApiSettings.h"
#include "processor/InternalPlugin.h"
#include "shared/MySharedData.h"
#include "ui/DisplayWindow.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int settleMs = 1500, measureMs = 5000;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double wallSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

} // namespace

namespace juce
{
// The framework's own loop (a stand-alone application's, a host's) waits for the next event in this call;
// runDispatchLoopUntil would instead poll every millisecond and cost the thread a wake-up each time.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Wakes the loop once the time is up; a timer may fire a little early, and then it waits again. */
struct LoopEnd : juce::Timer
{
    explicit LoopEnd (int milliseconds)
        : end (juce::Time::getMillisecondCounterHiRes() + milliseconds)
    {
        startTimer (milliseconds + 1);
    }
    ~LoopEnd() override { stopTimer(); }

    bool isOver() const { return juce::Time::getMillisecondCounterHiRes() >= end; }

    void timerCallback() override
    {
        if (const auto left = end - juce::Time::getMillisecondCounterHiRes(); left > 0.0)
            startTimer ((int) std::ceil (left) + 1);
        else
            stopTimer();
    }

    const double end;
};

/** Runs the message loop as an application does, blocking until each next event, for the given time. */
void runMessageLoop (int milliseconds)
{
    const LoopEnd loopEnd (milliseconds);
    while (!loopEnd.isOver())
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** The calling thread's count of times it went to sleep and was woken again. */
double threadWakeups()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return (double) usage.ru_nvcsw;
}

/** The message thread's CPU over a stretch of its own dispatch loop, in % of one core, and how often a second
    it woke. */
std::pair<double, double> messageThreadLoad (int milliseconds)
{
    const auto cpu0 = threadCpuSeconds(), wall0 = wallSeconds(), wakeups0 = threadWakeups();
    runMessageLoop (milliseconds);
    const auto wall = wallSeconds() - wall0;
    return {100.0 * (threadCpuSeconds() - cpu0) / wall, (threadWakeups() - wakeups0) / wall};
}

/** A host's audio thread: blocks at the pace of the sample clock while it runs. */
class AudioFeed
{
public:
    explicit AudioFeed (InternalPlugin& p)
        : processor (p)
    {
    }
    ~AudioFeed() { stop(); }

    void start()
    {
        running = true;
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels()), blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        double phase = 0.0;
        const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();
        while (running)
        {
            block.clear();
            for (int i = 0; i < blockSize; ++i)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
                const auto v = 0.4f * (float) std::sin (phase) + 0.1f * (random.nextFloat() - 0.5f);
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, v);
            }
            midi.clear();
            processor.processBlock (block, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    InternalPlugin& processor;
    std::atomic<bool> running{false};
    std::thread thread;
};

/** A host window around one effect's editor, with the effect prepared as a host would. */
struct EffectWindow
{
    EffectWindow (INTERNAL_PLUGIN_TYPE type, juce::Point<int> place)
        : processor (InternalPlugin::CreatePluginInstance (type))
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        for (int i = 1; i < processor->getBusCount (true); ++i)
            layout.inputBuses.add (juce::AudioChannelSet::disabled());
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        editor.reset (processor->createEditorIfNeeded());
        window = std::make_unique<juce::DocumentWindow> (processor->getName(), juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (place);
        window->setVisible (true);
        feed = std::make_unique<AudioFeed> (*processor);
    }

    ~EffectWindow()
    {
        feed.reset();
        window->clearContentComponent();
        window.reset();
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor->releaseResources();
    }

    AP_Layout* layout() const
    {
        return editor != nullptr ? dynamic_cast<AP_Layout*> (editor->getChildComponent (0)) : nullptr;
    }

    std::unique_ptr<InternalPlugin> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<AudioFeed> feed;
};

/** Clicks through the X server on a connection of its own, and watches the screen for the answer. */
class ScreenClicker
{
public:
    ScreenClicker()
        : display (XOpenDisplay (nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        usable = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }
    ~ScreenClicker()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isUsable() const noexcept { return usable; }

    void moveTo (juce::Point<int> p)
    {
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        XFlush (display);
    }

    /** Presses and releases at the point; returns the milliseconds until the area on screen changed (negative
        when it did not within the time-out). The message loop must run meanwhile on the calling thread. */
    double clickAndWatch (juce::Point<int> p, juce::Rectangle<int> area, int timeoutMs)
    {
        const auto before = grab (area);
        std::atomic<double> result{-1.0};
        std::atomic<bool> done{false};
        std::thread watcher (
            [&]
            {
                Display* own = XOpenDisplay (nullptr);
                const auto t0 = wallSeconds();
                XTestFakeButtonEvent (display, 1, True, CurrentTime);
                XTestFakeButtonEvent (display, 1, False, CurrentTime);
                XFlush (display);
                while (wallSeconds() - t0 < timeoutMs * 0.001)
                {
                    if (grabOn (own, area) != before)
                    {
                        result = 1000.0 * (wallSeconds() - t0);
                        break;
                    }
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                }
                XCloseDisplay (own);
                done = true;
            });
        (void) p;
        while (!done)
            runMessageLoop (1);
        watcher.join();
        return result;
    }

private:
    std::vector<unsigned long> grab (juce::Rectangle<int> area) { return grabOn (display, area); }

    static std::vector<unsigned long> grabOn (Display* d, juce::Rectangle<int> area)
    {
        std::vector<unsigned long> pixels;
        auto* image = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                 (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back (XGetPixel (image, x, y));
        XDestroyImage (image);
        return pixels;
    }

    Display* display;
    bool usable = false;
};

constexpr int clickTimeoutMs = 3000;

/** The median time of a few clicks on the toggle, each undone by a second click that is not timed; a click
    whose answer did not show within the time-out counts as the time-out, and is counted in `timeouts`. */
double medianClickMs (ScreenClicker& clicker, juce::Component& toggle, int& timeouts)
{
    const auto area = toggle.getScreenBounds();
    const auto centre = area.getCentre();
    std::vector<double> times;
    for (int i = 0; i < 5; ++i)
    {
        clicker.moveTo (centre);
        runMessageLoop (400);
        const auto ms = clicker.clickAndWatch (centre, area, clickTimeoutMs);
        timeouts += ms < 0.0 ? 1 : 0;
        times.push_back (ms < 0.0 ? (double) clickTimeoutMs : ms);
        runMessageLoop (400);
        clicker.clickAndWatch (centre, area, clickTimeoutMs);
        // Away from the toggle again, so the next press starts from the same picture.
        clicker.moveTo (centre + juce::Point<int> (0, 200));
        runMessageLoop (300);
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

/** Opens the product's editor (and with `busyPanels`, the compressor's, analyser's and filter's beside it),
    and measures the message thread at rest and with audio, and the click answer in both states. */
void editorMessageThread (benchmark::State& state)
{
    const bool busyPanels = state.range (0) != 0;
    if (!DisplayWindow::canShowWindows() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs an X display with a window manager (scripts/with-display.sh)");
        return;
    }

    // Nothing of the bench reaches the user's folders or the network.
    const auto home = juce::File::createTempFile ("cantrel-editor-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    WebApiSettings::setRoots ("http://127.0.0.1:9/API/", "http://127.0.0.1:9/");

    for (auto _ : state)
    {
        juce::SharedResourcePointer<MySharedData> shared;
        std::vector<std::unique_ptr<EffectWindow>> windows;
        windows.push_back (std::make_unique<EffectWindow> (CANTREL, juce::Point<int> (20, 40)));
        if (busyPanels)
        {
            windows.push_back (std::make_unique<EffectWindow> (COMPRESSOR, juce::Point<int> (700, 40)));
            windows.push_back (std::make_unique<EffectWindow> (AUDIOVISUAL, juce::Point<int> (20, 720)));
            windows.push_back (std::make_unique<EffectWindow> (BROOKWELL, juce::Point<int> (700, 720)));
        }

        runMessageLoop (settleMs);
        ScreenClicker clicker;
        auto* layout = windows.front()->layout();
        if (!clicker.isUsable() || layout == nullptr)
        {
            state.SkipWithError ("the X server offers no XTest extension");
            break;
        }
        clicker.moveTo ({1590, 1190});

        const auto [restLoad, restWakeups] = messageThreadLoad (measureMs);
        state.counters["rest_pct"] = restLoad;
        state.counters["rest_wakeups"] = restWakeups;
        int timeouts = 0;
        state.counters["click_ms"] = medianClickMs (clicker, layout->automationButton, timeouts);
        state.counters["click_timeouts"] = timeouts;

        for (auto& w : windows)
            w->feed->start();
        runMessageLoop (settleMs);
        const auto [audioLoad, audioWakeups] = messageThreadLoad (measureMs);
        state.counters["audio_pct"] = audioLoad;
        state.counters["audio_wakeups"] = audioWakeups;
        timeouts = 0;
        state.counters["click_audio_ms"] = medianClickMs (clicker, layout->automationButton, timeouts);
        state.counters["click_audio_timeouts"] = timeouts;
        for (auto& w : windows)
            w->feed->stop();

        windows.clear();
        runMessageLoop (200);
    }

    home.deleteRecursively();
}
} // namespace

BENCHMARK (editorMessageThread)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);
