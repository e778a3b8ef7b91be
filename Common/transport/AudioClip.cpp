/*
 * Moves a clip between disk and memory and keeps the loudness summary that drawing reads. A load
 * goes from loadFileToClip through the thread's run to loadToBuffer, which reads, converts, fades
 * and then summarises under one hold of clipLock. The loading flag does two jobs: it keeps readers
 * away from an unfinished buffer, and it tells run whether to load or to save. For that reason the
 * order in which the flag, clipFile and the thread change matters throughout.
 */
#include "transport/AudioClip.h"

#include "audio/dsp/Resampler.h"
#include "core/FileNaming.h"
#include "core/SafePaths.h"
#include "core/SharedConstants.h"
#include "core/ThreadNames.h"

#include <cmath>

namespace
{
// Exit requests are looked at once per block, so the block sizes bound how long a stop has to wait
// for reading or writing.
constexpr int readBlockSamples = 32768;
constexpr int writeBlockSamples = 2048;

// A relative path gives an empty File, which never exists, so it counts as missing and is not
// looked up against the working directory.
juce::File fileFromPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

AudioClip::AudioClip()
    : juce::Thread (ThreadNames::clipLoader)
{
    contentFolders.add (appDir());
    contentFolders.add (sysAppDir());
}

AudioClip::AudioClip (juce::File file)
    : AudioClip()
{
    loadFileToClip (file, false);
}

AudioClip::~AudioClip()
{
    // The thread has to end here, while the buffer, the lock and the other members it uses are
    // still alive.
    signalThreadShouldExit();
    stopThread (4000);
}

void AudioClip::stopLoader()
{
    // The loader checks the request between blocks, also while it holds clipLock, so this returns as
    // soon as the block in hand is done rather than after the whole file.
    signalThreadShouldExit();
    stopThread (10000);
}

bool AudioClip::isInsideContentFolders (const juce::File& file) const
{
    for (const auto& folder : contentFolders)
        if (cantrel::isInsideFolder (file, folder))
            return true;

    return false;
}

void AudioClip::deleteStalePreview (const juce::File& file) const
{
    // For "loop.wav" this is "loop_p.mp3" in the same folder.
    const auto preview = file.getSiblingFile (file.getFileNameWithoutExtension() + "_p.mp3");

    if (preview.existsAsFile() && isInsideContentFolders (preview))
        preview.deleteFile();
}

bool AudioClip::loadFileToClip (const juce::File& file, bool synchronous)
{
    loadProgress = 0.0f;

    if (file == clipFile)
    {
        // A load stopped between blocks leaves the flag set. With no thread running nothing else
        // would lower it, so it is dropped here.
        if (!isThreadRunning())
            loading = false;

        return true;
    }

    loading = true;

    if (!file.existsAsFile())
    {
        // Lowered before clear(), which empties the buffer only when the flag is down and does not
        // lower it itself on the loader's thread.
        loading = false;
        clear();
        return false;
    }

    // The loader reads clipFile, so a running load or save is stopped before the file changes.
    if (!isLoaderThread())
        stopLoader();

    deleteStalePreview (file);

    clipFile = file;
    // The load just stopped may have lowered the flag as it finished. It must be up before the
    // thread starts, or run could take the job for a save and write the old audio over the new
    // file.
    loading = true;

    if (synchronous)
        loadToBuffer();
    else
        startThread (juce::Thread::Priority::normal);

    return true;
}

bool AudioClip::loadFileToClip (juce::String path) { return loadFileToClip (fileFromPath (path), false); }

void AudioClip::run()
{
    bool empty = false;
    {
        const juce::ScopedLock sl (clipLock);
        empty = clipBuffer.getNumSamples() == 0;
    }

    // Audio already in the buffer and no load pending means that the thread was started to save.
    if ((loading || empty) && clipFile.existsAsFile())
        loadToBuffer();
    else
        saveClipToFile (clipFile);

    // Delivered asynchronously, so listeners are called on the message thread and not on this one.
    sendChangeMessage();
}

void AudioClip::loadToBuffer()
{
    if (!clipFile.exists())
    {
        loading = false;
        return;
    }

    loading = true;
    const juce::ScopedLock sl (clipLock);

    if (!readClipFile())
        return;

    addFades();
    loadProgress = 0.95f;
    // buildCachedArray returns at once while the flag is set, so it has to drop first. The lock is
    // still held, so the drawing on another thread gets nothing until the cache is complete.
    loading = false;
    loadProgress = 1.0f;
    // For a clip without a cache rmsWindow is 0 and this does nothing; the first getCachedRMS then
    // builds the cache at the width the drawing asks for.
    buildCachedArray (rmsWindow);
    sendChangeMessage();
}

bool AudioClip::readClipFile()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (clipFile));

    // A file with no samples counts as unreadable too: leaving it half-loaded would keep the loading flag
    // set, and with it every later scene load refused, until someone cleared the clip.
    const auto length = reader != nullptr ? reader->lengthInSamples : 0;

    // The negated comparison also turns away a rate that is not a number. The length limit of 2 to
    // the power 28 keeps the cast to int below in range.
    if (length <= 0 || length > maxClipSamples || !(reader->sampleRate > 0.0))
    {
        // Emptied before the flag drops: a reader that sees `loading` false must find the buffer settled.
        emptyWhileLocked();
        loading = false;
        return false;
    }

    const auto n = (int) length;
    clipBuffer.setSize (2, n, false, false, true);
    clipBuffer.clear();

    for (int start = 0; start < n; start += readBlockSamples)
    {
        // Returns with loading still set, so the half-filled buffer goes on counting as
        // unfinished; whoever stopped the load settles the flag.
        if (juce::Thread::currentThreadShouldExit())
            return false;

        const auto count = juce::jmin (readBlockSamples, n - start);
        // With both channel flags set, JUCE copies a mono file's only channel into the second one,
        // so the clip is stereo either way.
        reader->read (&clipBuffer, start, count, start, true, true);
        // Reading accounts for the first 0.6 of the progress, rate conversion takes it to 0.85 and
        // the fades to 0.95.
        loadProgress = 0.6f * (float) (start + count) / (float) n;
    }

    if (reader->sampleRate != (double) clipSampleRate)
        return convertToClipRate (reader->sampleRate);

    return true;
}

