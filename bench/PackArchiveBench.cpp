// Pack archives and pictures from outside, timed as a user would meet them. An archive of N copies of one entry
// name (the repeated-entry archive of a hostile store) is weighed and refused; an archive of N distinct presets
// is installed whole into a fresh folder. An archive of about 1 MB whose four samples expand to 1 GB in all is
// weighed and refused. A JPEG of a few hundred bytes whose header claims 8192 x 8192 is
// refused for a pack tile. The process works in a fresh HOME (BenchMain).

#include "core/SafeImageLoading.h"
#include "core/SharedConstants.h"
#include "library/PackArchive.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench");
}

juce::File writeArchive (int entries, bool repeatOneName)
{
    juce::ZipFile::Builder builder;
    for (int i = 0; i < entries; ++i)
    {
        const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"P" + juce::String (i)
                                 + "\" product_name=\"Cantrel\"/>\n");
        const auto name = repeatOneName ? juce::String ("Presets/Cantrel/Dup/a.fx")
                                        : "Presets/Cantrel/Many/P" + juce::String (i) + ".fx";
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                          juce::Time::getCurrentTime());
    }

    const auto file = benchFolder().getChildFile (juce::String (repeatOneName ? "repeated-" : "distinct-")
                                                  + juce::String (entries) + ".zip");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
    return file;
}
/** A stream of zeros, so that a sample of hundreds of megabytes is compressed without being held whole. */
class Zeros final : public juce::InputStream
{
public:
    explicit Zeros (juce::int64 sizeToUse)
        : size (sizeToUse)
    {
    }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, size, newPosition);
        return true;
    }
    int read (void* destination, int maxBytes) override
    {
        const auto n = (int) juce::jmin ((juce::int64) maxBytes, size - position);
        std::memset (destination, 0, (size_t) n);
        position += n;
        return n;
    }

private:
    const juce::int64 size;
    juce::int64 position = 0;
};

/** About 1 MB of archive holding four samples of 256 MB each: every one within what a sample may be, the whole
    within what a pack may hold, but a thousand times the archive's size. */
juce::File writeExpandingArchive()
{
    const auto file = benchFolder().getChildFile ("expanding.zip");
    if (file.existsAsFile())
        return file;

    juce::ZipFile::Builder builder;
    for (int i = 0; i < 4; ++i)
        builder.addEntry (new Zeros ((juce::int64) 256 * 1024 * 1024), 9,
                          "Samples/Silence/take " + juce::String (i) + ".wav", juce::Time::getCurrentTime());
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
    return file;
}
} // namespace

static void packArchiveExpandingTo1GB (benchmark::State& state)
{
    const auto archive = writeExpandingArchive();
    const auto root = benchFolder().getChildFile ("root");

    for (auto _ : state)
    {
        const auto result = PackArchive::install (archive, root);
        if (result.refusal != PackArchive::Refusal::tooLarge || root.getChildFile ("Samples").exists())
            state.SkipWithError ("the archive was not refused whole");
    }
    state.SetLabel ((juce::String (archive.getSize() / 1024) + " KB archive").toStdString());
}
BENCHMARK (packArchiveExpandingTo1GB)->Unit (benchmark::kMillisecond);

static void packArchiveOfRepeatedEntries (benchmark::State& state)
{
    const auto archive = writeArchive ((int) state.range (0), true);
    const auto root = benchFolder().getChildFile ("root");

    for (auto _ : state)
    {
        const auto result = PackArchive::install (archive, root);
        if (result.refusal != PackArchive::Refusal::repeatedName || root.getChildFile ("Presets").exists())
            state.SkipWithError ("the archive was not refused whole");
    }
    state.SetLabel ((juce::String (archive.getSize() / 1024) + " KB archive").toStdString());
}
BENCHMARK (packArchiveOfRepeatedEntries)->Arg (2000)->Arg (7000)->Unit (benchmark::kMillisecond);

static void packArchiveOfDistinctEntries (benchmark::State& state)
{
    const auto archive = writeArchive ((int) state.range (0), false);
    const auto root = benchFolder().getChildFile ("root");

    for (auto _ : state)
    {
        state.PauseTiming();
        root.deleteRecursively();
        root.createDirectory();
        state.ResumeTiming();

        const auto result = PackArchive::install (archive, root);
        if (!result.succeeded() || result.written != state.range (0))
            state.SkipWithError ("the archive did not install whole");
    }
    root.deleteRecursively();
}
BENCHMARK (packArchiveOfDistinctEntries)->Arg (7000)->Unit (benchmark::kMillisecond);

static void hostileJpegForATile (benchmark::State& state)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 8, 8, true), out);
    auto bytes = out.getMemoryBlock();
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    for (size_t i = 0; i + 9 < bytes.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0)
        {
            b[i + 5] = b[i + 7] = 0x20;
            b[i + 6] = b[i + 8] = 0x00;
            break;
        }

    for (auto _ : state)
    {
        const auto loaded =
            cantrel::loadImageForView (bytes.getData(), bytes.getSize(), 200, 200, cantrel::ImageFit::within);
        if (!loaded.tooLarge)
            state.SkipWithError ("the picture was not refused");
        benchmark::DoNotOptimize (loaded.image);
    }
    state.SetLabel ((juce::String ((int) bytes.getSize()) + " bytes").toStdString());
}
BENCHMARK (hostileJpegForATile)->Unit (benchmark::kMicrosecond);
