#pragma once

#include "generators/dsp/WavetableGrid.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

/** Renders band-limited wavetable grids on one background thread and serves them by name.

    Every holder of getInstance() shares one manager; it is created on first use and its thread is
    started from the message loop. When the last holder lets go, the thread is stopped and the grids
    are released, so a host can unload and reload the plug-in library cleanly.

    Readers (audio, display and message threads) call getGrid; until a grid exists they get a sine
    grid, so nobody ever waits for rendering. A published grid is never written again.
*/
class WavetableManager : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    struct RenderJob
    {
        juce::String name;
        bool isAlgorithmic = false;
        int algorithmIndex = 0;
        juce::File file;
    };

    WavetableManager();
    ~WavetableManager() override;

    /** The shared manager, created when nobody holds one. Arranges for its thread to start. */
    static std::shared_ptr<WavetableManager> getInstance();

    /** "ALG_" followed by the wave type; common types come from a table, so no allocation happens. */
    static juce::String getAlgorithmicGridName (int waveType);

    /** Starts the render thread from the message loop; only the first call does anything. */
    void startWhenSafe();

    /** Queues the algorithmic grid of a wave type unless it exists or is queued. Any thread. */
    void loadAlgorithmicWave (int waveType);

    /** Renders the algorithmic grid of a wave type on the calling thread unless it exists: for the moments
        after which the sound must not change when a grid lands (preparing to play, restoring a state), so
        that the first block already reads the real grid rather than the fallback sine. Never the audio
        thread: a render takes tens of milliseconds. */
    void makeAlgorithmicWaveNow (int waveType);

    /** Queues a job unless a grid or a queued job of its name exists. Any thread. */
    void queueJob (const RenderJob& job);

    /** The grid of that name, or the fallback sine grid. Takes the read lock (blocking). */
    std::shared_ptr<WavetableGrid> getGrid (const juce::String& name) const;

    /** As getGrid, for the audio thread: returns false (and leaves `result` alone) when the lock is
        busy, so the caller keeps the grid it has and asks again next block. */
    bool tryGetGrid (const juce::String& name, std::shared_ptr<WavetableGrid>& result) const;

    /** True when `grid` is this manager's fallback sine. */
    bool isFallback (const std::shared_ptr<WavetableGrid>& grid) const noexcept { return grid == fallbackGrid; }

    bool hasGrid (const juce::String& name) const;
    int getNumQueuedJobs() const;

    void run() override;

    static void buildBasicSine (const std::shared_ptr<WavetableGrid>& grid);
    void buildAlgorithmicGrid (const std::shared_ptr<WavetableGrid>& grid, int waveType);
    static void buildFileGrid (const std::shared_ptr<WavetableGrid>& grid, const juce::File& file);

private:
    // Not a juce::ReadWriteLock: its read side takes a mutex and grows a list of reader threads (on the
    // audio thread, whose try-read must neither block nor allocate).
    mutable std::shared_mutex gridLock;
    juce::CriticalSection jobLock;
    std::map<juce::String, std::shared_ptr<WavetableGrid>> grids;
    std::vector<RenderJob> jobs;
    std::shared_ptr<WavetableGrid> fallbackGrid;
    std::atomic<bool> started{false};

    JUCE_DECLARE_WEAK_REFERENCEABLE (WavetableManager)
    JUCE_DECLARE_NON_COPYABLE (WavetableManager)
};