bool AudioClip::convertToClipRate (double readerRate)
{
    const auto n = clipBuffer.getNumSamples();
    // Rounded up so that the tail is kept: 1000 samples at 44100 Hz become 1089 at 48000 Hz, from
    // 1088.4.
    const auto wanted = std::ceil ((double) clipSampleRate * (double) n / readerRate);

    // Tested as a double, before the cast, because a higher clip rate can push a file that passed
    // the length check over the limit.
    if (!(wanted >= 0.0) || wanted > (double) maxClipSamples)
    {
        emptyWhileLocked();
        loading = false;
        return false;
    }

    const auto m = (int) wanted;
    // The resampler needs a separate source, since resizing and clearing the buffer destroys the
    // samples it held.
    const juce::AudioBuffer<float> original (clipBuffer);
    clipBuffer.setSize (2, m, false, false, true);
    clipBuffer.clear();

    for (int c = 0; c < 2 && m > 0; ++c)
    {
        // An exit request is seen only between channels here, so a stop may wait for one whole
        // channel to be converted.
        if (juce::Thread::currentThreadShouldExit())
            return false;

        SimpleResampler resampler;
        resampler.reset (0.0f);
        resampler.resampleConstantRate (clipBuffer.getWritePointer (c), original.getReadPointer (c), n, 0.0f, m,
                                        (float) n / (float) m, false);
    }

    loadProgress = 0.85f;
    return true;
}

void AudioClip::clear()
{
    // The loader cannot wait for itself to end, so only other threads stop it. They also lower the
    // flag that a stopped load leaves set.
    if (!isLoaderThread())
    {
        stopLoader();
        loading = false;
    }

    const juce::ScopedLock sl (clipLock);

    // On the loader's own thread the flag may still be up, and the buffer is then left to the load
    // that is filling it.
    if (!loading)
        emptyWhileLocked();
}

