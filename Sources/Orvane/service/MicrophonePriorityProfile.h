#pragma once
// The user's ordered list of preferred physical microphones, with the three
// role slots of the older fixed order (RØDE, then EarPods, then built-in)
// that predate it. A plain value; the service owns the live one.

#include "AudioDevice.h"
#include "PreferredMicrophone.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ov {

struct MicrophonePriorityProfile {
    // The longest order kept.
    static constexpr std::size_t maximumEntries = 32;
    // Where the service stores the order and the role slots.
    static constexpr const char* orderKey = "preferredMicrophoneOrder";
    static constexpr const char* rodeKey = "priorityRodeUID";
    static constexpr const char* earPodsKey = "priorityEarPodsUID";
    static constexpr const char* builtInKey = "priorityBuiltInUID";

    std::string rodeUID; // "" = empty slot
    std::string earPodsUID;
    std::string builtInUID;
    // The saved order, highest first. Absent until an order exists; present
    // and empty means the user removed every entry. Once present it alone
    // decides, and the slots are only carried along.
    std::optional<std::vector<PreferredMicrophone>> entries;

    bool operator==(const MicrophonePriorityProfile&) const = default;

    // Without empty uids and repeats (the first occurrence wins, with its
    // name), at most `maximumEntries`.
    static std::vector<PreferredMicrophone> unique(const std::vector<PreferredMicrophone>& list);

    // The uids in priority order: the cleaned entries, or without entries
    // the filled role slots.
    std::vector<std::string> orderedUIDs() const;

    // Refreshes entry names from the devices (enumeration order), or, while
    // no order exists, fills the role slots from them.
    void observe(const std::vector<AudioDevice>& devices);

    // The order as stored: the entries, or an empty array when absent.
    Data encodedOrder() const;
};

} // namespace ov
