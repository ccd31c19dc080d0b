/*
 * Follows a level through the stages of the meter. Frames enter a window that averages power and
 * holds peaks, and it yields packets from the third frame on. The ballistics turn packets into
 * moving levels, with separate time constants for rising, falling and stale readings, and the
 * trail draws the distance a moving edge has just covered. These stages keep state between calls,
 * so the order and the times of the calls determine the expected numbers.
 */
#include "MeterBallistics.h"
#include "MeterPacket.h"
#include "MeterPeakHold.h"
#include "MeterTrail.h"
#include "MeterWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov {
namespace {

TEST(MeterModelTest, MeterDecibelsClampAndRejectNonsense)
{
    struct Case {
        double value;
        double db;
    };
    // The scale is 20 times log10, held within -60 to 0: 0.1 gives -20, and 1e-5 would give -100
    // but stops at -60. Infinity goes to the floor, not to the top as 2.0 does.
    const Case cases[] = {{1.0, 0.0},
                          {2.0, 0.0},
                          {0.1, -20.0},
                          {0.001, -60.0},
                          {1e-5, -60.0},
                          {0.0, -60.0},
                          {-0.5, -60.0},
                          {std::numeric_limits<double>::infinity(), -60.0},
                          {std::numeric_limits<double>::quiet_NaN(), -60.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(meterDB(c.value), c.db, 1e-9) << c.value;
}

TEST(MeterModelTest, WindowYieldsPacketsFromTheThirdFrame)
{
    MeterWindow window;
    EXPECT_FALSE(window.record(0.1f, 0.2f, 0.1f, 0.2f, 5, 1.00));
    EXPECT_FALSE(window.record(0.2f, 0.2f, 0.2f, 0.2f, 5, 1.01));
    const std::optional<MeterPacket> third = window.record(0.3f, 0.2f, 0.3f, 0.2f, 5, 1.02);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->sequence, 3u);
    EXPECT_EQ(third->session, 5);
    EXPECT_EQ(third->time, 1.02);
    // Power is averaged, not decibels: 0.14 / 3 is about 0.0467, or -13.3 dB. The peak is taken
    // from the largest frame, 0.3.
    const double mean = (0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3) / 3.0;
    EXPECT_NEAR(third->inputDB, 10.0 * std::log10(mean), 1e-5);
    EXPECT_NEAR(third->outputDB, 20.0 * std::log10(0.2), 1e-5);
    EXPECT_NEAR(third->inputPeakDB, 20.0 * std::log10(0.3), 1e-5);
    EXPECT_EQ(third->legacySequence, 0u);

    // Every later frame yields one; every fifth updates the legacy figures.
    window.record(0.0f, 0.0f, 0.0f, 0.0f, 5, 1.03);
    const std::optional<MeterPacket> fifth = window.record(0.0f, 0.0f, 0.0f, 0.0f, 5, 1.04);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->sequence, 5u);
    EXPECT_EQ(fifth->legacySequence, 5u);
    EXPECT_EQ(fifth->legacyTime, 1.04);
    // The legacy figure spans five frames, so the two silent ones count too: 0.14 / 5 is 0.028, or
    // about -15.5 dB.
    EXPECT_NEAR(fifth->legacyInputDB, 10.0 * std::log10((0.01 + 0.04 + 0.09) / 5.0), 1e-5);
    const std::optional<MeterPacket> sixth = window.record(0.0f, 0.0f, 0.0f, 0.0f, 5, 1.05);
    ASSERT_TRUE(sixth);
    EXPECT_EQ(sixth->legacySequence, 5u) << "legacy figures persist between updates";
}

// A full-scale peak is held for 0.25 s of frame time (25 frames), then
// falls 0.2 dB per 10 ms frame.
TEST(MeterModelTest, PeakHoldHoldsThenFallsTwentyDecibelsPerSecond)
{
    MeterWindow window;
    std::vector<double> peaks;
    // Time 0.0 is passed for all frames, so the hold can only be running on the number of frames.
    window.record(0.0f, 0.0f, 1.0f, 0.0f, 1, 0.0);
    for (int i = 0; i < 60; ++i) {
        const auto p = window.record(0.0f, 0.0f, 0.0f, 0.0f, 1, 0.0);
        if (p)
            peaks.push_back(p->inputPeakDB);
    }
    // Frame k (from 1) runs at frame time k/100; the peak at 0.01 holds
    // until 0.26.
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // The first two frames yield no packet, so index 0 belongs to frame 3.
        const int frameNumber = static_cast<int>(i) + 3;
        // Frame 26 is the last one held at 0 dB; frame 61, the last of the run, has fallen 35
        // steps to -7 dB.
        const double expected = frameNumber <= 26 ? 0.0 : -0.2 * (frameNumber - 26);
        EXPECT_NEAR(peaks[i], expected, 1e-9) << frameNumber;
    }

