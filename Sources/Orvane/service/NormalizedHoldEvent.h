#pragma once
// One keyboard event as the hold-shortcut observer passes it to its hold
// state and to a running shortcut recording.

#include "HoldModifiers.h"

#include <cstdint>
#include <optional>

namespace ov {

struct NormalizedHoldEvent {
    // The modifiers held with the event.
    HoldModifiers modifiers;
    // The key of a key down or up of a key other than Fn; none otherwise.
    std::optional<std::uint16_t> keyCode;
    // True for key down, false for key up; none for modifier changes and Fn.
    std::optional<bool> down;
    // An autorepeated key down.
    bool repeating = false;
    // The event comes from the physical Fn key.
    bool physicalFn = false;
    // A marked event of the hold-to-talk helper.
    bool helperGenerated = false;
    // A real modifier key other than Fn changed.
    bool nonFnModifierTransition = false;

    friend bool operator==(const NormalizedHoldEvent&, const NormalizedHoldEvent&) = default;
};

} // namespace ov
