/*
 * Pins the shared constants to values worked out separately: the mel limits and skew from the
 * formula, the folders from expected paths below a base folder. The frequency range is checked
 * against tabulated pairs in both directions, so an error shared by the two conversions can't
 * cancel out as it could in the round trip. The extension lists have to match in order as well as
 * in content.
 */
#include "core/SharedConstants.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
double mel (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }
} // namespace

TEST (SharedConstants, MelConstantsFollowFromTheMelFormula)
{
    // The tolerance demands double precision: near the upper limit of about 3816.9 mel,
    // neighbouring floats lie about 0.00024 apart.
    EXPECT_NEAR (minMel, mel (20.0), 1e-9);
    EXPECT_NEAR (maxMel, mel (20000.0), 1e-9);

    // The skew puts 800 Hz at the middle of the range. Its mel value of about 858.9 lies 0.2185 of
    // the way from 31.7 to 3816.9, and log (0.5) / log (0.2185) = 0.456 is the exponent that turns
    // 0.2185 into 0.5.
    const auto skew = std::log (0.5) / std::log ((mel (800.0) - minMel) / (maxMel - minMel));
    EXPECT_NEAR (melSkew, skew, 1e-7);
}

TEST (SharedConstants, MelRangeMapsNormalisedValuesToHertz)
{
    struct Case
    {
        float normalised, hz, tolerance;
    };

    // 0.25 and 0.75 worked by hand: mel = minMel + (maxMel - minMel) * x^(1 / melSkew), hz = 700 (10^(mel / 2595) - 1).
    const Case cases[] = {
        {0.0f, 20.0f, 0.01f},   {0.25f, 145.26f, 0.02f}, {0.5f, 800.0f, 0.05f},  {0.75f, 3597.94f, 0.2f},
        {1.0f, 20000.0f, 0.5f}, {-0.5f, 20.0f, 0.01f},   {1.5f, 20000.0f, 0.5f},
    };

    for (const auto& c : cases)
        EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (c.normalised), c.hz, c.tolerance) << c.normalised;
}

TEST (SharedConstants, MelRangeMapsHertzToNormalisedValues)
{
    struct Case
    {
        float hz, normalised;
    };

    // Input outside 20 to 20000 Hz has to land on the nearer end. For -2000 Hz the bare formula
    // would take the logarithm of 1 - 2000 / 700, a negative number, and yield NaN.
    const Case cases[] = {
        {20.0f, 0.0f},    {800.0f, 0.5f}, {1000.0f, 0.5372f}, {5000.0f, 0.8019f},
        {20000.0f, 1.0f}, {5.0f, 0.0f},   {40000.0f, 1.0f},   {-2000.0f, 0.0f},
    };

    for (const auto& c : cases)
        EXPECT_NEAR (AudioSpectrumMel.convertTo0to1 (c.hz), c.normalised, 1e-4f) << c.hz;
}

TEST (SharedConstants, MelRangeRoundTripsAndSnapsToATenthOfAHertz)
{
    for (auto hz : {20.0f, 100.0f, 440.0f, 1234.5f, 9000.0f, 19999.0f})
        EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (AudioSpectrumMel.convertTo0to1 (hz)), hz, hz * 1e-4f);

    EXPECT_FLOAT_EQ (AudioSpectrumMel.start, 20.0f);
    EXPECT_FLOAT_EQ (AudioSpectrumMel.end, 20000.0f);
    // The tolerance is far below the 0.04 Hz offset, so an unsnapped value fails.
    EXPECT_NEAR (AudioSpectrumMel.snapToLegalValue (440.04f), 440.0f, 1e-3f);
}

TEST (SharedConstants, PerUserFoldersLieBelowTheUsersApplicationDataFolder)
{
    const auto home = cantrel::test::testHome();
    const auto perUser = home.getChildFile (".config").getChildFile ("Haldenmoor Software");

    EXPECT_EQ (appDir(), perUser);
    EXPECT_EQ (downloadDirectory(), perUser.getChildFile ("Downloads"));
    EXPECT_EQ (mediaDirectory(), perUser.getChildFile ("Downloads/API/Media"));
    EXPECT_EQ (settingsDir(), perUser.getChildFile ("Settings"));
    EXPECT_EQ (updateDir(), perUser.getChildFile ("Updates"));
    EXPECT_EQ (libraryDir(), perUser.getChildFile ("Library"));
    EXPECT_EQ (presetDir(), perUser.getChildFile ("Presets"));
}

TEST (SharedConstants, FactoryFoldersLieBelowTheMachineWideFolder)
{
    // JUCE is asked for this root, whereas the per-user one is spelled out below the test home.
    const auto shared = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                            .getChildFile ("Haldenmoor Software");

    EXPECT_EQ (sysAppDir(), shared);
    EXPECT_EQ (factoryPresetDir(), shared.getChildFile ("Presets"));
    EXPECT_EQ (factoryDownloadsDir(), shared.getChildFile ("Downloads"));
}

TEST (SharedConstants, FileTypeListsInTheirOrder)
{
    EXPECT_EQ (audio_exts, juce::StringArray ({".wav", ".aif", ".aiff", ".flac", ".mp3"}));
    EXPECT_EQ (image_exts, juce::StringArray ({".jpg", ".jpeg", ".png"}));
}