    MeterPeakHold hold;
    hold.add(0.5f, 1.0);
    hold.add(0.1f, 2.0);
    // The hold ran out at 1.25, yet this call at 2.0 lowers the peak by a single 0.2 dB step and
    // not by the 15 dB that 0.75 s would give.
    EXPECT_NEAR(hold.db(), 20.0 * std::log10(0.5) - 0.2, 1e-9);
    hold.add(0.49f, 2.01);
    EXPECT_NEAR(hold.db(), 20.0 * std::log10(0.49), 1e-6) << "never below the current value";
}

// Input and output get the same figures, so a test may check whichever side it likes.
MeterPresentation presentation(bool armed, int session, std::uint64_t sequence, double time, double db, double peakDB)
{
    MeterPresentation p;
    p.armed = armed;
    p.packet.session = session;
    p.packet.sequence = sequence;
    p.packet.time = time;
    p.packet.inputDB = db;
    p.packet.outputDB = db;
    p.packet.inputPeakDB = peakDB;
    p.packet.outputPeakDB = peakDB;
    return p;
}

TEST(MeterModelTest, BallisticsRiseFastFallSlowAndDropStaleReadings)
{
    MeterBallistics meter;
    // The first call just sets the starting time. Levels need elapsed time to move, while peaks
    // jump at once.
    meter.advance(presentation(true, 1, 3, 10.0, -20.0, -6.0), 10.0, false);
    EXPECT_TRUE(meter.fresh());
    EXPECT_EQ(meter.input(), -60.0) << "no time has passed yet";
    EXPECT_EQ(meter.inputPeak(), -6.0) << "peaks rise at once";

    meter.advance(presentation(true, 1, 4, 10.01, -20.0, -6.0), 10.01, false);
    // Rising uses a time constant of 24 ms, so 10 ms lifts the level from -60 to about -46.4.
    EXPECT_NEAR(meter.input(), -20.0 - 40.0 * std::exp(-0.01 / 0.024), 1e-9);

    for (int i = 2; i < 100; ++i)
        meter.advance(presentation(true, 1, 3 + static_cast<std::uint64_t>(i), 10.0 + i * 0.01, -20.0, -6.0),
                      10.0 + i * 0.01, false);
    EXPECT_EQ(meter.input(), -20.0);

    // Fresh fall: 140 ms constant; peaks decay with 50 ms.
    meter.advance(presentation(true, 1, 200, 11.0, -40.0, -30.0), 11.0, false);
    // The last call of the loop was at 10.99, so 10 ms have passed. The level falls from -20 to
    // about -21.4 and the peak from -6 to about -10.3.
    const double at = 11.0;
    EXPECT_NEAR(meter.input(), -40.0 + 20.0 * std::exp(-(at - 10.99) / 0.14), 1e-9);
    EXPECT_NEAR(meter.inputPeak(), -30.0 + std::exp(-0.01 / 0.05) * 24.0, 1e-9);

    // A packet 0.31 s old is stale: the level falls with 45 ms toward -60
    // and the peaks drop at once.
    const double before = meter.output();
    // The sequence is new, but the packet's time is still 11.0, so its age decides and not the
    // arrival of a new number.
    meter.advance(presentation(true, 1, 201, 11.0, -40.0, -30.0), 11.31, false);
    EXPECT_FALSE(meter.fresh());
    EXPECT_NEAR(meter.output(), -60.0 + (before + 60.0) * std::exp(-0.31 / 0.045), 1e-9);
    EXPECT_EQ(meter.outputPeak(), -60.0);
}

