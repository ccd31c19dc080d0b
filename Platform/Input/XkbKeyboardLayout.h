#pragma once
// Key texts through libxkbcommon. Without a display connection the session's
// own keymap is out of reach, so the layout is the system's keyboard
// configuration (/etc/default/keyboard, as Debian's keyboard-configuration
// writes it for the console and the display server), else libxkbcommon's
// defaults. It is compiled once: a layout chosen later shows after a restart.

#include "KeyboardLayout.h"

#include <memory>
#include <string>
#include <string_view>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace ov {

class XkbKeyboardLayout final : public KeyboardLayout {
public:
    // Rules, model, layout, variant and options as XKB names them; an empty
    // one takes libxkbcommon's default.
    struct Names {
        std::string rules;
        std::string model;
        std::string layout;
        std::string variant;
        std::string options;
    };

    // Nothing when the keymap cannot be compiled (no XKB data installed, an
    // unknown layout).
    static std::unique_ptr<XkbKeyboardLayout> create(const Names& names);

    // The XKBMODEL, XKBLAYOUT, XKBVARIANT and XKBOPTIONS lines of a
    // /etc/default/keyboard text; the file is read as data, never run.
    static Names namesFromKeyboardDefaults(std::string_view text);

    // The system layout, made on first use; nothing when none can be
    // compiled.
    static const KeyboardLayout* system();

    ~XkbKeyboardLayout() override;
    XkbKeyboardLayout(const XkbKeyboardLayout&) = delete;
    XkbKeyboardLayout& operator=(const XkbKeyboardLayout&) = delete;

    // The level-one text of the key, in upper case. Only queries a state
    // that never changes, so any thread may call it.
    std::optional<std::string> translate(std::uint16_t keyCode) const override;

private:
    XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, xkb_state* state);
    xkb_context* context_;
    xkb_keymap* keymap_;
    xkb_state* state_;
};

} // namespace ov
