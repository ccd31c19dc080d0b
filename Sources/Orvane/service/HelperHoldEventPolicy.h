#pragma once
// Which events come from the hold-to-talk helper: flags changes of the left
// Command, Option or Control key (55, 58, 59) whose source user data is the
// helper's 48-bit marker. Such events may hold Fn shortcuts.

#include "KeyboardEvent.h"

#include <cstdint>

namespace ov {

class HelperHoldEventPolicy {
public:
    static bool accepts(KeyboardEventType type, std::uint16_t keyCode, std::uint64_t userData);
};

} // namespace ov
