#pragma once
// Turns the stream of keyboard changes into the set of hold triggers held
// now. A trigger latches when its modifiers are exactly the ones held (and
// its key is down, or no ordinary key is down for a modifier-only hold) and
// stays latched while its modifiers stay held, extra ones included, and its
// key stays down. Main thread only.

#include "HoldTrigger.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace ov {

struct HoldTriggerState {
    // Ids of the triggers held now.
    std::set<Uuid> latched;
    // Ordinary key codes down now.
    std::set<std::uint16_t> keys;
    // While set nothing latches until every key and modifier is released;
    // the owner sets it.
    bool blockedUntilRelease = false;

    // Applies one event and returns whether any trigger is held after it.
    // Unsupported triggers never latch.
    bool update(HoldModifiers modifiers, std::optional<std::uint16_t> keyCode, std::optional<bool> down,
        const std::vector<HoldTrigger>& triggers, bool repeatEvent);

    // Drops every latch of `triggers` that `modifiers` with the held keys no
    // longer satisfy (the release rule of update), and latches of ids not in
    // `triggers`.
    void releaseUnsatisfied(HoldModifiers modifiers, const std::vector<HoldTrigger>& triggers);

    // Empty and unblocked.
    void clear() { *this = HoldTriggerState {}; }
    // Empty and blocked until every key is released.
    void block()
    {
        clear();
        blockedUntilRelease = true;
    }

    friend bool operator==(const HoldTriggerState&, const HoldTriggerState&) = default;
};

} // namespace ov
