/*
 * Loads, converts, fades, saves and measures stereo clips, using WAV files the tests write under
 * the download directory. The clip's sample rate is set before a file or buffer goes in, because
 * both the conversion and the length of the fades follow from it. A load runs to its end inside
 * the call or goes to the clip's thread, and the tests wait for the latter by pumping messages
 * until the loading flag drops. The later tests cover stopping that thread, the cached RMS bins,
 * and which paths in a saved scene may be loaded.
 */
#include "transport/AudioClip.h"
#include "core/SharedConstants.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A stereo WAV of n samples: channel 0 a sine, channel 1 the same at half level.
juce::File writeWav (const juce::File& file, double rate, int n, int bits = 24)
{
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream appends to an existing file, so an older one has to go first.
    file.deleteFile();

    juce::AudioBuffer<float> buffer (2, n);

    for (int k = 0; k < n; ++k)
    {
        // Lies between -0.25 and 0.75, so nothing clips, and starts at 0.25, so the file does not
        // begin at zero.
        const auto value = 0.5f * std::sin ((float) k * 0.01f) + 0.25f;
        buffer.setSample (0, k, value);
        buffer.setSample (1, k, 0.5f * value);
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, bits, {}, 0));
    EXPECT_NE (writer, nullptr);
    // The writer owns the stream from here on; without the release it would be deleted twice. The
    // writer itself goes at the end of the function, which completes the file before the caller
    // reads it.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, n);
    return file;
}

// Inside the content folders, which matters for the scene tests at the end: paths outside them are
// refused.
juce::File clipFolder() { return downloadDirectory().getChildFile ("clips"); }

// JUCE delivers change messages later and may merge several into one, so the tests ask for "some"
// or "none" and not for an exact number.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

juce::AudioBuffer<float> constant (int n, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, n);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, n);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, n);
    return buffer;
}

// The defaults, an empty name and zeros, are what probe returns when no format can read the file.
struct FormatProbe
{
    juce::String formatName;
    unsigned int bits = 0;
    bool floatingPoint = false;
    juce::int64 length = 0;
    double rate = 0;
};

FormatProbe probe (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Read by content, whatever the name says: each format is asked in turn.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        // With true as the second argument a format that cannot read the stream deletes it, so
        // each format is given a new one. A reader that does open owns its stream.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format->createReaderFor (new juce::FileInputStream (file), true));

        if (reader != nullptr)
            return {format->getFormatName(), reader->bitsPerSample, reader->usesFloatingPointData,
                    reader->lengthInSamples, reader->sampleRate};
    }

    return {};
}
} // namespace

// A fraction of a sample at the end is rounded up, so a converted clip is never shorter than the
// file in time.
TEST (AudioClip, LoadingConvertsToTheClipRate)
{
    struct Case
    {
        double fileRate;
        int fileLength;
        float clipRate;
        // Worked through: 1000 samples at 44.1 kHz make 1088.4 at 48 kHz and so 1089; 9601 at 96
        // kHz make 4800.5 and so 4801; 4410 at 44.1 kHz make exactly 4800.
        int expectedLength;
    };

    // ceil (clip rate × n / file rate)
    const Case cases[] = {{44100.0, 4410, 48000.0f, 4800},
                          {44100.0, 1000, 48000.0f, 1089},
                          {96000.0, 9601, 48000.0f, 4801},
                          {48000.0, 3000, 48000.0f, 3000}};

    for (const auto& row : cases)
    {
        const auto file = writeWav (clipFolder().getChildFile ("rate.wav"), row.fileRate, row.fileLength);
        // A new clip for each row: the file name stays the same, and a clip asked for the file it
        // already holds does not load it again.
        AudioClip clip;
        clip.clipSampleRate = row.clipRate;

        EXPECT_TRUE (clip.loadFileToClip (file, true));
        EXPECT_EQ (clip.clipBuffer.getNumChannels(), 2);
        EXPECT_EQ (clip.clipBuffer.getNumSamples(), row.expectedLength) << row.fileRate << " " << row.fileLength;
        EXPECT_FALSE (clip.loading.load());
        EXPECT_FLOAT_EQ (clip.loadProgress.load(), 1.0f);
    }
}

