#pragma once
// The modifier state of all real keyboards together, built from their key
// changes the way the Mac's HID system keeps one set of flags for every
// keyboard: Control is down while either Control key of any keyboard is.

#include "KeyboardEvent.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ov {

// The value field of an evdev key record.
enum class KeyAction : std::uint8_t {
    release = 0,
    press = 1,
    repeat = 2,
};

class KeyboardModifierState {
public:
    // Applies one change of a real keyboard's key (evdev code) and returns
    // the event to report: a flags change for the modifier keys, a key down
    // or up for the others. Nothing for keys without a macOS code and for
    // autorepeats of modifier keys (modifiers do not repeat).
    std::optional<KeyboardEvent> apply(unsigned evdevCode, KeyAction action, std::uint64_t timestampNs);

    // The modifiers held now, as event-flag masks.
    std::uint64_t flags() const;

private:
    // Keys down per modifier key code 54...63, over every keyboard.
    std::array<std::uint16_t, 10> held_ {};
    std::uint16_t& heldCount(std::uint16_t keyCode) { return held_[keyCode - kKeyCodeRightCommand]; }
    bool isHeld(std::uint16_t keyCode) const { return held_[keyCode - kKeyCodeRightCommand] > 0; }
};

} // namespace ov
