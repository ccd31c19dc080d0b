/*
 * Checks the UTC date text against fixed times and the running clocks against each other, since
 * their actual readings cannot be known beforehand.
 */
#include "Clocks.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(ClocksTest, IsoDateIsUtcToTheSecond)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // The fraction is cut off, not rounded: .999 stays in second 29. Negative times count back
    // from 1970, so -1 is the last second of 1969.
    const Case cases[] = {{0.0, "1970-01-01T00:00:00Z"},
                          {1797651809.0, "2026-12-19T03:43:29Z"},
                          {1797651809.999, "2026-12-19T03:43:29Z"},
                          {951782400.0, "2000-02-29T00:00:00Z"},
                          {-1.0, "1969-12-31T23:59:59Z"}};
    for (const auto& c : cases) EXPECT_EQ(isoDate(c.seconds), c.text) << c.seconds;
}

TEST(ClocksTest, ClocksAdvanceAndBootTimeIncludesUptime)
{
    const double uptime = uptimeSeconds();
    const double continuous = continuousSeconds();
    EXPECT_GT(uptime, 0.0);
    // CLOCK_BOOTTIME also counts suspended time, so it is never behind.
    EXPECT_GE(continuous + 1e-3, uptime);
    EXPECT_GE(uptimeSeconds(), uptime);
    EXPECT_GT(wallSeconds(), 1.6e9); // after 2020
}

} // namespace
} // namespace ov
