/*
 * Turns requests for wavetables into finished grids and hands them out by name. A request passes
 * through queueJob into the job list, run() renders it on the background thread and stores the
 * grid in the map, and getGrid or tryGetGrid pass out shared pointers to it. The map is guarded by
 * gridLock and the job list by jobLock; the two are never held together, and rendering happens
 * under neither. A grid is filled and marked ready before it is stored, because readers use it
 * afterwards without a lock.
 */
#include "generators/WavetableManager.h"

#include "core/ThreadNames.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <mutex>

namespace
{
constexpr int numNamedWaveTypes = 16;

const std::array<juce::String, numNamedWaveTypes>& namedWaveTypes()
{
    // A function-local static is initialised once, even when several threads arrive together.
    static const auto names = []
    {
        std::array<juce::String, numNamedWaveTypes> n;
        for (int i = 0; i < numNamedWaveTypes; ++i)
            n[(size_t) i] = "ALG_" + juce::String (i);
        return n;
    }();
    return names;
}
} // namespace

WavetableManager::WavetableManager()
    : juce::Thread (ThreadNames::wavetableRender)
{
    // The result is dropped: the call only fills the name table now, so later lookups of these
    // types just copy a finished string.
    namedWaveTypes();
    // Set before the thread can start and not replaced afterwards, which is why isFallback can
    // compare against it without a lock.
    fallbackGrid = std::make_shared<WavetableGrid>();
    buildBasicSine (fallbackGrid);
}

WavetableManager::~WavetableManager()
{
    // The order matters. Clearing the weak references first turns a start still waiting on the
    // message loop into a no-op. The exit flag is then set before notify() wakes an idle run(), so
    // that it sees the flag and leaves. The thread has to be gone before the members it uses are
    // destroyed.
    masterReference.clear();
    signalThreadShouldExit();
    notify();
    stopThread (1000);
}

std::shared_ptr<WavetableManager> WavetableManager::getInstance()
{
    // Held weakly here and strongly by the users: the last user to let go stops the thread.
    static std::mutex instanceMutex;
    static std::weak_ptr<WavetableManager> instance;

    std::shared_ptr<WavetableManager> manager;
    {
        // The lock covers both the look-up and the creation, so two first callers cannot each make
        // a manager.
        const std::lock_guard<std::mutex> lock (instanceMutex);
        manager = instance.lock();
        if (manager == nullptr)
        {
            manager = std::make_shared<WavetableManager>();
            instance = manager;
        }
    }

    manager->startWhenSafe();
    return manager;
}

juce::String WavetableManager::getAlgorithmicGridName (int waveType)
{
    if (waveType >= 0 && waveType < numNamedWaveTypes)
        return namedWaveTypes()[(size_t) waveType];

    return "ALG_" + juce::String (waveType);
}

void WavetableManager::startWhenSafe()
{
    // The atomic exchange lets one caller through, however many threads call getInstance() at
    // once.
    if (started.exchange (true))
        return;

    // Starting from the message loop keeps thread creation out of library loading and host scans.
    juce::WeakReference<WavetableManager> weakThis (this);
    const auto posted = juce::MessageManager::callAsync (
        [weakThis]
        {
            if (auto* manager = weakThis.get())
                if (!manager->isThreadRunning())
                    manager->startThread (juce::Thread::Priority::background);
        });

    // Without a message loop (command-line tools) nothing would ever start it.
    if (!posted)
        startThread (juce::Thread::Priority::background);
}

void WavetableManager::loadAlgorithmicWave (int waveType)
{
    queueJob ({getAlgorithmicGridName (waveType), true, waveType, {}});
}

void WavetableManager::makeAlgorithmicWaveNow (int waveType)
{
    const auto name = getAlgorithmicGridName (waveType);
    if (hasGrid (name))
        return;

    // Until it is stored below, the grid is known to this call alone, so it can be filled without
    // a lock.
    auto grid = std::make_shared<WavetableGrid>();
    buildAlgorithmicGrid (grid, waveType);

    // A manager being torn down stops its renders half way: such a grid is never published.
    if (threadShouldExit())
        return;

    grid->ready = true;

    {
        // Should the render thread have stored it meanwhile, that one stays (readers may hold it already).
        const std::unique_lock lock (gridLock);
        grids.try_emplace (name, grid);
    }

    sendChangeMessage();
}

void WavetableManager::queueJob (const RenderJob& job)
{
    // Checked before jobLock is taken, so the grid may be stored and its job removed in between.
    // The job is then queued a second time, and run() skips the render at its own hasGrid check.
    if (hasGrid (job.name))
        return;

    {
        const juce::ScopedLock sl (jobLock);
        for (const auto& queued : jobs)
            if (queued.name == job.name)
                return;

        jobs.push_back (job);
    }

    notify();
}

std::shared_ptr<WavetableGrid> WavetableManager::getGrid (const juce::String& name) const
{
    // The lock guards the map, not the samples: the returned shared pointer keeps the grid alive
    // after the lock is gone.
    const std::shared_lock lock (gridLock);
    const auto found = grids.find (name);
    return found != grids.end() ? found->second : fallbackGrid;
}

