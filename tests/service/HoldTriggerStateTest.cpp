/*
 * Plays keyboard changes through HoldTriggerState and checks after each one whether a trigger is
 * held. In the scenario table a single state lives through all the steps of a scenario, so a
 * result depends on the modifiers, keys and latches left by the steps before it, and their order
 * matters. The two tests after the table drive the state by hand to cover a block and a trigger
 * list that becomes empty.
 */
#include "HoldTriggerState.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// One keyboard change and whether a trigger is held after it.
struct Step {
    // The full set of modifiers down after the change, not just the one that moved; 0 means all
    // are up.
    std::uint64_t modifiers;
    // Set together with `down` when an ordinary key moved; both are empty when only the modifiers
    // changed.
    std::optional<std::uint16_t> key;
    std::optional<bool> down;
    bool held;
    bool repeat = false;
};

struct Scenario {
    const char* name;
    HoldTrigger trigger;
    std::vector<Step> steps;
};

// The id is random, so a trigger has to be built once and reused for a whole sequence: a second
// call with the same arguments gives a different identity.
HoldTrigger trigger(std::uint64_t modifiers, std::optional<std::uint16_t> key = std::nullopt)
{
    return HoldTrigger { Uuid::random(), { modifiers }, key, std::nullopt };
}

// Single bits, so a combination is their OR: Control + Option is 3, Command + Shift is 12.
constexpr std::uint64_t kControl = 1, kOption = 2, kCommand = 4, kShift = 8, kFn = 16;
constexpr std::optional<std::uint16_t> kNoKey = std::nullopt;
constexpr std::optional<bool> kNoDirection = std::nullopt;

TEST(HoldTriggerStateTest, LatchesOnExactModifiersAndReleasesWhenOneGoes)
{
    // Extra modifiers matter for latching but not for holding. In the first scenario the modifiers
    // go 1, 3, 11, 9: 3 matches exactly and latches, 11 adds Shift and stays held, 9 has lost
    // Option and lets go. In the second they go 8, 9, 11, 3: 11 contains both wanted bits yet does
    // not latch, and only the exact 3 does.
    const Scenario scenarios[] = {
        { "Control + Option, Shift added after the latch, Option released", trigger(kControl | kOption),
            { { kControl, kNoKey, kNoDirection, false }, { kControl | kOption, kNoKey, kNoDirection, true },
                { kControl | kOption | kShift, kNoKey, kNoDirection, true },
                { kControl | kShift, kNoKey, kNoDirection, false }, { 0, kNoKey, kNoDirection, false } } },
        { "Control + Option does not latch with Shift already down", trigger(kControl | kOption),
            { { kShift, kNoKey, kNoDirection, false }, { kShift | kControl, kNoKey, kNoDirection, false },
                { kShift | kControl | kOption, kNoKey, kNoDirection, false },
                { kControl | kOption, kNoKey, kNoDirection, true } } },
        { "a modifier-only hold waits for ordinary keys to go up", trigger(kControl | kOption),
            { { 0, 2, true, false }, { kControl | kOption, kNoKey, kNoDirection, false },
                { kControl | kOption, 2, false, true } } },
        { "a modifier-only hold survives an ordinary key pressed while held", trigger(kControl | kOption),
            { { kControl | kOption, kNoKey, kNoDirection, true }, { kControl | kOption, 2, true, true } } },
        { "Command + Shift + 2 holds only while 2 is down", trigger(kCommand | kShift, 2),
            { { kCommand | kShift, kNoKey, kNoDirection, false }, { kCommand | kShift, 2, true, true },
                { kCommand | kShift, 2, true, true, true }, { kCommand | kShift, 2, false, false },
                { kCommand, kNoKey, kNoDirection, false } } },
        { "a key repeat latches nothing new", trigger(kCommand | kShift, 2),
            { { 0, 2, true, false }, { kCommand | kShift, 2, true, false, true },
                { kCommand | kShift, 3, true, true } } },
        { "Fn alone latches on a flags event, not on one with a key", trigger(kFn),
            { { kFn, 5, true, false }, { kFn, 5, false, false }, { kFn, kNoKey, kNoDirection, true } } },
        { "any other modifier-only hold latches on the key up that empties the keys", trigger(kControl),
            { { kControl, 5, true, false }, { kControl, 5, false, true } } },
        { "key 60 never latches", trigger(kControl, 60), { { kControl, 60, true, false } } },
        { "key 200 never latches", trigger(kControl, 200), { { kControl, 200, true, false } } },
        { "no modifiers never latch", trigger(0), { { 0, kNoKey, kNoDirection, false } } },
    };
    for (const Scenario& scenario : scenarios) {
        // Created per scenario, outside the step loop, so keys and latches carry from step to step
        // but not into the next scenario.
        HoldTriggerState state;
        int index = 0;
        for (const Step& step : scenario.steps) {
            EXPECT_EQ(
                state.update({ step.modifiers }, step.key, step.down, { scenario.trigger }, step.repeat), step.held)
                << scenario.name << ", step " << index;
            ++index;
        }
    }
}

TEST(HoldTriggerStateTest, ABlockLastsUntilEveryKeyAndModifierIsReleased)
{
    const HoldTrigger hold = trigger(kControl);
    HoldTriggerState state;
    // Blocked before any input, so the exact match on the next line would otherwise latch at once.
    state.block();
    EXPECT_FALSE(state.update({ kControl }, kNoKey, kNoDirection, { hold }, false));
    EXPECT_FALSE(state.update({ kControl }, 2, true, { hold }, false));
    // The modifiers are up, but key 2 went down during the block and is still tracked, so this is
    // not yet a full release.
    EXPECT_FALSE(state.update({ 0 }, kNoKey, kNoDirection, { hold }, false));
    EXPECT_TRUE(state.blockedUntilRelease) << "key 2 is still down";
    EXPECT_FALSE(state.update({ 0 }, 2, false, { hold }, false));
    EXPECT_FALSE(state.blockedUntilRelease);
    // The same modifiers that were refused above latch now that the block has ended.
    EXPECT_TRUE(state.update({ kControl }, kNoKey, kNoDirection, { hold }, false));
    EXPECT_EQ(state.latched, std::set<Uuid> { hold.id });
}

TEST(HoldTriggerStateTest, ATriggerRemovedFromTheListLetsGo)
{
    const HoldTrigger hold = trigger(kControl);
    HoldTriggerState state;
    EXPECT_TRUE(state.update({ kControl }, kNoKey, kNoDirection, { hold }, false));
    // Control is still down; the empty list alone ends the hold.
    EXPECT_FALSE(state.update({ kControl }, kNoKey, kNoDirection, {}, false));
}

} // namespace
} // namespace ov
