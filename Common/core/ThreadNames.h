#pragma once

// The names of the product's own threads, as a host's stacks, a debugger and `top -H` show them. Linux keeps
// at most 15 characters of a thread's name and refuses a longer one whole (the thread then shows the host's
// name), so every name here fits; the check below keeps a new one from growing past that.

#include <array>
#include <string_view>

namespace ThreadNames
{
inline constexpr const char* wavetableRender = "WavetableRender";
inline constexpr const char* plugLoadSave = "Plug Load-Save";
inline constexpr const char* onlineResults = "Online Results";
inline constexpr const char* presetSearch = "Preset Search";
inline constexpr const char* presetSearcher = "Preset Searcher";
inline constexpr const char* contentRescan = "Content Rescan";
inline constexpr const char* fftRender = "FFT Render";
inline constexpr const char* circleScope = "Circle scope";
inline constexpr const char* frameAllocator = "Frame Allocator";
inline constexpr const char* libraryReader = "Library Reader";
inline constexpr const char* audioScanner = "Audio Scanner";
inline constexpr const char* packDownloader = "Pack Downloader";
inline constexpr const char* packInstaller = "Pack Installer";
inline constexpr const char* apiConnection = "API connection";
inline constexpr const char* apiDownload = "API download";
inline constexpr const char* partnerLogin = "Partner Login";
inline constexpr const char* jsonReader = "json reader";
inline constexpr const char* clipLoader = "Clip Loader";
inline constexpr const char* signIn = "sign-in";
inline constexpr const char* pictureUpload = "picture upload";
inline constexpr const char* crashReport = "crash report";
inline constexpr const char* catalogueWriter = "Catalog Writer";
inline constexpr const char* purchase = "purchase";

inline constexpr std::array all{wavetableRender, plugLoadSave,    onlineResults, presetSearch,   presetSearcher,
                                contentRescan,   fftRender,       circleScope,   frameAllocator, libraryReader,
                                audioScanner,    packDownloader,  packInstaller, apiConnection,  apiDownload,
                                partnerLogin,    jsonReader,      clipLoader,    signIn,         pictureUpload,
                                crashReport,     catalogueWriter, purchase};

inline constexpr std::size_t longestName = 15;

constexpr bool allFit()
{
    for (const auto* name : all)
        if (std::string_view (name).size() > longestName)
            return false;
    return true;
}
static_assert (allFit(), "Linux refuses a thread name longer than 15 characters");
} // namespace ThreadNames
