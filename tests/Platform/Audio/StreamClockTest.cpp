#include "StreamClock.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(StreamClock, AnchorsOnceThenAdvancesByFramesAlone)
{
    StreamClock clock(48000);
    EXPECT_TRUE(clock.needsAnchor());
    const AudioTimeStamp first = clock.next(480, 100.0);
    EXPECT_TRUE(first.hostTimeValid);
    EXPECT_DOUBLE_EQ(first.hostSeconds, 100.0);
    EXPECT_EQ(first.sampleTime, 0.0);
    EXPECT_FALSE(clock.needsAnchor());

    // Later estimates jitter by the server's scheduling; they are ignored.
    EXPECT_DOUBLE_EQ(clock.next(480, 100.013).hostSeconds, 100.01);
    EXPECT_DOUBLE_EQ(clock.next(17, 99.0).hostSeconds, 100.02);
    clock.skip(463); // a hole in the recording
    const AudioTimeStamp afterHole = clock.next(480, 0.0);
    EXPECT_DOUBLE_EQ(afterHole.hostSeconds, 100.03);
    EXPECT_EQ(afterHole.sampleTime, 1440.0);

    // Ten hours of 480-frame callbacks: still exact to well under a sample.
    for (int i = 0; i < 3'600'000; ++i)
        clock.next(480, 0.0);
    const AudioTimeStamp late = clock.next(480, 0.0);
    EXPECT_NEAR(late.hostSeconds, 100.04 + 36000.0, 1e-6);
}

TEST(StreamClock, ReanchorsOnlyOnADiscontinuityAndRestartsSampleTimeOnlyOnStart)
{
    StreamClock clock(44100);
    clock.next(441, 5.0);
    clock.next(441, 5.0);
    clock.markDiscontinuity();
    const AudioTimeStamp resumed = clock.next(441, 9.5);
    EXPECT_DOUBLE_EQ(resumed.hostSeconds, 9.5);
    EXPECT_EQ(resumed.sampleTime, 882.0);
    EXPECT_DOUBLE_EQ(clock.next(441, 1.0).hostSeconds, 9.51);

    clock.restart();
    const AudioTimeStamp started = clock.next(441, 20.0);
    EXPECT_DOUBLE_EQ(started.hostSeconds, 20.0);
    EXPECT_EQ(started.sampleTime, 0.0);
}

} // namespace
} // namespace ov