TEST(MeterModelTest, BallisticsRestartOnANewSessionOrWhenDisarmed)
{
    MeterBallistics meter;
    for (int i = 0; i < 50; ++i)
        meter.advance(presentation(true, 1, 3 + static_cast<std::uint64_t>(i), i * 0.01, -10.0, -5.0), i * 0.01, false);
    // The curve alone would still be about 7e-8 dB short after 0.49 s. The exact comparison
    // therefore requires the level to settle on its target.
    ASSERT_EQ(meter.input(), -10.0);

    // The new session reports the same -10 dB, so the drop to the floor comes from the change of
    // session and not from the signal.
    meter.advance(presentation(true, 2, 3, 0.5, -10.0, -5.0), 0.5, false);
    EXPECT_EQ(meter.session(), 2);
    EXPECT_EQ(meter.input(), -60.0) << "a new session starts from the floor, with no elapsed time";

    meter.advance(presentation(false, 2, 4, 0.51, -10.0, -5.0), 0.51, false);
    EXPECT_FALSE(meter.fresh());
    EXPECT_EQ(meter.input(), -60.0);
    EXPECT_EQ(meter.inputPeak(), -60.0);
}

TEST(MeterModelTest, TrailFollowsAJumpThenVanishes)
{
    MeterTrail trail;
    EXPECT_EQ(trail.advance(0.0, 1.0, false), MeterTrailShape{});
    // The first active call only places the anchor at the edge, so there is no trail yet.
    EXPECT_EQ(trail.advance(0.0, 1.0, true), MeterTrailShape{});

    // The edge jumps up by 20 units: the anchor stays behind (below).
    const MeterTrailShape jump = trail.advance(20.0, 1.01, true);
    EXPECT_NEAR(jump.length, 20.0 * std::exp(-0.01 / 0.035), 1e-9);
    EXPECT_NEAR(jump.offset, -jump.length, 1e-12);
    // The length is about 15.0, and 15.0 / 65 is 0.23, so the limit of 0.22 already applies.
    EXPECT_NEAR(jump.opacity, std::min(jump.length / 65.0, 0.22), 1e-12);

    // Resting edge: the trail shrinks with 35 ms and is gone 0.12 s after
    // the last movement of more than 0.15 units.
    double previousLength = jump.length;
    for (int i = 2; i <= 11; ++i) {
        const MeterTrailShape shape = trail.advance(20.0, 1.0 + i * 0.01, true);
        // An empty shape has left the decay curve and cannot be compared with it.
        if (shape.length == 0.0)
            break;
        EXPECT_NEAR(shape.length, previousLength * std::exp(-0.01 / 0.035), 1e-9) << i;
        previousLength = shape.length;
    }
    // The jump was at 1.01, so 0.13 s have passed and the 0.12 s limit is exceeded.
    EXPECT_EQ(trail.advance(20.0, 1.14, true), MeterTrailShape{});

    // A jump down leaves the anchor above: offset 0; never longer than 34.
    trail.advance(20.0, 2.0, true);
    // The time is the same as in the call before, so nothing decays: the jump of 50 units is cut
    // to 34, and the opacity to 0.22.
    const MeterTrailShape down = trail.advance(-30.0, 2.0, true);
    EXPECT_EQ(down.offset, 0.0);
    EXPECT_EQ(down.length, 34.0);
    EXPECT_EQ(down.opacity, 0.22);
}

} // namespace
} // namespace ov
