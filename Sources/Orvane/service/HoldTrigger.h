#pragma once
// One hold shortcut: modifiers alone (a modifier-only hold) or modifiers
// with one ordinary key. Key codes are macOS virtual key codes, the stored
// and compared form on every platform; 54...63 are the modifier keys
// themselves and never a trigger's key, and valid keys are below 128.

#include "HoldModifiers.h"
#include "UserDefaults.h"
#include "Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

struct HoldTrigger {
    // Stable identity: shortcuts are edited and replaced by id.
    Uuid id;
    HoldModifiers modifiers;
    // None for a modifier-only hold.
    std::optional<std::uint16_t> keyCode;
    // The user's name for the shortcut.
    std::optional<std::string> label;

    // Modifiers within 1...31 (at least one, nothing beyond the five
    // members) and either no key or a key below 128 that is not 54...63.
    bool isSupported() const;

    // The modifiers' title, then " + " and the key's name when there is a
    // key: "Control + Option", "Command + Shift + F1".
    std::string title() const;

    // The stored form of a list: a compact JSON array with one object per
    // trigger, keys in the order "id" (standard UUID text), "modifiers" (the
    // raw value), "keyCode" and "label" (both left out when absent). Nothing
    // when a label is not valid UTF-8.
    static std::optional<Data> encodeList(const std::vector<HoldTrigger>& triggers);
    // Reads that form: "id" and "modifiers" are required, "keyCode" and
    // "label" may be missing or null, other keys are ignored. Nothing when
    // the data is not such an array or a value has the wrong type or range.
    static std::optional<std::vector<HoldTrigger>> decodeList(const Data& data);

    friend bool operator==(const HoldTrigger&, const HoldTrigger&) = default;
};

} // namespace ov
