#pragma once

#include <optional>

namespace ov {

// One reported change of the hold state.
struct ShortcutHoldEvent {
    bool held = false;
    // The change came from the physical Fn key.
    bool isFn = false;
    // System uptime in seconds when the observer handled the event.
    double observedAt = 0;
    // The event's own timestamp in uptime seconds, when it can be trusted.
    std::optional<double> sourceAt;

    friend bool operator==(const ShortcutHoldEvent&, const ShortcutHoldEvent&) = default;
};

} // namespace ov
