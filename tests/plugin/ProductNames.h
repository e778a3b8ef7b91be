#pragma once

#include <juce_core/juce_core.h>

namespace cantrel::test
{
/** The product's host parameters, by host name, in host order. */
inline const juce::StringArray productParameterNames{"intPlugEnabled",
                                                     "Mix",
                                                     "Freq",
                                                     "Warp",
                                                     "Phase",
                                                     "Tone",
                                                     "ToneDepth",
                                                     "Flanger Enable",
                                                     "Flanger Mix",
                                                     "Flanger F",
                                                     "Flanger Feedback",
                                                     "Chorus Enable",
                                                     "Chorus Mix",
                                                     "Chorus F",
                                                     "Chorus Depth",
                                                     "Stereo Enable",
                                                     "Stereo Mix",
                                                     "Stereo Width",
                                                     "Stereo Min",
                                                     "Stereo Max"};
} // namespace cantrel::test
