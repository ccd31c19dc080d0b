#pragma once
// Display names of key codes for shortcut titles: fixed names for keys that
// type no character, else the character the key types in the keyboard
// layout, else "Key <code>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

class KeyboardLayout;

class ShortcutKeyName {
public:
    // With the system keyboard layout.
    static std::string name(std::uint16_t keyCode);
    // With `layout` (none: no layout data).
    static std::string name(std::uint16_t keyCode, const KeyboardLayout* layout);
    // The 33 fixed names ("Return", "F1", "Up Arrow", ...), whatever the
    // layout.
    static std::optional<std::string_view> fixedName(std::uint16_t keyCode);
};

} // namespace ov