// The caller holds clipLock and looks after the loading flag. Resetting clipFile matters as much
// as emptying the buffer: loadFileToClip skips a file equal to clipFile, so the same file could
// not be loaded again otherwise. An rmsWindow of 0 means that there is no cache.
void AudioClip::emptyWhileLocked()
{
    clipBuffer.setSize (2, 0);
    rmsWindow = 0.0f;
    rmsLeft.clear();
    rmsLeft.minimiseStorageOverheads();
    rmsRight.clear();
    rmsRight.minimiseStorageOverheads();
    clipFile = juce::File();
    sendChangeMessage();
}

bool AudioClip::saveClipToFile (juce::File file)
{
    // Creates missing parent folders on the way; a folder that already exists counts as success.
    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    const juce::ScopedLock sl (clipLock);

    // The new audio goes to a temporary file beside the target, which replaces the target only once it
    // is complete: a failed or stopped write leaves the user's old file as it was.
    juce::TemporaryFile temporary (file);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);

    if (!stream->openedOk())
        return false;

    const auto asWav = file.hasFileExtension ("wav;aif;aiff");
    std::unique_ptr<juce::AudioFormat> format;

    if (asWav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), (double) clipSampleRate, 2, asWav ? 32 : 24, {}, 0));

    // The stream still belongs to its unique_ptr here, so it is closed on return and the temporary
    // file is deleted after it.
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    const auto n = clipBuffer.getNumSamples();

    for (int start = 0; start < n; start += writeBlockSamples)
    {
        // True only on the clip's own thread; a save called from another thread runs to its end
        // even if the loader is told to stop.
        if (loaderShouldExit())
            return false;

        if (!writer->writeFromAudioSampleBuffer (clipBuffer, start, juce::jmin (writeBlockSamples, n - start)))
            return false;
    }

    writer->flush();
    // Destroying the writer completes the file and closes it, which has to happen before the file
    // is moved over the target.
    writer.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
        return false;

    // The loader saves to clipFile itself; writing the same name back would race with a scene being saved
    // on the message thread for nothing.
    if (clipFile != file)
        clipFile = file;

    return true;
}

void AudioClip::setBuffer (const juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedLock sl (clipLock);
    const auto n = buffer.getNumSamples();
    clipBuffer.setSize (2, n, false, false, true);

    for (int c = 0; c < 2; ++c)
    {
        // A mono source fills both channels, since the channel index is capped at the last one,
        // and a source without channels gives silence.
        if (buffer.getNumChannels() > 0)
            clipBuffer.copyFrom (c, 0, buffer, juce::jmin (c, buffer.getNumChannels() - 1), 0, n);
        else
            clipBuffer.clear (c, 0, n);
    }

    addFades();
    // Takes clipLock again on the same thread, which is allowed because juce::CriticalSection is
    // re-entrant.
    rebuildCacheRegion (0, n);
}

void AudioClip::addFades()
{
    const auto f = (int) (clipSampleRate * 10.0f / 1000.0f);
    const auto n = clipBuffer.getNumSamples();

    // At 48 kHz f is 480, so a clip shorter than 960 samples is left alone, as its two fades would
    // overlap. A buffer marked as cleared is silent, and asking for its write pointer would lose
    // that mark.
    if (f <= 0 || n < 2 * f || clipBuffer.hasBeenCleared())
        return;

    // Decided for both channels before any sample changes, so that left and right get the same
    // treatment. One channel away from zero is enough to fade both.
    const auto startsAtZero = clipBuffer.getSample (0, 0) == 0.0f && clipBuffer.getSample (1, 0) == 0.0f;
    const auto endsAtZero = clipBuffer.getSample (0, n - 1) == 0.0f && clipBuffer.getSample (1, n - 1) == 0.0f;

    for (int c = 0; c < clipBuffer.getNumChannels(); ++c)
    {
        auto* samples = clipBuffer.getWritePointer (c);

        if (!startsAtZero)
            for (int i = 0; i < f; ++i)
                samples[i] *= (float) i / (float) f;

        // The fade-out reaches zero on the last sample, mirroring the fade-in; ending a step short of it
        // would make every reload of a saved clip fade its end once more.
        if (!endsAtZero)
            for (int i = 0; i < f; ++i)
                samples[n - f + i] *= 1.0f - (float) (i + 1) / (float) f;
    }
}

