// One decode of a photo in a process of its own, for its peak memory:
//   cantrel_photo_peak make FILE WIDTH HEIGHT     writes a JPEG (or, by the extension, PNG) photo with grain, stored
//                                                 in several scans when the name says "progressive"
//   cantrel_photo_peak new|old|whole FILE         reads it as the profile picture now does, the old way, or whole
// and prints the result, the time, the resident memory before and the peak during the decode (the peak is reset
// first, through /proc/self/clear_refs).

#include "core/PhotoLoading.h"
#include "support/TestPhotos.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
long statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string key = std::string (field) + ":";
    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::stol (line.substr (key.size()));
    return -1;
}

void resetPeak()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 5 && std::string (argv[1]) == "make")
    {
        const juce::File file{juce::String (argv[2])};
        cantrel::test::PhotoOptions grain{24};
        grain.progressive = file.getFileName().contains ("progressive");
        const auto w = std::stoi (argv[3]), h = std::stoi (argv[4]);
        const auto ok = file.hasFileExtension ("png") ? cantrel::test::writePngPhoto (file, w, h, grain)
                                                      : cantrel::test::writeJpegPhoto (file, w, h, grain);
        return ok ? 0 : 1;
    }
    if (argc != 3)
    {
        std::cerr << "usage: cantrel_photo_peak make FILE WIDTH HEIGHT | new|old|whole FILE\n";
        return 2;
    }

    const std::string mode (argv[1]);
    const juce::File file{juce::String (argv[2])};
    const auto before = statusKb ("VmRSS");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();

    juce::String result;
    if (mode == "new" || mode == "old")
    {
        const auto loaded = mode == "new" ? cantrel::loadPhotoForView (file, 80, 80, cantrel::ImageFit::cover)
                                          : cantrel::loadImageForView (file, 80, 80, cantrel::ImageFit::cover);
        result = loaded.image.isValid()
                     ? juce::String (loaded.image.getWidth()) + "x" + juce::String (loaded.image.getHeight())
                     : juce::String (loaded.tooLarge ? "refused (too large)" : "unreadable");
    }
    else
    {
        const auto whole = juce::ImageFileFormat::loadFrom (file);
        const auto shown = cantrel::reduceForView (whole, 80, 80, cantrel::ImageFit::cover);
        result = shown.isValid() ? juce::String (shown.getWidth()) + "x" + juce::String (shown.getHeight())
                                 : juce::String ("unreadable");
    }

    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    const auto peak = statusKb ("VmHWM");
    std::cout << mode << " " << file.getFileName() << ": " << result << ", " << ms << " ms, resident before "
              << before / 1024 << " MB, peak during " << peak / 1024 << " MB (+" << (peak - before) / 1024 << " MB)\n";
    return 0;
}