TEST (AudioClip, ConvertedAudioKeepsItsShape)
{
    const auto file = writeWav (clipFolder().getChildFile ("shape.wav"), 24000.0, 2000);
    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    ASSERT_TRUE (clip.loadFileToClip (file, true));
    ASSERT_EQ (clip.clipBuffer.getNumSamples(), 4000);

    // Twice the rate: output j shows the file at j / 2. Away from the faded ends, the sine is followed closely.
    for (int j = 1000; j < 3000; j += 37)
    {
        // The file's sine advances 0.01 per sample; at twice the rate that is 0.005 per output
        // sample. The step of 37 is odd, so the loop meets both outputs that fall on a file sample
        // and outputs halfway between two.
        const auto expected = 0.5f * std::sin ((float) j * 0.005f) + 0.25f;
        EXPECT_NEAR (clip.clipBuffer.getSample (0, j), expected, 0.02f) << j;
        EXPECT_NEAR (clip.clipBuffer.getSample (1, j), 0.5f * expected, 0.01f) << j;
    }
}

TEST (AudioClip, AsynchronousLoadReportsThroughAChangeMessage)
{
    const auto file = writeWav (clipFolder().getChildFile ("async.wav"), 48000.0, 20000);
    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    ChangeCounter changes;
    clip.addChangeListener (&changes);

    // Without the second argument the load goes on in the background, and true means no more than
    // that it was accepted.
    EXPECT_TRUE (clip.loadFileToClip (file.getFullPathName()));
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return changes.count > 0 && !clip.loading; }));
    EXPECT_EQ (clip.clipBuffer.getNumSamples(), 20000);
    EXPECT_EQ (clip.clipFile, file);
    // The counter was declared after the clip and is destroyed first, so it has to be taken off
    // the clip's list.
    clip.removeChangeListener (&changes);
}

TEST (AudioClip, LoadingTheHeldFileAgainDoesNothing)
{
    const auto file = writeWav (clipFolder().getChildFile ("same.wav"), 48000.0, 1000);
    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    ASSERT_TRUE (clip.loadFileToClip (file, true));
    // Lets the change message of the first load go out before the counter is attached, so that it
    // cannot be counted as one from the second.
    cantrel::test::pumpFor (50);

    ChangeCounter changes;
    clip.addChangeListener (&changes);
    EXPECT_TRUE (clip.loadFileToClip (file, true));
    // A finished load leaves the progress at 1, so the 0 shows that the second call reset it and
    // returned without loading.
    EXPECT_EQ (clip.loadProgress.load(), 0.0f);
    cantrel::test::pumpFor (50);
    EXPECT_EQ (changes.count, 0);
    clip.removeChangeListener (&changes);
}

// Either way the clip ends up empty, but the return values differ: false for a file that is not
// there, true for one that exists and turns out not to be audio.
TEST (AudioClip, AMissingOrUnreadableFileClearsTheClip)
{
    const auto file = writeWav (clipFolder().getChildFile ("there.wav"), 48000.0, 1000);
    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    ASSERT_TRUE (clip.loadFileToClip (file, true));

    EXPECT_FALSE (clip.loadFileToClip (clipFolder().getChildFile ("missing.wav"), true));
    EXPECT_EQ (clip.clipBuffer.getNumSamples(), 0);
    EXPECT_EQ (clip.clipFile, juce::File());

    const auto junk = clipFolder().getChildFile ("junk.wav");
    junk.replaceWithText ("not audio at all");
    // Loads good audio again, so that the junk file has something to clear.
    ASSERT_TRUE (clip.loadFileToClip (file, true));
    EXPECT_TRUE (clip.loadFileToClip (junk, true));
    EXPECT_EQ (clip.clipBuffer.getNumSamples(), 0);
    EXPECT_FALSE (clip.loading.load());
}

