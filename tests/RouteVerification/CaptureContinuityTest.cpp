/*
 * Feeds short runs of block start times, frame counts and rates to a fresh CaptureContinuity and
 * compares its public tallies with hand-worked ones. Each block sets the time at which the next is
 * due, so the order of the blocks in a case is part of the case.
 */
#include "CaptureContinuity.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace ov {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(CaptureContinuity, CountsGapsOverlapsAndInvalidBlocks)
{
    // A rate left out of a case is 48000, so 480 frames last 10 ms.
    struct Block {
        double first;
        long frames;
        double rate = 48000;
    };
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        int gaps;
        int overlaps;
        int invalid;
        double largestGapMS;
    };
    const double period = 1.0 / 48000;
    // In the first case the third block is due at 1.02 and starts at 1.0301, a 10.1 ms gap. That
    // start moves the due time to 1.0401, so 1.0300 is 10.1 ms early and counts as an overlap.
    const Case cases[] = {
        { "on time, then 10.1 ms late, then 10.1 ms early",
            { { 1.0, 480 }, { 1.01, 480 }, { 1.0301, 480 }, { 1.0300, 480 } }, 1, 1, 0, 10.1 },
        { "within two periods either way is on time",
            { { 1.0, 480 }, { 1.01 + 1.9 * period, 480 }, { 1.02, 480 } }, 0, 0, 0, 0 },
        { "2.1 periods late is a gap", { { 1.0, 480 }, { 1.01 + 2.1 * period, 480 } }, 1, 0, 0, 2.1e3 * period },
        { "the largest gap is the latest start", { { 1.0, 480 }, { 1.02, 480 }, { 1.04, 480 }, { 1.1, 480 } }, 3, 0,
            0, 50 },
        { "no time, NaN, infinity, no frames, no rate: each invalid",
            { { 0, 480 }, { nan, 480 }, { inf, 480 }, { 1.0, 0 }, { 1.0, 480, 0 }, { 1.0, 480, nan } }, 0, 0, 6, 0 },
        { "the block after an invalid one starts afresh", { { 1.0, 480 }, { 0, 480 }, { 5.0, 480 }, { 5.01, 480 } },
            0, 0, 1, 0 },
    };
    for (const Case& c : cases) {
        CaptureContinuity continuity;
        for (const Block& block : c.blocks)
            continuity.observe(block.first, block.frames, block.rate);
        EXPECT_EQ(continuity.gaps, c.gaps) << c.what;
        EXPECT_EQ(continuity.overlaps, c.overlaps) << c.what;
        EXPECT_EQ(continuity.invalidTimestamps, c.invalid) << c.what;
        EXPECT_NEAR(continuity.largestGapMS, c.largestGapMS, 1e-6) << c.what;
    }
}

} // namespace
} // namespace ov
