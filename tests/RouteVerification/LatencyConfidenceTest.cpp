/*
 * Checks the rule that decides whether a measured latency may be used, from the match's
 * correlation, its delay in milliseconds and whether the delivery was verified. All three
 * conditions must hold together.
 */
#include "LatencyConfidence.h"

#include <gtest/gtest.h>

#include <limits>

namespace ov {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(LatencyConfidence, AcceptsOnlyAStrongMatchWithAPlausibleDelayOfAVerifiedDelivery)
{
    struct Case {
        double correlation;
        double delayMS;
        bool verified;
        bool accepted;
    };
    // Each refused row spoils one input and keeps the other two acceptable, so a failure points at
    // one condition. The rows place the upper correlation limit between 1.000001 and 1.00001, and
    // the delay range at 0 up to but not including 500 ms.
    const Case cases[] = {
        {0.9, 42.26, true, true},
        {0.9, 42.26, false, false},     // an unverified delivery has no latency
        {0.8, 0, true, true},           // both lower bounds are included
        {0.79999, 10, true, false},
        {1.000001, 10, true, true},     // the matcher's rounding above 1
        {1.00001, 10, true, false},
        {0.9, 499.999, true, true},
        {0.9, 500, true, false},        // the upper delay bound is excluded
        {0.9, -0.001, true, false},
        {nan, 10, true, false},
        {0.9, nan, true, false},
        {inf, 10, true, false},
        {0.9, inf, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LatencyConfidence::accepts(c.correlation, c.delayMS, c.verified), c.accepted)
            << "correlation " << c.correlation << ", delay " << c.delayMS << " ms, verified " << c.verified;
    }
}

} // namespace
} // namespace ov
