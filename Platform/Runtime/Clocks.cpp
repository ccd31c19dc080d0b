/*
 * Reads three system clocks as seconds in a double and formats wall-clock time as UTC text.
 */
#include "Clocks.h"

#include <time.h>

#include <array>
#include <cmath>

namespace ov {

namespace {

double secondsOn(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

double uptimeSeconds() { return secondsOn(CLOCK_MONOTONIC); }

double continuousSeconds() { return secondsOn(CLOCK_BOOTTIME); }

double wallSeconds() { return secondsOn(CLOCK_REALTIME); }

std::string isoDate(double wallSecondsSinceEpoch)
{
    // Whole seconds, rounded down, so a record made at 03:43:29.9 reads 03:43:29.
    const double whole = std::isfinite(wallSecondsSinceEpoch) ? std::floor(wallSecondsSinceEpoch) : 0.0;
    // The floor matters before the epoch, where the cast alone would cut toward zero: -0.5 becomes
    // -1, which reads 1969-12-31T23:59:59Z.
    const time_t seconds = static_cast<time_t>(whole);
    tm utc{};
    // Fails when the year does not fit; the epoch text stands in.
    if (gmtime_r(&seconds, &utc) == nullptr) {
        return "1970-01-01T00:00:00Z";
    }
    std::array<char, 32> text{};
    const std::size_t length = strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text.data(), length);
}

} // namespace ov