TEST (AudioClip, FadesSoftenOnlyTheEndsThatAreNotAtZero)
{
    // 10 ms at 48 kHz is 480 samples: the fade-in gains are k / 480 from 0, the fade-out gains (479 - k) / 480
    // down to 0 on the last sample.
    constexpr int f = 480;
    AudioClip clip;
    clip.clipSampleRate = 48000.0f;

    // Both channels are constant and away from zero, so every sample read back is the fade gain
    // times a known value.
    clip.setBuffer (constant (2000, 1.0f, -0.5f));
    // A reference to the member, so it shows the new contents after each setBuffer below.
    auto& b = clip.clipBuffer;

    for (int k = 0; k < f; ++k)
    {
        ASSERT_FLOAT_EQ (b.getSample (0, k), (float) k / f);
        ASSERT_FLOAT_EQ (b.getSample (1, k), -0.5f * (float) k / f);
        // The fade-out covers samples 1520 to 1999: k = 0 is already one step down at 479 / 480,
        // and k = 479 reaches 0.
        ASSERT_FLOAT_EQ (b.getSample (0, 2000 - f + k), 1.0f - (float) (k + 1) / f);
    }

    EXPECT_FLOAT_EQ (b.getSample (0, 1000), 1.0f);

    // With a zero first sample on both channels there is no fade-in, so sample 1 stays at full
    // level. The end is still faded: sample 1521 is the second of the fade-out and has 1 - 2 /
    // 480.
    auto startsAtZero = constant (2000, 1.0f, 1.0f);
    startsAtZero.setSample (0, 0, 0.0f);
    startsAtZero.setSample (1, 0, 0.0f);
    clip.setBuffer (startsAtZero);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 2000 - f + 1), 1.0f - 2.0f / f);
    EXPECT_EQ (b.getSample (0, 1999), 0.0f);

    // The mirror case: the fade-in is there, with 1 / 480 at sample 1, and sample 1998 keeps its
    // full level.
    auto endsAtZero = constant (2000, 1.0f, 1.0f);
    endsAtZero.setSample (0, 1999, 0.0f);
    endsAtZero.setSample (1, 1999, 0.0f);
    clip.setBuffer (endsAtZero);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), 1.0f / f);
    EXPECT_FLOAT_EQ (b.getSample (0, 1998), 1.0f);

    // Shorter than two fades: untouched.
    clip.setBuffer (constant (959, 1.0f, 1.0f));
    // 959 samples are one short of 2 × 480 = 960, so even this non-zero start is left alone.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 1.0f);
}

TEST (AudioClip, SavingChoosesTheFormatByExtension)
{
    struct Case
    {
        const char* name;
        const char* format;
        unsigned int bits;
    };

    // The extensions wav, aif and aiff all give a 32-bit WAV; the others tried here, and no
    // extension at all, give a 24-bit FLAC.
    const Case cases[] = {{"a.wav", "WAV file", 32},   {"b.aif", "WAV file", 32},  {"c.aiff", "WAV file", 32},
                          {"d.flac", "FLAC file", 24}, {"e.ogg", "FLAC file", 24}, {"noextension", "FLAC file", 24}};

    AudioClip clip;
    clip.clipSampleRate = 44100.0f;
    auto source = constant (3000, 0.25f, -0.125f);
    clip.setBuffer (source);

    for (const auto& row : cases)
    {
        const auto file = clipFolder().getChildFile ("saved").getChildFile (row.name);
        ASSERT_TRUE (clip.saveClipToFile (file)) << row.name;
        // Saving also makes the target the clip's own file.
        EXPECT_EQ (clip.clipFile, file);

        // The content is asked and not the name, since "b.aif" holds a WAV and "e.ogg" a FLAC.
        const auto found = probe (file);
        EXPECT_EQ (found.formatName, juce::String (row.format)) << row.name;
        EXPECT_EQ (found.bits, row.bits) << row.name;
        EXPECT_EQ (found.length, 3000) << row.name;
        EXPECT_EQ (found.rate, 44100.0) << row.name;
    }

    // The WAV round trip is exact (32-bit float); the clip reads back what it saved.
    AudioClip reloaded;
    reloaded.clipSampleRate = 44100.0f;
    ASSERT_TRUE (reloaded.loadFileToClip (clipFolder().getChildFile ("saved").getChildFile ("a.wav"), true));
    ASSERT_EQ (reloaded.clipBuffer.getNumSamples(), 3000);

    // The comparison is with the clip's buffer and not with source, because setBuffer had faded
    // its ends. They are zero now, so loading does not fade them a second time and the samples can
    // match exactly.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3000; ++k)
            ASSERT_EQ (reloaded.clipBuffer.getSample (c, k), clip.clipBuffer.getSample (c, k)) << c << " " << k;
}

