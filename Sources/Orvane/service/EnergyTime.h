#pragma once
// Comparisons of energy-clock durations and deadlines.
//
// Times arrive as sums of report and tick intervals: fifteen 0.2 s steps add
// up to 3.0000000000000004 s and a hundred to 19.99999999999996 s, so a strict
// `>=` would miss a 20 s threshold by 4e-14 s and pause a whole 1 s refresh
// later. Every threshold is therefore met within 1 µs, far below the 0.2 s
// report rhythm and far above the rounding of sums over days of seconds.

#include <climits>
#include <cmath>

namespace ov {

struct EnergyTime {
    static constexpr double tolerance = 1e-6; // seconds

    // `value` has reached `threshold` (a duration, or a time and its deadline).
    static bool atLeast(double value, double threshold) { return value >= threshold - tolerance; }
    // `value` has not gone beyond `limit`.
    static bool atMost(double value, double limit) { return value <= limit + tolerance; }

    // Whole seconds shown for a countdown: rounded up, never negative, 0 for
    // a value that is not a number and INT_MAX at most.
    static int wholeSecondsLeft(double seconds)
    {
        const double rounded = std::ceil(seconds - tolerance);
        if (!(rounded > 0)) {
            return 0;
        }
        return rounded >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(rounded);
    }
};

} // namespace ov
