/*
 * Keeps the set of latched triggers in step with the keyboard. Each update first records the key,
 * then either waits out a block or releases what no longer holds before it latches anything new.
 * Releasing is lenient about extra modifiers while latching wants an exact match.
 */
#include "HoldTriggerState.h"

namespace ov {
namespace {

// A trigger of Fn alone (raw value 16).
bool isFnAlone(const HoldTrigger& trigger)
{
    return trigger.modifiers == HoldModifiers::fn && !trigger.keyCode;
}

} // namespace

void HoldTriggerState::releaseUnsatisfied(HoldModifiers modifiers, const std::vector<HoldTrigger>& triggers)
{
    // The set is rebuilt from `triggers`, which is how ids that are no longer listed drop out.
    std::set<Uuid> still;
    for (const HoldTrigger& trigger : triggers) {
        if (!trigger.isSupported() || !latched.contains(trigger.id))
            continue;
        // Extra modifiers pressed after a trigger latched do not release it.
        if (modifiers.contains(trigger.modifiers) && (!trigger.keyCode || keys.contains(*trigger.keyCode)))
            still.insert(trigger.id);
    }
    latched = std::move(still);
}

bool HoldTriggerState::update(HoldModifiers modifiers, std::optional<std::uint16_t> keyCode, std::optional<bool> down,
    const std::vector<HoldTrigger>& triggers, bool repeatEvent)
{
    // Keys are recorded even while blocked; otherwise the block could not tell when the last one
    // goes up.
    if (keyCode && down) {
        if (*down)
            keys.insert(*keyCode);
        else
            keys.erase(*keyCode);
    }
    if (blockedUntilRelease) {
        if (modifiers.empty() && keys.empty())
            blockedUntilRelease = false;
        return false;
    }
    releaseUnsatisfied(modifiers, triggers);
    if (!repeatEvent) {
        for (const HoldTrigger& trigger : triggers) {
            if (!trigger.isSupported() || trigger.modifiers != modifiers)
                continue;
            // Fn alone also needs an event without a key code: the key up that empties `keys`
            // while Fn is held must not latch it.
            const bool holds
                = trigger.keyCode ? keys.contains(*trigger.keyCode) : keys.empty() && !(isFnAlone(trigger) && keyCode);
            if (holds)
                latched.insert(trigger.id);
        }
    }
    return !latched.empty();
}

} // namespace ov
