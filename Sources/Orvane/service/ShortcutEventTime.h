#pragma once
// Whether a keyboard event's own timestamp can be trusted for onset timing.

#include <cstdint>
#include <optional>

namespace ov {

class ShortcutEventTime {
public:
    // The event's time in uptime seconds, or nothing. The raw stamp is read
    // as nanoseconds and as machine ticks of `machScaleNS` nanoseconds; a
    // reading is plausible when it lies between 2 ms after and 2 s before
    // `receivedAt`. The plausible reading closest to `receivedAt` wins (the
    // nanosecond one on a tie). Nothing for a raw stamp of 0 or a
    // `receivedAt` that is not finite.
    static std::optional<double> normalized(std::uint64_t raw, double receivedAt, double machScaleNS);
};

} // namespace ov
