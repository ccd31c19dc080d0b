/*
 * Pins the verdict of ShortcutValidation::inspect on one trigger against a list of others. A
 * verdict carries an error, which rules the trigger out, or a warning, which does not; each table
 * row expects exactly one of them. Texts are compared in full, so they also show which rule
 * decided.
 */
#include "ShortcutValidation.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

const std::string kUnsupported = "Choose modifiers with one supported key, or a modifier-only hold.";
const std::string kFnCombination
    = "Only Fn / Globe held alone is supported. macOS may translate Fn combinations before reliable observation.";
const std::string kDuplicate = "That activation shortcut is already in the list.";
const std::string kSystemConflict
    = "That combination conflicts with a common system or app command. Choose another activation shortcut.";
const std::string kOwnControl = "That combination is already a Orvane control. Choose another activation shortcut.";
// This text and the two after it are warnings; those above are errors.
const std::string kOverlap = "Overlaps another hold. Modifier-only prefixes may activate before the full chord is "
                             "known; all active holds must release.";
const std::string kModifierOnly = "Modifier-only holds also activate when those modifiers begin another shortcut. "
                                  "Other apps' bindings cannot be enumerated reliably.";
const std::string kWithKey = "This does not reserve the shortcut. It still reaches other apps; their shortcut "
                             "conflicts cannot be checked automatically.";

// The bits are 1 Control, 2 Option, 4 Command, 8 Shift and 16 Fn, so 12 is Command + Shift. Each
// call makes a new id, so two triggers with the same keys are still separate entries.
HoldTrigger trigger(std::uint64_t modifiers, std::optional<std::uint16_t> key = std::nullopt)
{
    return HoldTrigger { Uuid::random(), { modifiers }, key, std::nullopt };
}

struct Case {
    const char* name;
    HoldTrigger candidate;
    // May contain the candidate itself, recognized by its id.
    std::vector<HoldTrigger> others;
    std::optional<std::string> error;
    std::optional<std::string> warning;
};

TEST(ShortcutValidationTest, TheFirstRuleThatAppliesDecides)
{
    // Named so that the last row can use the very same trigger, id included, as candidate and as
    // list entry.
    const HoldTrigger controlOption = trigger(3);
    const HoldTrigger commandShiftTwo = trigger(12, 2);
    // Bit 32 is unknown and spoils even a set with Control in it. Conflicts need the exact
    // modifiers: Command + Shift + M is refused, but adding Option lets it pass. Holds overlap
    // when one modifier set contains the other and the keys do not tell them apart: 1 lies within
    // 3, and 13 with key 2 contains 12 with key 2, while 12 with key 3 is separate. An overlap
    // warning takes the place of the general ones. The last row is no duplicate because a trigger
    // is not compared with itself.
    const Case cases[] = {
        { "no modifiers", trigger(0), {}, kUnsupported, {} },
        { "unknown bit", trigger(32 | 1), {}, kUnsupported, {} },
        { "modifier key 60", trigger(1, 60), {}, kUnsupported, {} },
        { "key 200", trigger(1, 200), {}, kUnsupported, {} },
        { "Fn with Control", trigger(16 | 1), {}, kFnCombination, {} },
        { "Fn with a key", trigger(16, 2), {}, kFnCombination, {} },
        { "Fn alone", trigger(16), {}, {}, kModifierOnly },
        { "same modifiers, no keys", trigger(3), { controlOption }, kDuplicate, {} },
        { "same modifiers and key", trigger(12, 2), { commandShiftTwo }, kDuplicate, {} },
        { "Command + Q", trigger(4, 12), {}, kSystemConflict, {} },
        { "Command + W", trigger(4, 13), {}, kSystemConflict, {} },
        { "Command + Tab", trigger(4, 48), {}, kSystemConflict, {} },
        { "Command + Option + Space", trigger(4 | 2, 49), {}, kSystemConflict, {} },
        { "Command + Shift + S", trigger(12, 1), {}, kOwnControl, {} },
        { "Command + Shift + B", trigger(12, 11), {}, kOwnControl, {} },
        { "Command + Shift + M", trigger(12, 46), {}, kOwnControl, {} },
        { "Command + Option + Shift + M", trigger(4 | 2 | 8, 46), {}, {}, kWithKey },
        { "Control + Q", trigger(1, 12), {}, {}, kWithKey },
        { "prefix of another hold", trigger(1), { controlOption }, {}, kOverlap },
        { "extends another hold", trigger(1 | 2 | 8), { controlOption }, {}, kOverlap },
        { "key hold over a modifier-only prefix", trigger(3, 2), { controlOption }, {}, kOverlap },
        { "same key, nested modifiers", trigger(4 | 8 | 1, 2), { commandShiftTwo }, {}, kOverlap },
        { "other keys do not overlap", trigger(12, 3), { commandShiftTwo }, {}, kWithKey },
        { "disjoint modifiers", trigger(4), { controlOption }, {}, kModifierOnly },
        { "itself in the list", controlOption, { controlOption }, {}, kModifierOnly },
    };
    for (const Case& c : cases) {
        const ShortcutValidation::Result result = ShortcutValidation::inspect(c.candidate, c.others);
        // Both fields are checked in every row, so an unexpected warning beside an error fails
        // too.
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.warning, c.warning) << c.name;
    }
}

TEST(ShortcutValidationTest, TwoModifierOnlyHoldsWarnEachOtherOfTheOverlap)
{
    // Control lies within Control + Option. Each trigger is inspected against the full list, its
    // own entry included, and the overlap is reported from both sides.
    const std::vector<HoldTrigger> list { trigger(1), trigger(3) };
    EXPECT_EQ(ShortcutValidation::inspect(list[0], list).warning, kOverlap);
    EXPECT_EQ(ShortcutValidation::inspect(list[1], list).warning, kOverlap);
}

} // namespace
} // namespace ov
