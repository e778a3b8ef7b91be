#pragma once

#include "core/SharedConstants.h"
#include "core/TreeFile.h"
#include "library/LibraryManager.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace library_test
{
/** Counts the change messages of a broadcaster. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& source)
        : broadcaster (source)
    {
        broadcaster.addChangeListener (this);
    }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    /** Pumps until the first message and a little longer, so that a second one would have arrived too. */
    int countAfterFirst (int timeoutMs = 10000)
    {
        cantrel::test::pumpUntil ([&] { return count > 0; }, timeoutMs);
        cantrel::test::pumpFor (100);
        return count;
    }

    juce::ChangeBroadcaster& broadcaster;
    std::atomic<int> count{0};
};

/** Writes a mono 16-bit WAV of the given length, a quiet sine, at a low rate to keep long files small. */
inline juce::File writeWav (const juce::File& file, double seconds, double rate = 8000.0,
                            const juce::StringPairArray& metadata = {})
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 16, metadata, 0));
    if (writer == nullptr)
        return {};
    out.release();

    const auto total = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> block (1, 4096);
    for (int done = 0; done < total;)
    {
        const auto n = juce::jmin (4096, total - done);
        for (int i = 0; i < n; ++i)
            block.setSample (0, i, 0.25f * std::sin (0.05f * (float) (done + i)));
        writer->writeFromAudioSampleBuffer (block, 0, n);
        done += n;
    }
    return file;
}

/** A fresh per-user folder for each test: the library, the scanned and downloaded audio and the presets. */
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& folder :
             {libraryDir(), appDir().getChildFile ("Samples"), downloadDirectory(), presetDir(), scanRoot()})
            folder.deleteRecursively();
    }

    /** A library whose reader and first scan have ended. */
    static std::unique_ptr<LibraryManager> makeLibrary()
    {
        auto library = std::make_unique<LibraryManager>();
        EXPECT_TRUE (library->waitForReader (10000));
        EXPECT_TRUE (library->waitForScan (10000));
        return library;
    }

    static juce::File scanRoot() { return cantrel::test::testHome().getChildFile ("scan"); }

    static juce::File libraryFile (const juce::String& name) { return libraryDir().getChildFile (name); }

    static void writeTree (const juce::String& name, const juce::ValueTree& tree)
    {
        ASSERT_TRUE (TreeFile::write (tree, libraryFile (name)));
    }

    static juce::StringArray childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;
        for (const auto& child : tree)
            types.add (child.getType().toString());
        return types;
    }
};
} // namespace library_test
