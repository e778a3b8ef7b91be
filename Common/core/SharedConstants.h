#pragma once

// Process-wide constants: where the system keeps its files, which extensions count as audio and images,
// and the mel-scale mapping of every frequency axis and frequency parameter.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

//==============================================================================
// Folders. Each is a path only: the code that writes into a folder creates it, since the framework's file
// creation makes missing parents. They are worked out on first use rather than during static
// initialisation, so a process (a test, a stand-alone tool) that sets HOME in main() still gets its own
// folders; after the first call they never change.

/** The machine-wide folder, parent of the factory folders. It may not be writable (on Linux it sits under
    /opt), so nothing relies on writing there. */
const juce::File& sysAppDir();

/** Factory presets and packs. */
const juce::File& factoryPresetDir();

/** Factory downloads, searched by the browser's local search. */
const juce::File& factoryDownloadsDir();

/** The per-user folder: known plug-ins, the crash log, pack archives waiting to be unpacked, saved web replies. */
const juce::File& appDir();

/** Local copies of downloaded presets, clips, images and impulse responses. */
const juce::File& downloadDirectory();

/** Media of the impulse-response reverb. */
const juce::File& mediaDirectory();

/** The user-data file "user" and one ".settings" file per product. */
const juce::File& settingsDir();

/** Downloaded update installers; emptied at start. */
const juce::File& updateDir();

/** The content library's files. */
const juce::File& libraryDir();

/** The user's presets and packs. */
const juce::File& presetDir();

/** The folder that holds every file of this maker, below the machine-wide and the per-user data folders. */
inline constexpr const char* companyFolderName = "Haldenmoor Software";

/** Known external plug-ins, in the per-user folder. */
inline constexpr const char* knownPluginsFileName = "plugins_nonNative.xml";

/** The back-trace of the latest crash, in the per-user folder. */
inline constexpr const char* crashLogFileName = "crashLog";

/** The user-data file, in the settings folder. */
inline constexpr const char* userDataFileName = "user";

/** The extension of a product's settings file, in the settings folder. */
inline constexpr const char* settingsFileExtension = ".settings";

/** The maker's products page, opened by the "Download Plugins" command. */
inline const juce::String productsPageUrl{"https://haldenmoor.software/products"};

//==============================================================================
// File types.

/** Extensions that count as audio, lower case with the dot. */
inline const juce::StringArray audio_exts{".wav", ".aif", ".aiff", ".flac", ".mp3"};

/** Extensions that count as images, lower case with the dot. */
inline const juce::StringArray image_exts{".jpg", ".jpeg", ".png"};

//==============================================================================
// Mel scale: mel(f) = 2595 log10(1 + f / 700).

/** mel(20 Hz). */
inline constexpr double minMel = 31.748414402145066;

/** mel(20000 Hz). */
inline constexpr double maxMel = 3816.913632623705;

/** The exponent that puts 800 Hz at the middle of the normalised axis:
    ln(0.5) / ln((mel(800 Hz) - minMel) / (maxMel - minMel)). */
inline constexpr float melSkew = 0.45577088f;

/** Normalised 0..1 to Hz on the skewed mel axis. The range ends are ignored: the axis is always 20 Hz to 20 kHz. */
float convertSpectrumFullRange_Mel (float rangeStart, float rangeEnd, float normalised);

/** Hz to normalised 0..1 on the skewed mel axis; below 20 Hz gives 0, above 20 kHz gives 1. */
float convertSpectrumNormalized_Mel (float rangeStart, float rangeEnd, float hz);

/** 20 Hz to 20 kHz on the skewed mel axis, interval 0.1 Hz: the frequency axis of graphs, filters and equalisers. */
juce::NormalisableRange<float> makeAudioSpectrumMel();

inline const juce::NormalisableRange<float> AudioSpectrumMel = makeAudioSpectrumMel();
