// A photo the user picks for their profile picture, as phones and cameras make them: 6000 x 4000 (24 megapixels)
// and 12000 x 8000 (96 megapixels), JPEG at quality 90 with a grain that gives them a photo's file size, and a
// 6000 x 4000 PNG. Each is timed three ways: the way the picture is read now (at the size the 80 x 80 picture
// needs), the old way (refused from its header, past what a web picture for the view may hold) and, for reference,
// decoding it whole with the framework's own reader, as lifting that ceiling alone would have done. Peak memory is
// measured one decode to a process by bench/photo-memory.sh (cantrel_photo_peak). The photos are made here, in the
// bench's own HOME (BenchMain).

#include "core/PhotoLoading.h"
#include "support/TestPhotos.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File photo (int width, int height, bool png)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("bench")
                          .getChildFile (juce::String (width) + "x" + juce::String (height) + (png ? ".png" : ".jpg"));
    if (!file.existsAsFile())
    {
        const cantrel::test::PhotoOptions grain{24};
        png ? cantrel::test::writePngPhoto (file, width, height, grain)
            : cantrel::test::writeJpegPhoto (file, width, height, grain);
    }
    return file;
}

void label (benchmark::State& state, const juce::File& file)
{
    state.SetLabel ((juce::String (file.getSize() / (1024 * 1024)) + " MB " + file.getFileExtension()).toStdString());
}
} // namespace

static void photoForProfilePicture (benchmark::State& state)
{
    const auto file = photo ((int) state.range (0), (int) state.range (1), state.range (2) != 0);
    for (auto _ : state)
    {
        const auto loaded = cantrel::loadPhotoForView (file, 80, 80, cantrel::ImageFit::cover);
        if (!loaded.image.isValid())
            state.SkipWithError ("the photo was not read");
        benchmark::DoNotOptimize (loaded.image.getWidth());
    }
    label (state, file);
}
BENCHMARK (photoForProfilePicture)
    ->Args ({6000, 4000, 0})
    ->Args ({12000, 8000, 0})
    ->Args ({6000, 4000, 1})
    ->Unit (benchmark::kMillisecond);

static void photoRefusedTheOldWay (benchmark::State& state)
{
    const auto file = photo ((int) state.range (0), (int) state.range (1), state.range (2) != 0);
    for (auto _ : state)
    {
        const auto loaded = cantrel::loadImageForView (file, 80, 80, cantrel::ImageFit::cover);
        if (!loaded.tooLarge)
            state.SkipWithError ("the photo was not refused");
    }
    label (state, file);
}
BENCHMARK (photoRefusedTheOldWay)->Args ({6000, 4000, 0})->Args ({12000, 8000, 0})->Unit (benchmark::kMillisecond);

static void photoDecodedWholeByTheFramework (benchmark::State& state)
{
    const auto file = photo ((int) state.range (0), (int) state.range (1), state.range (2) != 0);
    for (auto _ : state)
    {
        const auto whole = juce::ImageFileFormat::loadFrom (file);
        if (!whole.isValid())
            state.SkipWithError ("the photo was not read");
        benchmark::DoNotOptimize (cantrel::reduceForView (whole, 80, 80, cantrel::ImageFit::cover).getWidth());
    }
    label (state, file);
}
BENCHMARK (photoDecodedWholeByTheFramework)
    ->Args ({6000, 4000, 0})
    ->Args ({12000, 8000, 0})
    ->Args ({6000, 4000, 1})
    ->Unit (benchmark::kMillisecond);