//==============================================================================
// Scene.

juce::String AudioClip::cleanFilePath (juce::String path) { return ::cleanFilePath (std::move (path)); }

// A ValueTree passed by value still refers to the same data, so these properties land in the
// caller's tree.
void AudioClip::saveScene (juce::ValueTree tree)
{
    if (clipFile.existsAsFile())
    {
        tree.setProperty ("path", clipFile.getFullPathName(), nullptr);
        tree.setProperty ("fileToLoad", clipFile.getFullPathName(), nullptr);
    }
    else
    {
        tree.setProperty ("path", juce::String(), nullptr);
    }
}

void AudioClip::loadScene (juce::ValueTree tree)
{
    if (loading)
        return;

    juce::String path;

    if (tree.hasProperty ("fileToLoad"))
        path = tree["fileToLoad"].toString();

    // "path" wins even when it is empty. A clip without a file saves an empty "path" and leaves
    // any older "fileToLoad" in the tree, and this keeps the older one from being used.
    if (tree.hasProperty ("path"))
        path = tree["path"].toString();

    path = cleanFilePath (path);

    if (!fileFromPath (path).existsAsFile())
    {
        const auto child = tree.getChildWithName ("AudioClip");

        if (child.isValid() && child["path"].toString().isNotEmpty())
            path = child["path"].toString();
    }

    // With no path at all the clip stays as it is, whereas a path that names no acceptable file
    // empties it below.
    if (path.isEmpty())
        return;

    // A scene is outside input: it may name only files inside the content folders.
    const auto file = fileFromPath (cleanFilePath (path));

    if (file.existsAsFile() && isInsideContentFolders (file))
        loadFileToClip (file, false);
    else
        clear();
}

//==============================================================================
// RMS cache.

void AudioClip::storeBinRMS (int bin, int start, int length)
{
    auto rmsOf = [&] (int channel)
    {
        if (length < 1 || clipBuffer.hasBeenCleared() || channel >= clipBuffer.getNumChannels())
            return 0.0f;

        const auto* samples = clipBuffer.getReadPointer (channel, start);
        // Summed as a double, because a float would lose small squares once the total over a long
        // window has grown.
        double sum = 0.0;

        for (int i = 0; i < length; ++i)
            sum += (double) samples[i] * (double) samples[i];

        return (float) std::sqrt (sum / (double) length);
    };

    rmsLeft.set (bin, rmsOf (0));
    rmsRight.set (bin, rmsOf (1));
}

void AudioClip::buildCachedArray (float window)
{
    // Bins narrower than a sample would only multiply the cache without adding detail.
    if (!(window >= 1.0f) || loading)
        return;

    const juce::ScopedLock sl (clipLock);
    const auto n = clipBuffer.getNumSamples();

    if (n == 0)
        return;

    // With 1000 samples and a window of 512 there are 2 bins, starting at samples 0 and 512; the
    // last one is shorter.
    const auto bins = 1 + (int) ((float) n / window);
    rmsLeft.resize (bins);
    rmsRight.resize (bins);

    for (int i = 0; (float) i < (float) n / window; ++i)
    {
        const auto start = (int) ((float) i * window);
        const auto length = (float) n <= (float) start + window ? n - start - 1 : (int) window;
        storeBinRMS (i, start, length);
    }

    // Stored together with the bins under the lock, because readers divide a sample position by
    // this width to find its bin.
    rmsWindow = window;
    sendChangeMessage();
}