bool WavetableManager::tryGetGrid (const juce::String& name, std::shared_ptr<WavetableGrid>& result) const
{
    const std::shared_lock lock (gridLock, std::try_to_lock);

    if (!lock.owns_lock())
        return false;

    const auto found = grids.find (name);
    // An unknown name also counts as success and yields the sine, so callers tell the two apart
    // with isFallback. The map drops no entry while the manager lives, so overwriting a grid
    // obtained here does not free it on the calling thread.
    result = found != grids.end() ? found->second : fallbackGrid;
    return true;
}

bool WavetableManager::hasGrid (const juce::String& name) const
{
    const std::shared_lock lock (gridLock);
    return grids.find (name) != grids.end();
}

int WavetableManager::getNumQueuedJobs() const
{
    const juce::ScopedLock sl (jobLock);
    // The job being rendered is still in the list and is counted too.
    return (int) jobs.size();
}

void WavetableManager::run()
{
    while (!threadShouldExit())
    {
        RenderJob job;
        bool haveJob = false;

        {
            const juce::ScopedLock sl (jobLock);
            if (!jobs.empty())
            {
                // Copied rather than removed, because the render runs without jobLock and other
                // threads may grow the vector meanwhile.
                job = jobs.front();
                haveJob = true;
            }
        }

        if (!haveJob)
        {
            // The notify() in queueJob ends this wait early; otherwise the list is looked at again
            // every half second.
            wait (500);
            continue;
        }

        // A grid made meanwhile on another thread (makeAlgorithmicWaveNow) is not made again.
        if (!hasGrid (job.name))
        {
            auto grid = std::make_shared<WavetableGrid>();

            if (job.isAlgorithmic)
                buildAlgorithmicGrid (grid, job.algorithmIndex);
            else
                buildFileGrid (grid, job.file);

            grid->ready = true;

            const std::unique_lock lock (gridLock);
            grids.try_emplace (job.name, grid);
        }

        // The job leaves the queue only once its grid is stored, so a request arriving while it
        // renders is recognised as queued and never renders the same grid twice.
        {
            const juce::ScopedLock sl (jobLock);
            for (auto it = jobs.begin(); it != jobs.end(); ++it)
            {
                // Names in the list are unique, so one match is enough.
                if (it->name == job.name)
                {
                    jobs.erase (it);
                    break;
                }
            }
        }

        sendChangeMessage();
    }
}

void WavetableManager::buildBasicSine (const std::shared_ptr<WavetableGrid>& grid)
{
    grid->allocate (1, WavetableGrid::defaultSamplesPerRow);
    auto* row = grid->getRow (0, 0);

    for (int i = 0; i < grid->samplesPerRow; ++i)
        row[i] = std::sin (juce::MathConstants<float>::twoPi * (float) i / (float) grid->samplesPerRow);

    // A sine has only its first harmonic, so there is nothing to band-limit and every level is a
    // plain copy.
    for (int level = 1; level < WavetableGrid::numLevels; ++level)
        std::copy (row, row + grid->samplesPerRow, grid->getRow (level, 0));

    grid->ready = true;
}

void WavetableManager::buildFileGrid (const std::shared_ptr<WavetableGrid>& grid, const juce::File& file)
{
    constexpr int rowLength = WavetableGrid::defaultSamplesPerRow;
    constexpr int maxRows = 256;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples < rowLength || reader->numChannels < 1)
    {
        // An unreadable or too short file gets a sine grid of its own, which is stored under the
        // job's name. hasGrid is then true for that name, so the file is not tried again.
        buildBasicSine (grid);
        return;
    }

    // Only whole cycles up to the row limit are used, so a huge file never needs more memory than that.
    const auto rows = (int) juce::jmin ((juce::int64) maxRows, reader->lengthInSamples / rowLength);
    juce::AudioBuffer<float> source (1, rows * rowLength);
    source.clear();
    // Reads the left channel only. With rows of 2048 samples, a file of 5000 gives two rows and
    // its last 904 samples are ignored.
    reader->read (&source, 0, rows * rowLength, 0, true, false);

    grid->allocate (rows, rowLength);

    for (int r = 0; r < rows; ++r)
        std::copy (source.getReadPointer (0, r * rowLength), source.getReadPointer (0, r * rowLength) + rowLength,
                   grid->getRow (0, r));

    // Order 11 means 2048 points, which the row length has to match.
    juce::dsp::FFT fft (11);
    std::vector<float> work ((size_t) rowLength * 2);

    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        const int cutoff = 1024 >> level;

        for (int r = 0; r < rows; ++r)
        {
            std::fill (work.begin(), work.end(), 0.0f);
            std::copy (grid->getRow (0, r), grid->getRow (0, r) + rowLength, work.begin());
            fft.performRealOnlyForwardTransform (work.data(), true);

            for (int k = 0; k <= rowLength / 2; ++k)
            {
                // A hard cut: level 1 keeps bins 1 to 512, level 2 bins 1 to 256. Bin 0 goes as
                // well, while level 0 keeps the samples as read, offset included.
                if (k == 0 || k > cutoff)
                {
                    work[(size_t) (2 * k)] = 0.0f;
                    work[(size_t) (2 * k + 1)] = 0.0f;
                }
            }

            fft.performRealOnlyInverseTransform (work.data());
            std::copy (work.begin(), work.begin() + rowLength, grid->getRow (level, r));
        }
    }
}
