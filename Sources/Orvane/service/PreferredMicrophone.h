#pragma once

#include "UserDefaults.h"

#include <optional>
#include <string>
#include <vector>

namespace ov {

// One entry of the saved microphone order: a device uid (its identity) and
// the last display name it was seen with.
struct PreferredMicrophone {
    std::string uid;
    std::string name;

    bool operator==(const PreferredMicrophone&) const = default;

    // The stored order: a UTF-8 JSON array of objects with the string members
    // "uid" and "name", highest priority first.
    static Data encodeList(const std::vector<PreferredMicrophone>& entries);
    // Other members are ignored. Bytes that are not such an array, or any
    // entry that lacks a member or holds one that is not a string, make the
    // whole list unreadable.
    static std::optional<std::vector<PreferredMicrophone>> decodeList(const Data& bytes);
};

} // namespace ov
