#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

/** One stereo audio clip in memory.

    A sound file is loaded into a two-channel buffer on the clip's own "Clip Loader" thread (or on the
    caller's thread when asked), converted to the clip's sample rate, softened with 10 ms fades at ends that
    do not already sit at zero, and summarised in a cache of per-window RMS values for waveform drawing. The
    buffer can be saved back as WAV or FLAC, and the clip's file path travels in a scene. Every change is
    announced through the change broadcaster.

    Threads: loading and saving hold clipLock; clear() asks a running load or save to stop before it takes
    the lock, so it returns as soon as the worker reaches its next block. The RMS readers, meant for the
    message thread, only try the lock and read nothing while a load holds it. The loader leaves clipBuffer
    alone once it has cleared `loading`, so a reader that sees `loading` false may read the buffer without
    the lock while no one else writes it.

    Outside input: file paths from scenes are accepted only inside the content folders, files are read only
    up to maxClipSamples, and nothing outside the content folders is ever deleted.
*/
class AudioClip : public juce::ChangeBroadcaster, public juce::Thread
{
public:
    AudioClip();
    explicit AudioClip (juce::File file);
    ~AudioClip() override;

    /** Starts loading a file: at once on the caller's thread when synchronous, else on the clip's thread.
        Returns true when the clip holds or is loading the file, false when the file does not exist (the
        clip is then cleared). Loading the file the clip already holds does nothing. */
    bool loadFileToClip (const juce::File& file, bool synchronous);

    /** Loads the file at the path on the clip's thread. */
    bool loadFileToClip (juce::String path);

    /** The load itself, on whatever thread calls it; stops between blocks when that thread must exit. */
    void loadToBuffer();

    /** Empties the clip, stopping a load or save first. Returns promptly from any thread but the loader. */
    void clear();

    /** Writes the buffer to the file through a temporary file beside it: ".wav", ".aif" and ".aiff" as
        32-bit WAV, any other name as 24-bit FLAC, both at clipSampleRate. A failed or stopped write leaves
        the old file whole. Returns whether the file was written. */
    bool saveClipToFile (juce::File file);

    /** Takes a copy of the audio (kept as two channels), adds fades and rebuilds the RMS cache. */
    void setBuffer (const juce::AudioBuffer<float>& buffer);

    /** 10 ms linear fades at the clip's ends, each only where that end does not already sit at zero. */
    void addFades();

    /** Builds the whole RMS cache with window samples per bin. */
    void buildCachedArray (float window);

    /** Recomputes the bins that cover a stretch of samples (starting at 512-sample bins when there is no cache). */
    void rebuildCacheRegion (int startSample, int numSamples);

    /** Recomputes every bin, or empties the cache for an empty clip. */
    void refreshFullRMS();

    /** Empties both RMS arrays and frees their storage. */
    void clearRMS();

    /** Message thread: an RMS reading around a sample for drawing; channel -1 averages both channels. */
    float getCachedRMS (int sample, int window, int channel);

    /** Message thread: adds numValues RMS readings spread over spanSamples around centreSample into values. */
    void addToArray (float* values, int centreSample, int numValues, int spanSamples);

    /** Reads the clip's file from a scene ("fileToLoad", "path", or an "AudioClip" child's "path"). */
    void loadScene (juce::ValueTree tree);

    /** Writes the clip's file as "path" and "fileToLoad", or an empty "path" when it has none. */
    void saveScene (juce::ValueTree tree);

    /** Thread body: loads the pending file, or saves the buffer to clipFile. */
    void run() override;

    /** Turns a path written on another system (backslashes, a "C:" drive) into a local one. */
    static juce::String cleanFilePath (juce::String path);

    /** Adds a folder whose files scenes may name (the per-user and machine-wide folders are there already). */
    void addContentFolder (const juce::File& folder) { contentFolders.addIfNotAlreadyThere (folder); }

    /** True when the file lies inside one of the content folders, after every link is followed. */
    bool isInsideContentFolders (const juce::File& file) const;

    /** Files longer than this (per channel) are not loaded: about 93 minutes at 48 kHz. */
    static constexpr juce::int64 maxClipSamples = 1 << 28;

    std::atomic<bool> loading{false};
    juce::AudioBuffer<float> clipBuffer{2, 0};
    juce::CriticalSection clipLock;
    juce::File clipFile;

    /** The rate the clip is held at; the owner writes it before loading. Hz. */
    float clipSampleRate = 0.0f;

    float rmsWindow = 0.0f;
    juce::Array<float> rmsLeft;
    juce::Array<float> rmsRight;
    std::atomic<float> loadProgress{0.0f};

private:
    bool isLoaderThread() const { return juce::Thread::getCurrentThread() == this; }
    bool loaderShouldExit() const { return isLoaderThread() && threadShouldExit(); }
    void stopLoader();
    void emptyWhileLocked();
    bool readClipFile();
    bool convertToClipRate (double readerRate);
    void storeBinRMS (int bin, int start, int length);
    void deleteStalePreview (const juce::File& file) const;

    juce::Array<juce::File> contentFolders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};
