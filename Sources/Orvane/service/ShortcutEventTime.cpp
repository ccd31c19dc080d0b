#include "ShortcutEventTime.h"

#include <cmath>

namespace ov {
namespace {

// A stamp may lead receipt by clock skew of up to 2 ms and trail it by up
// to 2 s of main-thread delay; anything else is another clock.
constexpr double kMaxLeadSeconds = 0.002;
constexpr double kMaxLagSeconds = 2.0;

bool plausible(double reading, double receivedAt)
{
    const double lag = receivedAt - reading;
    return std::isfinite(reading) && lag >= -kMaxLeadSeconds && lag <= kMaxLagSeconds;
}

} // namespace

std::optional<double> ShortcutEventTime::normalized(std::uint64_t raw, double receivedAt, double machScaleNS)
{
    if (raw == 0 || !std::isfinite(receivedAt))
        return std::nullopt;
    const double asNanoseconds = static_cast<double>(raw) / 1e9;
    const double asTicks = static_cast<double>(raw) * machScaleNS / 1e9;
    const bool nanosecondsPlausible = plausible(asNanoseconds, receivedAt);
    const bool ticksPlausible = plausible(asTicks, receivedAt);
    if (nanosecondsPlausible && ticksPlausible)
        return std::abs(receivedAt - asTicks) < std::abs(receivedAt - asNanoseconds) ? asTicks : asNanoseconds;
    if (nanosecondsPlausible)
        return asNanoseconds;
    if (ticksPlausible)
        return asTicks;
    return std::nullopt;
}

} // namespace ov
