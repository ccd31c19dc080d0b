#pragma once

#include <string>

namespace ov {

// Smart Switching: a preferred microphone used whenever it is ready and a
// fallback used otherwise, with an optional return to the preferred one.
struct SmartMicSettings {
    bool enabled = false;
    std::string preferredUID;
    std::string fallbackUID;
    bool returnAutomatically = true;

    bool operator==(const SmartMicSettings&) const = default;

    // Two different, non-empty uids; `enabled` does not enter into it.
    bool valid() const { return !preferredUID.empty() && !fallbackUID.empty() && preferredUID != fallbackUID; }
};

} // namespace ov
