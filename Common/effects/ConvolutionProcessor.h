#pragma once

#include "effects/dsp/PartitionedConvolver.h"
#include "processor/InternalPlugin.h"

#include <array>
#include <atomic>

/** The convolution stage of the impulse-response reverb: convolves the block, fully wet, with a mono impulse
    response read from an audio file, trimmed, normalised and cut to three seconds. Scenes name the file; a
    name that is not found in the impulse-response folder is fetched from the store and loaded when its
    download arrives. The factory does not build it on its own.

    Files named by scenes and replies are outside input: only their file name is used, made legal and looked
    up inside the impulse-response folder (downloads inside the downloads folder), and a file becomes current
    only once it has decoded as audio.

    The response is trimmed of its silent ends, brought to the prepared sample rate and normalised, then
    convolved without latency by a PartitionedConvolver, whose output does not depend on the host's block size.

    Threads: files are decoded, and their convolvers built, on the calling thread (message, load-save); a built
    convolver is handed to the audio thread, which takes it at its next block start and crossfades to it over
    50 ms from the one it had. The audio thread never allocates, frees or waits: the convolver it lets go is
    freed by the next load or preparation. */
class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr double maxImpulseSeconds = 3.0;
    static constexpr const char* packName = "Wrenfall";

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void releaseResources() override {}
    /** Clears the engine's history at the next block (the response stays) and forgets the current file. */
    void reset() override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    /** A stand-alone view of the stage's impulse response, owned by the caller. Message thread. */
    juce::Component* createIRGraph();
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Clears the engine's history at the next block; the response and the current file stay. Any thread. */
    void clearHistory() { historyClearPending.store (true); }

    /** Decodes the file and hands it to the engine; it becomes the current file. False, changing nothing,
        when it is missing or does not decode as audio. */
    bool loadImpulseFromFile (const juce::File& file);

    /** The last file that loaded; juce::File() after reset or before any load. Any thread. */
    juce::File getCurrentFile() const;

    /** Where impulse responses live: the media folder's "1/Wrenfall". */
    static juce::File impulseFolder();

    /** The file a scene's stored path (and preset name) may load: only inside the impulse-response folder,
        and only with an audio file's extension; juce::File() when there is none. */
    static juce::File resolveSceneFile (const juce::String& storedPath, const juce::String& presetName);

    /** True for a name with the extension of an audio format this system reads. */
    static bool hasAudioExtension (const juce::String& fileName);

    /** The engine's current response length in samples, after trimming and at the prepared rate (tests, while
        no block runs). */
    int getCurrentImpulseSize() const;

    /** True from a request to the store until its file has arrived and loaded. Any thread. */
    bool isDownloadPending() const;

private:
    struct Impulse
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    static std::unique_ptr<Impulse> decode (const juce::File& file);
    static std::unique_ptr<PartitionedConvolver> makeConvolver (const Impulse& impulse, double sampleRate);
    void requestDownload (const juce::String& name);
    void pickUpDownload();

    /** Not the audio thread: hands a built convolver over, replacing one that still waits, and frees the one the
        audio thread let go. */
    void offer (std::unique_ptr<PartitionedConvolver> convolver);
    void freeReleased();
    /** Audio thread: the convolver it let go after a crossfade goes to a free `released` slot. */
    void endCrossfade() noexcept;
    void crossfade (float* const* channels, int numChannels, int numSamples) noexcept;

    std::atomic<PartitionedConvolver*> offered{nullptr}; // built, waiting for the audio thread
    // Let go by the audio thread, waiting to be freed by the next offer or preparation. The audio thread takes a
    // new convolver only while a slot is free and nothing else fills them, so the one it lets go finds its slot.
    std::array<std::atomic<PartitionedConvolver*>, 2> released{};
    std::atomic<PartitionedConvolver*> current{nullptr}; // the audio thread's (and prepare's)
    PartitionedConvolver* fading = nullptr;              // the one faded out, or none when fading from dry
    bool fadeActive = false;
    int fadeLength = 1, fadePosition = 0;
    juce::AudioBuffer<float> fadeBuffer;
    std::atomic<bool> historyClearPending{false};
    int loadedRate = 0;
    double preparedRate = 0.0;

    mutable juce::CriticalSection fileLock;
    juce::File currentFile;
    bool downloadPending = false;
    std::unique_ptr<Impulse> decoded; // the current file's response, kept for a reload at another rate

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
