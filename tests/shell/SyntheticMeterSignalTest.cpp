// The meter test's synthetic producer, tick by tick: when packets start,
// what the meters read at the steady stretches and the full-scale peak, and
// the output's ceiling whatever the input does.

#include "MeterPacket.h"
#include "SyntheticMeterSignal.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ov {
namespace {

// Runs ticks 0 ... count - 1, each made at uptime 100 + n; every result.
std::vector<std::optional<MeterPacket>> run(std::uint64_t count)
{
    SyntheticMeterState state;
    std::vector<std::optional<MeterPacket>> packets;
    for (std::uint64_t n = 0; n < count; ++n)
        packets.push_back(SyntheticMeterSignal::step(state, 100.0 + double(n)));
    return packets;
}

TEST(SyntheticMeterSignalTest, PacketsStartAtTheThirdTickNumberedByFrame)
{
    const auto packets = run(4);
    EXPECT_FALSE(packets[0]);
    EXPECT_FALSE(packets[1]);
    ASSERT_TRUE(packets[2]);
    EXPECT_EQ(packets[2]->session, 1);
    EXPECT_EQ(packets[2]->sequence, 3u);
    EXPECT_DOUBLE_EQ(packets[2]->time, 102.0);
    ASSERT_TRUE(packets[3]);
    EXPECT_EQ(packets[3]->sequence, 4u);
}

TEST(SyntheticMeterSignalTest, SteadyStretchesAndTheFullScalePeakRead)
{
    struct Case {
        std::uint64_t n;
        double input, output, inputPeak, outputPeak;
    };
    // -40 dBFS: the output 1.5 times louder, the peak 1.7 times. -20 dBFS:
    // the output held to 0.12, the one full-scale input peak of the cycle,
    // its output peak held to 0.8; the same in the second cycle.
    const std::vector<Case> cases{
        {100, -40.0, -36.478, -35.391, -35.391},
        {200, -20.0, -18.416, 0.0, -1.938},
        {1000, -20.0, -18.416, 0.0, -1.938},
    };
    const auto packets = run(1001);
    for (const Case& c : cases) {
        const auto& packet = packets[c.n];
        ASSERT_TRUE(packet) << c.n;
        EXPECT_NEAR(packet->inputDB, c.input, 0.001) << c.n;
        EXPECT_NEAR(packet->outputDB, c.output, 0.001) << c.n;
        EXPECT_NEAR(packet->inputPeakDB, c.inputPeak, 0.001) << c.n;
        EXPECT_NEAR(packet->outputPeakDB, c.outputPeak, 0.001) << c.n;
    }
}

TEST(SyntheticMeterSignalTest, TheOutputNeverRisesAboveItsCeiling)
{
    const auto packets = run(1600);
    double loudest = -60;
    double loudestPeak = -60;
    for (const auto& packet : packets) {
        if (!packet)
            continue;
        loudest = std::max({loudest, packet->outputDB, packet->legacyOutputDB});
        loudestPeak = std::max(loudestPeak, packet->outputPeakDB);
    }
    // 20 log10(0.12) and 20 log10(0.8).
    EXPECT_NEAR(loudest, -18.416, 0.001);
    EXPECT_NEAR(loudestPeak, -1.938, 0.001);
}

TEST(SyntheticMeterSignalTest, TheSwingFollowsTheRunningTick)
{
    // The same place of two cycles differs: the sine runs on n, not n mod 800.
    EXPECT_NEAR(SyntheticMeterSignal::levelDB(500), 9.0 * std::sin(60.0) - 28.0, 1e-9);
    EXPECT_NEAR(SyntheticMeterSignal::levelDB(1300), 9.0 * std::sin(156.0) - 28.0, 1e-9);
    EXPECT_EQ(SyntheticMeterSignal::levelDB(419), -60.0);
}

} // namespace
} // namespace ov
