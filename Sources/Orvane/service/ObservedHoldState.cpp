/*
 * Routes each keyboard event to two hold states and reports the union of their latches. Helper
 * events can latch only in `secondary` and at most release in `physical`; real events do the
 * reverse. The Fn key is tracked before the physical state is updated, because its held state is
 * added to the modifiers passed on.
 */
#include "ObservedHoldState.h"

namespace ov {

bool ObservedHoldState::update(
    const NormalizedHoldEvent& event, KeyboardEventType type, const std::vector<HoldTrigger>& triggers)
{
    std::vector<HoldTrigger> fnTriggers;
    for (const HoldTrigger& trigger : triggers)
        if (trigger.modifiers.contains(HoldModifiers::fn))
            fnTriggers.push_back(trigger);
    // The Fn key sets no flag on the events of other keys; while it is down
    // the physical state sees it anyway.
    const auto withHeldFn
        = [this](HoldModifiers modifiers) { return fnDownObserved ? modifiers | HoldModifiers::fn : modifiers; };

    if (event.helperGenerated) {
        if (!physical.blockedUntilRelease)
            physical.releaseUnsatisfied(withHeldFn(event.modifiers), triggers);
        else if (!fnDownObserved && event.modifiers.empty() && physical.keys.empty())
            physical.blockedUntilRelease = false;
        // No key is passed, so helper events leave the secondary key set as it is.
        secondary.update(event.modifiers, std::nullopt, std::nullopt, fnTriggers, false);
        return !activeIDs().empty();
    }

    if (event.physicalFn) {
        if (event.modifiers.contains(HoldModifiers::fn)) {
            ++fnDowns;
            fnDownObserved = true;
        } else {
            ++fnUps;
            // A release verifies Fn only after an observed press; a lone release, such as the
            // first event after rearm, is counted but proves nothing.
            fnVerified = fnVerified || fnDownObserved;
            fnDownObserved = false;
        }
    }

    // Real modifier changes can only release here. The modifiers go in without the held Fn added,
    // so a change reported without the Fn flag drops every secondary latch.
    if (event.nonFnModifierTransition) {
        if (secondary.blockedUntilRelease) {
            if (event.modifiers.empty() && secondary.keys.empty())
                secondary.blockedUntilRelease = false;
        } else {
            secondary.releaseUnsatisfied(event.modifiers, fnTriggers);
        }
    }

    // An Fn flag without the Fn key (and without a hold to keep) starts
    // nothing.
    const bool strayFnFlag = type == KeyboardEventType::flagsChanged && event.modifiers == HoldModifiers::fn
        && physical.latched.empty() && !event.physicalFn;
    // With a latch present the event must go through, as it may be a release: letting go of
    // Control in Control + Fn leaves just the Fn flag.
    if (!strayFnFlag)
        physical.update(withHeldFn(event.modifiers), event.keyCode, event.down, triggers, event.repeating);
    return !activeIDs().empty();
}

std::set<Uuid> ObservedHoldState::activeIDs() const
{
    std::set<Uuid> ids = physical.latched;
    ids.insert(secondary.latched.begin(), secondary.latched.end());
    return ids;
}

void ObservedHoldState::rearm()
{
    physical.clear();
    secondary.clear();
    fnDownObserved = false;
    fnVerified = false;
}

void ObservedHoldState::blockUntilRelease()
{
    physical.block();
    secondary.block();
    // A stale true would keep adding Fn to the modifiers, and the physical block could not lift
    // until an Fn release arrived.
    fnDownObserved = false;
    fnVerified = false;
}

} // namespace ov