void AudioClip::rebuildCacheRegion (int startSample, int numSamples)
{
    const juce::ScopedLock sl (clipLock);

    if (rmsWindow == 0.0f)
        rmsWindow = 512.0f;

    const auto n = clipBuffer.getNumSamples();

    if (n == 0)
        return;

    const auto bins = (int) ((float) n / rmsWindow + 1.0f);
    rmsLeft.resize (bins);
    rmsRight.resize (bins);

    // A negative start counts back from the end: with 10000 samples and 512 per bin, -1024 becomes
    // 8976, which lies in bin 17.
    const auto first = (int) ((float) (startSample < 0 ? startSample + n : startSample) / rmsWindow);
    const auto count = juce::jmax (1, (int) ((float) numSamples / rmsWindow));

    for (int bin = juce::jmax (0, first); bin < first + count && bin < bins; ++bin)
    {
        const auto start = (int) ((float) bin * rmsWindow);

        // When the length is an exact multiple of the window the last bin starts at the end of the
        // buffer, where there is nothing to read: 1024 samples give 3 bins, and bin 2 would start
        // at 1024.
        if (start >= n)
            continue;

        const auto length = juce::jmin ((int) rmsWindow, n - start);
        storeBinRMS (bin, start, length);
    }
}

void AudioClip::refreshFullRMS()
{
    const juce::ScopedLock sl (clipLock);

    if (clipBuffer.getNumSamples() > 0)
        rebuildCacheRegion (0, clipBuffer.getNumSamples());
    else
        clearRMS();
}

void AudioClip::clearRMS()
{
    const juce::ScopedLock sl (clipLock);
    rmsLeft.clear();
    rmsLeft.minimiseStorageOverheads();
    rmsRight.clear();
    rmsRight.minimiseStorageOverheads();
}

float AudioClip::getCachedRMS (int sample, int window, int channel)
{
    if (loading || window <= 0)
        return 0.0f;

    // A load or save in progress holds the lock; the drawing then shows nothing rather than waiting.
    const juce::ScopedTryLock tl (clipLock);

    if (!tl.isLocked())
        return 0.0f;

    // Bins are only ever made finer here. A wider request is answered from the narrow bins already
    // there, so zooming out costs no rebuild.
    if (rmsWindow == 0.0f || rmsWindow > (float) window)
        buildCachedArray ((float) window);

    if (rmsWindow <= 0.0f || sample < 0 || sample > clipBuffer.getNumSamples())
        return 0.0f;

    // Snaps to the start of a window, so that with a window of 512 the samples 1024 to 1535 give
    // the same reading.
    if (rmsWindow != (float) window)
        sample = (sample / window) * window;

    // Averages the bins that the window spans plus three more. A window of 1024 over 512-sample
    // bins gives 5, so sample 2048 reads bins 4 to 8 at one fifth each. Bins past the end add
    // nothing but still count in the divisor, so the reading sinks towards the end of the clip.
    const auto e = (float) window / rmsWindow + 3.0f;
    float sum = 0.0f;

    for (int k = 0; (float) k < e; ++k)
    {
        const auto bin = (int) ((float) k + (float) sample / rmsWindow);

        if (bin >= rmsLeft.size())
            continue;

        if (channel == -1)
            sum += (rmsLeft[bin] + rmsRight[bin]) / (2.0f * e);
        else if (channel == 0)
            sum += rmsLeft[bin] / e;
        else if (channel == 1)
            sum += rmsRight[bin] / e;
    }

    return sum;
}

void AudioClip::addToArray (float* values, int centreSample, int numValues, int spanSamples)
{
    if (values == nullptr || numValues <= 0 || loading)
        return;

    // Whole samples only: a span of 1000 over 100 values steps by 10, and around sample 5000 it
    // reads from 4500 to 5490. A span shorter than the number of values gives 0 and adds nothing.
    const auto step = spanSamples / numValues;

    if (step == 0)
        return;

    const juce::ScopedTryLock tl (clipLock);

    if (!tl.isLocked() || rmsWindow <= 0.0f)
        return;

    for (int i = 0; i < numValues; ++i)
    {
        const auto position = centreSample - spanSamples / 2 + i * step;

        // Tested before the division, because the cast rounds towards zero and would put positions
        // just before the clip into bin 0.
        if (position < 0)
            continue;

        const auto bin = (int) ((float) position / rmsWindow);

        if (bin < rmsLeft.size() && bin < rmsRight.size())
            values[i] += 0.5f * rmsLeft[bin] + 0.5f * rmsRight[bin];
    }
}