// A save writes to a temporary file beside the target, so stopping it halfway must leave the
// target byte for byte as it was and no second file behind.
TEST (AudioClip, AStoppedSaveLeavesTheOldFileWholeAndClearReturnsPromptly)
{
    const auto folder = clipFolder().getChildFile ("stopped");
    // Starts from an empty folder, because the test counts files: one is the target, a second is
    // the temporary file.
    folder.deleteRecursively();
    const auto target = folder.getChildFile ("keep.wav");
    writeWav (target, 48000.0, 1000);
    juce::MemoryBlock original;
    ASSERT_TRUE (target.loadFileAsData (original));

    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    // Twelve million frames are 250 seconds at 48 kHz, long enough for the save to be caught while
    // it is still writing.
    clip.setBuffer (constant (12 * 1000 * 1000, 0.5f, 0.5f));
    // Set by hand and not by loading, so the clip holds the large buffer while its file is the
    // small one.
    clip.clipFile = target;
    clip.startThread(); // the thread saves the buffer to clipFile

    // Wait until the temporary file beside the target is being written, then stop the save.
    ASSERT_TRUE (
        cantrel::test::pumpUntil ([&] { return folder.getNumberOfChildFiles (juce::File::findFiles) > 1; }, 20000));
    // The save of twelve million frames is far from done: clear returns once the thread has stopped it, not
    // once it has finished, which the untouched target shows below.
    clip.clear();

    EXPECT_FALSE (clip.isThreadRunning());
    EXPECT_EQ (clip.clipBuffer.getNumSamples(), 0);

    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, original);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

// clear has to end the thread before it empties the clip, and must leave the clip ready for
// another load.
TEST (AudioClip, ClearStopsALoadInProgress)
{
    const auto file = writeWav (clipFolder().getChildFile ("long.wav"), 48000.0, 3 * 1000 * 1000, 16);
    AudioClip clip;
    clip.clipSampleRate = 44100.0f;
    ASSERT_TRUE (clip.loadFileToClip (file, false));
    // Waits until the load has made some progress, so that clear normally meets a running thread.
    // The result is not checked, as the lines below must hold even if the load has already ended.
    cantrel::test::pumpUntil ([&] { return clip.loadProgress.load() > 0.0f; });

    clip.clear();
    EXPECT_FALSE (clip.isThreadRunning());
    EXPECT_FALSE (clip.loading.load());
    EXPECT_EQ (clip.clipBuffer.getNumSamples(), 0);
    EXPECT_EQ (clip.clipFile, juce::File());

    // The clip is usable again.
    EXPECT_TRUE (clip.loadFileToClip (file, true));
    // 3000000 samples at 48 kHz make exactly 2756250 at 44.1 kHz.
    EXPECT_EQ (clip.clipBuffer.getNumSamples(), (int) std::ceil (44100.0 * 3000000.0 / 48000.0));
}

TEST (AudioClip, CachedRmsAveragesBinsAroundTheSample)
{
    // Bin b of 512 samples holds 0.01 b on the left and 0.02 b on the right; with no clip rate there are no fades.
    const int bins = 12;
    juce::AudioBuffer<float> buffer (2, bins * 512);

    for (int b = 0; b < bins; ++b)
        for (int k = 0; k < 512; ++k)
        {
            buffer.setSample (0, b * 512 + k, 0.01f * (float) b);
            // Negative on the right, while the expected values are positive: the cache holds
            // levels, not signed samples.
            buffer.setSample (1, b * 512 + k, -0.02f * (float) b);
        }

    AudioClip clip;
    clip.setBuffer (buffer);
    ASSERT_EQ (clip.rmsWindow, 512.0f);

    // e = 512 / 512 + 3 = 4 bins from sample / 512 = 2: bins 2 to 5.
    const auto both = (0.03f * (2 + 3 + 4 + 5)) / 8.0f;
    // Channel -1 averages both sides: 0.03 × 14 / 8 = 0.0525. The left alone gives 0.14 / 4 =
    // 0.035 and the right alone 0.07.
    EXPECT_NEAR (clip.getCachedRMS (1024, 512, -1), both, 1.0e-5f);
    EXPECT_NEAR (clip.getCachedRMS (1024, 512, 0), 0.01f * 14.0f / 4.0f, 1.0e-5f);
    EXPECT_NEAR (clip.getCachedRMS (1024, 512, 1), 0.02f * 14.0f / 4.0f, 1.0e-5f);
    // A position before the start, or past the end as on the next line, gives 0 and does not read
    // outside the bins.
    EXPECT_EQ (clip.getCachedRMS (-1, 512, 0), 0.0f);
    EXPECT_EQ (clip.getCachedRMS (bins * 512 + 1, 512, 0), 0.0f);

    // Bins past the end count as nothing but still divide: the last bin alone gives its value / 4.
    EXPECT_NEAR (clip.getCachedRMS ((bins - 1) * 512, 512, 0), 0.01f * 11.0f / 4.0f, 1.0e-5f);

    // A span of 2048 samples centred on 2048 starts at 1024, and four points divide it into steps
    // of 512. The first value is then bin 2: half of 0.02 plus half of 0.04, which is 0.03.
    float values[4] = {};
    clip.addToArray (values, 2048, 4, 2048);
    // Positions 1024, 1536, 2048, 2560: bins 2 to 5, half left plus half right.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (values[i], 0.5f * 0.03f * (float) (2 + i), 1.0e-5f);
}

