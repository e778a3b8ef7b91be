#include "processor/TransportFeed.h"
#include "shared/MySharedData.h"

#include <gtest/gtest.h>

TEST (TransportFeed, FeedsTheSharedTransportAndMakesTheRenderRateTheInternalRate)
{
    juce::SharedResourcePointer<MySharedData> shared;
    TransportFeed transport ({120.0, 4, 4, true, 0.0}, 48000.0);
    transport.takeOverSharedTransport();

    EXPECT_EQ (shared->getInternalSampleRate(), 48000.0f);
    EXPECT_EQ (shared->getMeasureLengthSamples(), 96000);

    for (int block = 0; block < 10; ++block)
    {
        transport.beforeBlock();
        transport.afterBlock (4800);
    }
    transport.beforeBlock();

    const auto position = shared->playHead.getPosition();
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 2.0);
    EXPECT_EQ (*position->getTimeInSamples(), 48000);
    EXPECT_TRUE (position->getIsPlaying());

    transport.setTempo (60.0);
    transport.beforeBlock();
    EXPECT_EQ (shared->getMeasureLengthSamples(), 192000);
}

TEST (TransportFeed, AStoppedTransportStaysWhereItStartedAndAStartInTheBarKeepsItsBarLine)
{
    juce::SharedResourcePointer<MySharedData> shared;
    TransportFeed transport ({90.0, 3, 4, false, 4.5}, 44100.0);
    transport.takeOverSharedTransport();
    transport.afterBlock (44100);
    transport.beforeBlock();

    const auto position = shared->playHead.getPosition();
    EXPECT_FALSE (position->getIsPlaying());
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 4.5);
    EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), 3.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 3);
    EXPECT_EQ (*position->getTimeInSamples(), 132300) << "4.5 quarter notes at 90 bpm are 3 s";
}
