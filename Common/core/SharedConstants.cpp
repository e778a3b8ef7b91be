/*
 * Works out each folder path once, and converts between hertz and a 0 to 1 position on a skewed
 * mel axis. Folder functions build on their parents' functions, so that chain must stay free of
 * cycles: a local static may not be re-entered during its own initialisation. The two conversions
 * are inverses within the axis, so a change to one needs its match in the other.
 */
#include "core/SharedConstants.h"

#include <cmath>

namespace
{
juce::File companyFolderIn (juce::File::SpecialLocationType location)
{
    // JUCE's Linux application-data folders (/opt and ~/.config) already are the platform's places for
    // this; the macOS "Application Support" level has no Linux counterpart.
    return juce::File::getSpecialLocation (location).getChildFile (companyFolderName);
}
} // namespace

const juce::File& sysAppDir()
{
    // Initialising a local static is thread-safe, so simultaneous first calls still build one
    // path.
    static const juce::File folder = companyFolderIn (juce::File::commonApplicationDataDirectory);
    return folder;
}

const juce::File& factoryPresetDir()
{
    static const juce::File folder = sysAppDir().getChildFile ("Presets");
    return folder;
}

const juce::File& factoryDownloadsDir()
{
    static const juce::File folder = sysAppDir().getChildFile ("Downloads");
    return folder;
}

const juce::File& appDir()
{
    static const juce::File folder = companyFolderIn (juce::File::userApplicationDataDirectory);
    return folder;
}

const juce::File& downloadDirectory()
{
    static const juce::File folder = appDir().getChildFile ("Downloads");
    return folder;
}

const juce::File& mediaDirectory()
{
    static const juce::File folder = downloadDirectory().getChildFile ("API").getChildFile ("Media");
    return folder;
}

const juce::File& settingsDir()
{
    static const juce::File folder = appDir().getChildFile ("Settings");
    return folder;
}

const juce::File& updateDir()
{
    static const juce::File folder = appDir().getChildFile ("Updates");
    return folder;
}

const juce::File& libraryDir()
{
    static const juce::File folder = appDir().getChildFile ("Library");
    return folder;
}

const juce::File& presetDir()
{
    static const juce::File folder = appDir().getChildFile ("Presets");
    return folder;
}

float convertSpectrumFullRange_Mel (float, float, float normalised)
{
    // Clamped first, because a negative base with a fractional exponent gives NaN.
    auto x = juce::jlimit (0.0f, 1.0f, normalised);

    if (melSkew != 1.0f)
        x = std::pow (x, 1.0f / melSkew);

    // For 0.5 the skew gives x of about 0.2185, hence about 858.9 mel, which is 800 Hz.
    const auto mel = minMel + (maxMel - minMel) * (double) x;
    return (float) ((std::pow (10.0, mel / 2595.0) - 1.0) * 700.0);
}

float convertSpectrumNormalized_Mel (float, float, float hz)
{
    const auto mel = 2595.0 * std::log10 ((double) hz / 700.0 + 1.0);
    // At exactly -700 Hz this is minus infinity, which the clamp turns into 0; NaN would pass
    // through the clamp.
    const auto unclamped = (float) ((mel - minMel) / (maxMel - minMel));

    // Below -700 Hz the logarithm has no value; such input still lands on the bottom of the axis.
    const auto n = std::isnan (unclamped) ? 0.0f : juce::jlimit (0.0f, 1.0f, unclamped);

    if (melSkew != 1.0f)
        return std::pow (n, melSkew);

    return n;
}

// Runs during static initialisation for AudioSpectrumMel, so it should depend only on compile-time
// constants.
juce::NormalisableRange<float> makeAudioSpectrumMel()
{
    juce::NormalisableRange<float> range (20.0f, 20000.0f, convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel);
    // Set separately because the constructor taking conversion functions has no interval argument.
    range.interval = 0.1f;
    return range;
}
