/*
 * Compares each block's start with the end computed from the block before it and counts the
 * differences.
 */
#include "CaptureContinuity.h"

#include <algorithm>
#include <cmath>

namespace ov {

void CaptureContinuity::observe(double first, long frames, double rate)
{
    if (!std::isfinite(first) || first <= 0 || frames < 1 || !std::isfinite(rate) || rate <= 0) {
        ++invalidTimestamps;
        expected_.reset();
        return;
    }
    if (expected_) {
        const double difference = first - *expected_;
        const double tolerance = 2 / rate;
        if (difference > tolerance) {
            ++gaps;
            largestGapMS = std::max(largestGapMS, difference * 1000);
        } else if (difference < -tolerance) {
            ++overlaps;
        }
    }
    // Starts from this block's own time, so a single late block counts once.
    expected_ = first + double(frames) / rate;
}

} // namespace ov
