/*
 * Checks that the files embedded in the program as byte arrays equal their sources on disk, can be
 * looked up by name and can be decoded. A table pairs each lookup name with its file name; one
 * test walks it to compare bytes, and another requires the embedded list to have the same count,
 * so a newly embedded file needs a row here as well. The last test feeds some of the bytes to
 * JUCE's image and font loaders.
 */
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct Resource
{
    const char* name;
    const char* fileName;
};

const Resource resources[] = {{"gmail_logo_jpg", "gmail_logo.jpg"},
                              {"Haldenmoor_Logo_png", "Haldenmoor_Logo.png"},
                              {"knob_track_svg", "knob_track.svg"},
                              {"knob_svg", "knob.svg"},
                              {"knob_highlights_svg", "knob_highlights.svg"},
                              {"knob_highlights_rot_svg", "knob_highlights_rot.svg"},
                              {"PoppinsSemiBold_ttf", "Poppins-SemiBold.ttf"},
                              {"PoppinsSemiBoldItalic_ttf", "Poppins-SemiBoldItalic.ttf"}};

juce::File sourceFolder() { return juce::File (CANTREL_RESOURCES_DIR); }
} // namespace

TEST (Resources, EveryNameYieldsTheBytesOfItsFile)
{
    for (const auto& resource : resources)
    {
        // Starts at a value no file can match, since -1 cast to size_t is the largest size, so a
        // lookup that never writes the size fails below.
        int size = -1;
        const auto* data = CommonBinaryData::getNamedResource (resource.name, size);
        ASSERT_NE (data, nullptr) << resource.name;

        juce::MemoryBlock expected;
        ASSERT_TRUE (sourceFolder().getChildFile (resource.fileName).loadFileAsData (expected)) << resource.fileName;
        EXPECT_EQ ((size_t) size, expected.getSize()) << resource.name;
        EXPECT_EQ (std::memcmp (data, expected.getData(), expected.getSize()), 0) << resource.name;

        EXPECT_STREQ (CommonBinaryData::getNamedResourceOriginalFilename (resource.name), resource.fileName);
    }
}

TEST (Resources, TheTableListsNamesAndFileNamesInOneOrder)
{
    ASSERT_EQ (CommonBinaryData::namedResourceListSize, (int) std::size (resources));

    for (int i = 0; i < CommonBinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (CommonBinaryData::namedResourceList[i]);
        const auto* fileName = CommonBinaryData::getNamedResourceOriginalFilename (name.toRawUTF8());
        EXPECT_STREQ (CommonBinaryData::originalFilenames[i], fileName);

        // The name is the file name with spaces and dots as "_" and other characters dropped.
        juce::String derived;
        // For example, "Poppins-SemiBold.ttf" loses its hyphen and turns its dot into an
        // underscore, giving "PoppinsSemiBold_ttf".
        for (auto c : juce::String (fileName))
            if (c == ' ' || c == '.')
                derived << '_';
            else if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_')
                derived << juce::String::charToString (c);

        EXPECT_EQ (derived, name);
    }
}

TEST (Resources, UnlistedNamesYieldNothing)
{
    // Reset to 99 before each failing lookup, so the zero seen afterwards must have been written
    // by that lookup and is not left from the one before.
    int size = 99;
    // A file name is not a key; only the derived form "knob_svg" is.
    EXPECT_EQ (CommonBinaryData::getNamedResource ("knob.svg", size), nullptr);
    EXPECT_EQ (size, 0);

    size = 99;
    EXPECT_EQ (CommonBinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);

    size = 99;
    EXPECT_EQ (CommonBinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    // The whole name has to match: "knob" merely begins several listed names.
    EXPECT_EQ (CommonBinaryData::getNamedResourceOriginalFilename ("knob"), nullptr);
}

TEST (Resources, TheArtworkDecodes)
{
    int size = 0;
    const auto* svg = CommonBinaryData::getNamedResource ("knob_svg", size);
    ASSERT_NE (svg, nullptr);
    // The length is passed along so that reading stops at the end of the data instead of relying
    // on a terminator.
    EXPECT_TRUE (juce::String::fromUTF8 (svg, size).trimStart().startsWith ("<svg"));

    const auto logo = juce::ImageFileFormat::loadFrom (CommonBinaryData::Haldenmoor_Logo_png,
                                                       (size_t) CommonBinaryData::Haldenmoor_Logo_pngSize);
    // A failed decode gives a null image of width 0, so the size check covers that case too.
    EXPECT_EQ (logo.getWidth(), 430);
    EXPECT_EQ (logo.getHeight(), 430);

    const auto signIn = juce::ImageFileFormat::loadFrom (CommonBinaryData::gmail_logo_jpg,
                                                         (size_t) CommonBinaryData::gmail_logo_jpgSize);
    // Needed beside the comparison below, because a null image is 0 by 0 and would pass as square.
    EXPECT_TRUE (signIn.isValid());
    EXPECT_EQ (signIn.getWidth(), signIn.getHeight());

    for (const auto* name : {"PoppinsSemiBold_ttf", "PoppinsSemiBoldItalic_ttf"})
    {
        const auto* font = CommonBinaryData::getNamedResource (name, size);
        ASSERT_NE (font, nullptr);
        // The typeface is built from memory, so the test does not depend on the font being
        // installed.
        EXPECT_NE (juce::Typeface::createSystemTypefaceFor (font, (size_t) size), nullptr) << name;
    }
}
