#pragma once
// Linux evdev key codes (<linux/input-event-codes.h>) and the macOS virtual
// key codes that stored shortcuts use, both ways. The map follows key
// positions, as the Mac reads a PC keyboard: Backspace is "Delete" (51),
// Delete is "Forward Delete" (117), Insert sits where "Help" (114) is, Num
// Lock where keypad "Clear" (71) is, the Super keys are Command and Alt is
// Option. Keys a Mac keyboard lacks (Print, Scroll Lock, Pause and the media
// keys other than volume) have no code and are never reported.

#include <cstdint>
#include <optional>

namespace ov {

// The macOS code of an evdev key; nothing for keys without one.
std::optional<std::uint16_t> macKeyCodeForEvdev(unsigned evdevCode);

// The evdev key at the position of a macOS code; nothing for codes without
// one. Where several evdev keys share a code (the Japanese and Korean
// language keys), the Japanese one.
std::optional<unsigned> evdevKeyCodeForMac(std::uint16_t macCode);

} // namespace ov