TEST (AudioClip, WholeCacheBinsCoverTheWindowAndTheLastOneStopsShort)
{
    juce::AudioBuffer<float> buffer (2, 2500);

    for (int k = 0; k < 2500; ++k)
    {
        buffer.setSample (0, k, (float) (k % 7) * 0.1f);
        buffer.setSample (1, k, 0.3f);
    }

    AudioClip clip;
    clip.setBuffer (buffer);
    // Rebuilds the cache with bins of 1000 samples in place of the 512 that setBuffer uses. The
    // 2500 samples give two whole bins and a shorter third.
    clip.buildCachedArray (1000.0f);

    ASSERT_EQ (clip.rmsLeft.size(), 3);
    ASSERT_EQ (clip.rmsWindow, 1000.0f);

    // Works the RMS out afresh from the source buffer, in double precision, for comparison with
    // the cached values. With no clip rate set the clip has no fades, so both start from the same
    // samples.
    auto rmsOf = [&] (int from, int count)
    {
        double sum = 0.0;
        for (int k = from; k < from + count; ++k)
            sum += (double) buffer.getSample (0, k) * buffer.getSample (0, k);
        return (float) std::sqrt (sum / count);
    };

    EXPECT_NEAR (clip.rmsLeft[0], rmsOf (0, 1000), 1.0e-6f);
    EXPECT_NEAR (clip.rmsLeft[1], rmsOf (1000, 1000), 1.0e-6f);
    // The last bin covers 2000 to 2498 and leaves out the final sample. That sample is 0 on the
    // left, so counting it would lower the result by about 0.0004, far more than the tolerance.
    EXPECT_NEAR (clip.rmsLeft[2], rmsOf (2000, 499), 1.0e-6f);
    EXPECT_NEAR (clip.rmsRight[2], 0.3f, 1.0e-6f);

    clip.clearRMS();
    EXPECT_TRUE (clip.rmsLeft.isEmpty());
    EXPECT_TRUE (clip.rmsRight.isEmpty());
}

TEST (AudioClip, CleanFilePathMakesForeignPathsLocal)
{
    struct Case
    {
        const char* in;
        const char* out;
    };

    // Backslashes become forward slashes. A leading "C:" is dropped along with that, but "D:"
    // stays, and so does the "C:" of a path that already has forward slashes.
    const Case cases[] = {{"C:\\Users\\me\\kick.wav", "/Users/me/kick.wav"},
                          {"D:\\Samples\\snare.wav", "D:/Samples/snare.wav"},
                          {"relative\\hat.wav", "relative/hat.wav"},
                          {"C:/already/forward.wav", "C:/already/forward.wav"},
                          {"/home/me/clap.wav", "/home/me/clap.wav"}};

    for (const auto& row : cases)
        EXPECT_EQ (AudioClip::cleanFilePath (row.in), juce::String (row.out)) << row.in;
}

