/*
 * Turns the stored bytes into a list of shortcuts that is either complete or empty with an issue
 * text. Checks run from cheap to specific: decoding and size, then repeated ids, then inspection
 * of each trigger.
 */
#include "ShortcutConfiguration.h"

#include "ShortcutValidation.h"

#include <set>

namespace ov {

std::vector<HoldTrigger> ShortcutConfiguration::suggestedTriggers()
{
    std::vector<HoldTrigger> triggers;
    // Ids are random, so two calls give lists that differ by id.
    for (HoldModifiers modifiers : { HoldModifiers::control | HoldModifiers::option,
             HoldModifiers::control | HoldModifiers::command, HoldModifiers::fn })
        triggers.push_back(HoldTrigger { Uuid::random(), modifiers, std::nullopt, std::nullopt });
    return triggers;
}

ShortcutConfiguration::Restored ShortcutConfiguration::restore(const std::optional<Data>& data)
{
    if (!data)
        return { suggestedTriggers(), std::nullopt };

    const std::optional<std::vector<HoldTrigger>> decoded = HoldTrigger::decodeList(*data);
    bool unsafe = !decoded || decoded->size() > maxTriggers;
    if (!unsafe) {
        std::set<Uuid> ids;
        // Inserting a repeated id reports false. Ids must be unique because latches are kept by id
        // alone.
        for (const HoldTrigger& trigger : *decoded)
            unsafe = unsafe || !ids.insert(trigger.id).second;
    }
    if (unsafe)
        return { {},
            "Saved shortcuts could not be read safely. Reset suggested shortcuts or record a new one; processing "
            "stays on if observation is unavailable." };

    // Each trigger is inspected together with the whole list, and the first error ends the loop.
    for (const HoldTrigger& trigger : *decoded)
        if (std::optional<std::string> error = ShortcutValidation::inspect(trigger, *decoded).error)
            return { {}, "Saved shortcuts need review: " + *error + " Reset or record a supported shortcut." };
    return { *decoded, std::nullopt };
}

} // namespace ov
