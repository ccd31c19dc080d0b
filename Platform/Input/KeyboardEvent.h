#pragma once
// One keyboard change as the hold-shortcut observer reads it. The fields
// keep the form the stored shortcuts were defined in: macOS virtual key
// codes and the modifier masks of macOS event flags, so that saved shortcuts
// and their comparisons are the same on every platform. The Linux layer
// translates evdev codes onto them (MacKeyCodes.h).

#include <cstdint>

namespace ov {

// The values are those of the macOS event types, so logs and tests read the
// same on both platforms.
enum class KeyboardEventType : std::uint8_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
};

// Modifier masks of the event flags.
inline constexpr std::uint64_t kEventFlagShift = 0x20000;
inline constexpr std::uint64_t kEventFlagControl = 0x40000;
inline constexpr std::uint64_t kEventFlagOption = 0x80000;
inline constexpr std::uint64_t kEventFlagCommand = 0x100000;
inline constexpr std::uint64_t kEventFlagSecondaryFn = 0x800000;
// All five together: 0x9e0000.
inline constexpr std::uint64_t kEventFlagHoldModifiers
    = kEventFlagShift | kEventFlagControl | kEventFlagOption | kEventFlagCommand | kEventFlagSecondaryFn;

// Key codes of the modifier keys themselves: 54 right Command, 55 Command,
// 56 Shift, 57 Caps Lock, 58 Option, 59 Control, 60 right Shift, 61 right
// Option, 62 right Control, 63 Fn (Globe).
inline constexpr std::uint16_t kKeyCodeRightCommand = 54;
inline constexpr std::uint16_t kKeyCodeCommand = 55;
inline constexpr std::uint16_t kKeyCodeShift = 56;
inline constexpr std::uint16_t kKeyCodeCapsLock = 57;
inline constexpr std::uint16_t kKeyCodeOption = 58;
inline constexpr std::uint16_t kKeyCodeControl = 59;
inline constexpr std::uint16_t kKeyCodeRightShift = 60;
inline constexpr std::uint16_t kKeyCodeRightOption = 61;
inline constexpr std::uint16_t kKeyCodeRightControl = 62;
inline constexpr std::uint16_t kKeyCodeFn = 63;

constexpr bool isModifierKeyCode(std::uint16_t keyCode)
{
    return keyCode >= kKeyCodeRightCommand && keyCode <= kKeyCodeFn;
}

struct KeyboardEvent {
    KeyboardEventType type = KeyboardEventType::flagsChanged;
    // macOS virtual key code of the key that changed.
    std::uint16_t keyCode = 0;
    // A key down produced by the key's autorepeat.
    bool autorepeat = false;
    // Modifier state after the change, as event-flag masks.
    std::uint64_t flags = 0;
    // The sender's mark: the hold-to-talk helper's marker value for its
    // events (HoldHelperMarker.h), 0 for every other keyboard.
    std::uint64_t sourceUserData = 0;
    // When the change happened, in nanoseconds of CLOCK_MONOTONIC (the
    // system uptime); 0 when unknown, as for changes rebuilt after lost
    // events.
    std::uint64_t timestamp = 0;

    friend bool operator==(const KeyboardEvent&, const KeyboardEvent&) = default;
};

} // namespace ov
