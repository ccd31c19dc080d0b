#pragma once
// The hold-shortcut observer's health flags and counts, published by the
// service and summed up in one line by the settings page.

#include <cstdint>
#include <string>

namespace ov {

struct ShortcutObserverHealth {
    // Input Monitoring granted, as last seen.
    bool permission = false;
    bool tapEnabled = false;
    // A full press and release of a configured shortcut was seen since the
    // last installation or reset.
    bool observationVerified = false;
    // Some trigger includes Fn.
    bool fnRequired = false;
    // A physical Fn press and release was seen.
    bool fnVerified = false;
    // Physical Fn transitions counted.
    std::uint64_t fnDowns = 0;
    std::uint64_t fnUps = 0;
    // Automatic re-installations since start.
    int recoveries = 0;

    std::string summary() const;

    friend bool operator==(const ShortcutObserverHealth&, const ShortcutObserverHealth&) = default;
};

} // namespace ov
