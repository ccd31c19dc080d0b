#pragma once
// The keyboard as the hold-shortcut observer sees it: a listen-only tap that
// reports every key and modifier change and never consumes, delays or
// changes one. Implemented over evdev (EvdevKeyboardSource) and by a fake for
// tests (FakeKeyboardEventSource).

#include "KeyboardEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ov {

struct KeyboardTapHandlers {
    // Every change, in order. Main thread.
    std::function<void(const KeyboardEvent&)> onEvent;
    // The tap stopped observing on its own (it stays installed but
    // disabled). Main thread.
    std::function<void()> onDisabled;
};

// One installed tap. Destroying it removes it; no handler runs once the
// destructor has returned. Main thread only.
class KeyboardTap {
public:
    virtual ~KeyboardTap() = default;
    // Whether the tap still observes.
    virtual bool enabled() const = 0;
    // The modifiers held right now on every keyboard, as event-flag masks.
    virtual std::uint64_t modifierFlags() const = 0;
    // System uptime in seconds of the latest keyboard input the tap saw;
    // nothing before the first. Any thread.
    virtual std::optional<double> lastInputAt() const { return std::nullopt; }
    // Whether some keyboard attached now can send the Fn (Globe) key. Most
    // laptops' firmware keeps it to itself, so an Fn shortcut can only be
    // asked for where a keyboard lists the key. Any thread.
    virtual bool hasFnKey() const = 0;
};

class KeyboardEventSource {
public:
    virtual ~KeyboardEventSource() = default;
    // Whether keyboards may be observed (Input Monitoring), asked without
    // prompting.
    virtual bool permissionGranted() const = 0;
    // Asks for the permission where the platform can prompt; returns the
    // answer.
    virtual bool requestPermission() = 0;
    // Installs a tap that delivers to `handlers` on the main thread; nothing
    // when the system refuses one. Main thread only.
    virtual std::unique_ptr<KeyboardTap> install(KeyboardTapHandlers handlers) = 0;
};

} // namespace ov