// The path is written under two names, "path" and "fileToLoad", and a second clip must find the
// audio again from the scene alone.
TEST (AudioClip, SceneRoundTripsThePath)
{
    const auto file = writeWav (clipFolder().getChildFile ("scene.wav"), 48000.0, 1000);
    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    ASSERT_TRUE (clip.loadFileToClip (file, true));

    juce::ValueTree scene ("clip");
    clip.saveScene (scene);
    EXPECT_EQ (scene["path"].toString(), file.getFullPathName());
    EXPECT_EQ (scene["fileToLoad"].toString(), file.getFullPathName());

    AudioClip other;
    other.clipSampleRate = 48000.0f;
    other.loadScene (scene);
    // loadScene may return before the audio is in, and the flag alone could read false before the
    // load begins, so the length is part of the condition.
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !other.loading && other.clipBuffer.getNumSamples() == 1000; }));
    EXPECT_EQ (other.clipFile, file);

    // A clip without a file saves an empty path and no "fileToLoad" at all.
    AudioClip empty;
    juce::ValueTree emptyScene ("clip");
    empty.saveScene (emptyScene);
    EXPECT_EQ (emptyScene["path"].toString(), juce::String());
    EXPECT_FALSE (emptyScene.hasProperty ("fileToLoad"));
}

// When the scene itself has no path, the one on its "AudioClip" child is used.
TEST (AudioClip, SceneWithOnlyAnAudioClipChildLoadsItsPath)
{
    const auto file = writeWav (clipFolder().getChildFile ("child.wav"), 48000.0, 800);
    juce::ValueTree scene ("clip");
    juce::ValueTree child ("AudioClip");
    child.setProperty ("path", file.getFullPathName(), nullptr);
    scene.appendChild (child, nullptr);

    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    clip.loadScene (scene);
    EXPECT_TRUE (cantrel::test::pumpUntil ([&] { return !clip.loading && clip.clipBuffer.getNumSamples() == 800; }));
}

TEST (AudioClip, ScenePathsOutsideTheContentFoldersAreRefusedAndNothingThereIsDeleted)
{
    const auto outside = cantrel::test::testHome().getChildFile ("elsewhere");
    const auto file = writeWav (outside.getChildFile ("private.wav"), 48000.0, 500);
    // Named as the preview of private.wav would be: the file's name with "_p.mp3". A load inside
    // the content folders deletes such a file, so its survival shows that the refusal comes before
    // any deletion.
    const auto sibling = outside.getChildFile ("private_p.mp3");
    sibling.replaceWithText ("keep me");

    // A link inside the content folders that leads outside does not count as inside.
    const auto link = clipFolder().getChildFile ("sneaky.wav");
    clipFolder().createDirectory();
    link.deleteFile();
    // Makes the link at the path given as the argument, pointing to the file outside.
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    // The same outside file is reached in three ways: by its full path, through the link, and by
    // climbing out of the clip folder with "..".
    for (const auto& path : {file.getFullPathName(), link.getFullPathName(),
                             clipFolder().getChildFile ("../../../../elsewhere/private.wav").getFullPathName()})
    {
        AudioClip clip;
        clip.clipSampleRate = 48000.0f;
        juce::ValueTree scene ("clip");
        scene.setProperty ("path", path, nullptr);
        clip.loadScene (scene);
        // A load would run in the background, so it gets a moment to do its work before the clip
        // is checked for being empty.
        cantrel::test::pumpFor (50);

        EXPECT_EQ (clip.clipBuffer.getNumSamples(), 0) << path;
        EXPECT_EQ (clip.clipFile, juce::File()) << path;
        EXPECT_TRUE (sibling.existsAsFile()) << path;
    }
}

// The counterpart of the test above: inside the content folders, loading fresh.wav removes the
// preview fresh_p.mp3 beside it.
TEST (AudioClip, LoadingDeletesAStalePreviewInsideTheContentFolders)
{
    const auto file = writeWav (clipFolder().getChildFile ("fresh.wav"), 48000.0, 500);
    const auto preview = clipFolder().getChildFile ("fresh_p.mp3");
    preview.replaceWithText ("old preview");

    AudioClip clip;
    clip.clipSampleRate = 48000.0f;
    ASSERT_TRUE (clip.loadFileToClip (file, true));
    EXPECT_FALSE (preview.exists());
}
