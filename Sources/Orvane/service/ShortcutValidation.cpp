/*
 * Runs a trigger through refusals first and advice second, returning at the first match. A warning
 * therefore means that every refusal rule was passed. A trigger that passes them gets a warning in
 * each case, because the last two returns are both advice.
 */
#include "ShortcutValidation.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ov {
namespace {

// Command with Q, W, Tab or Space.
constexpr std::array<std::uint16_t, 4> kSystemCommandKeys { 12, 13, 48, 49 };
// Command + Shift with S, B or M: the application's own controls.
constexpr std::array<std::uint16_t, 3> kOwnControlKeys { 1, 11, 46 };

template <std::size_t N> bool holds(const std::array<std::uint16_t, N>& keys, std::uint16_t key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

ShortcutValidation::Result refuse(const char* error)
{
    return { error, std::nullopt };
}
ShortcutValidation::Result advise(const char* warning)
{
    return { std::nullopt, warning };
}

} // namespace

ShortcutValidation::Result ShortcutValidation::inspect(
    const HoldTrigger& trigger, const std::vector<HoldTrigger>& others)
{
    if (!trigger.isSupported())
        return refuse("Choose modifiers with one supported key, or a modifier-only hold.");

    const bool fnAlone = trigger.modifiers == HoldModifiers::fn && !trigger.keyCode;
    // Above 15 means a bit beyond the lowest four is set. Such a modifier set passes only when it
    // is exactly fn with no key.
    if (trigger.modifiers.rawValue > 15 && !fnAlone)
        return refuse("Only Fn / Globe held alone is supported. macOS may translate Fn combinations before reliable "
                      "observation.");

    // Skipping the same id lets an edited trigger keep its own combination. Only exact matches are
    // refused here; partial overlaps get advice further down.
    for (const HoldTrigger& other : others)
        if (other.id != trigger.id && other.modifiers == trigger.modifiers && other.keyCode == trigger.keyCode)
            return refuse("That activation shortcut is already in the list.");

    if (trigger.keyCode) {
        const std::uint16_t key = *trigger.keyCode;
        // Tests for containment, so Command + Shift with key 12 is refused too. The next rule
        // needs exactly Command + Shift, and a further modifier gets past it.
        if (trigger.modifiers.contains(HoldModifiers::command) && holds(kSystemCommandKeys, key))
            return refuse("That combination conflicts with a common system or app command. Choose another "
                          "activation shortcut.");
        if (trigger.modifiers == (HoldModifiers::command | HoldModifiers::shift) && holds(kOwnControlKeys, key))
            return refuse("That combination is already a Orvane control. Choose another activation shortcut.");
    }

    for (const HoldTrigger& other : others) {
        if (other.id == trigger.id)
            continue;
        // Two holds overlap when one modifier set includes the other and their keys can coincide,
        // a missing key matching any key. Command + Shift alone overlaps Command with key 40, but
        // Command with key 40 does not overlap Command with key 38.
        const bool nested = other.modifiers.contains(trigger.modifiers) || trigger.modifiers.contains(other.modifiers);
        const bool keysMeet = !trigger.keyCode || !other.keyCode || trigger.keyCode == other.keyCode;
        if (nested && keysMeet)
            return advise("Overlaps another hold. Modifier-only prefixes may activate before the full chord is "
                          "known; all active holds must release.");
    }

    if (!trigger.keyCode)
        return advise("Modifier-only holds also activate when those modifiers begin another shortcut. Other apps' "
                      "bindings cannot be enumerated reliably.");
    return advise("This does not reserve the shortcut. It still reaches other apps; their shortcut conflicts cannot "
                  "be checked automatically.");
}

} // namespace ov
