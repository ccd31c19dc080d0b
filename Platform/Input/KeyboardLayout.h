#pragma once
// What a key types in the keyboard layout, for naming shortcut keys.

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // The text (UTF-8) that the key at macOS code `keyCode` types with no
    // modifier held and no dead key pending, in upper case as a key label
    // shows it ("A", "Ö"); nothing when it types none or the layout does
    // not know the key. Any thread.
    virtual std::optional<std::string> translate(std::uint16_t keyCode) const = 0;
};

} // namespace ov
