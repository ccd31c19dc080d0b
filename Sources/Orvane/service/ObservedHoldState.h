#pragma once
// The hold state of the observer: `physical` follows the real keyboards with
// every trigger; `secondary` follows the hold-to-talk helper's marked events
// and holds only Fn triggers. The physical Fn key is counted and verified
// here. Main thread only.

#include "HoldTriggerState.h"
#include "KeyboardEvent.h"
#include "NormalizedHoldEvent.h"

#include <cstdint>
#include <set>
#include <vector>

namespace ov {

struct ObservedHoldState {
    HoldTriggerState physical;
    HoldTriggerState secondary;
    // The physical Fn key is down.
    bool fnDownObserved = false;
    // A physical Fn press and release was seen.
    bool fnVerified = false;
    std::uint64_t fnDowns = 0;
    std::uint64_t fnUps = 0;

    // Applies one event; `triggers` are the usable ones. True when at least
    // one trigger is held.
    bool update(const NormalizedHoldEvent& event, KeyboardEventType type, const std::vector<HoldTrigger>& triggers);

    // The ids held by either state.
    std::set<Uuid> activeIDs() const;

    // Both states empty and unblocked, the Fn flags false; the Fn counts
    // stay.
    void rearm();
    // Both states empty and blocked until every key is released, the Fn
    // flags false; the Fn counts stay.
    void blockUntilRelease();
};

} // namespace ov
