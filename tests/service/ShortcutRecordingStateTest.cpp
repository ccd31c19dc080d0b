/*
 * Feeds the shortcut recorder made-up event sequences and checks the state it reaches. A recording
 * begins with started(), takes events one by one through observe(), and ends by itself once
 * something was pressed and all modifiers and keys are up again, leaving a draft or an error.
 * Escape without modifiers ends it at once.
 */
#include "ShortcutRecordingState.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// A change of modifiers without a key. The value is the full set held after the change, not the
// modifier that moved, so 0 means all are up.
NormalizedHoldEvent flags(std::uint64_t modifiers)
{
    return NormalizedHoldEvent { { modifiers }, {}, {} };
}
NormalizedHoldEvent key(std::uint16_t code, bool down, std::uint64_t modifiers, bool repeating = false)
{
    return NormalizedHoldEvent { { modifiers }, code, down, repeating };
}

TEST(ShortcutRecordingStateTest, ModifiersAndOneKeyReleasedMakeADraft)
{
    ShortcutRecordingState state = ShortcutRecordingState::started();
    EXPECT_EQ(state.message, "Press the shortcut, then release every key. It still reaches other apps.");
    // Control, then Shift joins it (1 | 8 = 9), key 2 goes down, repeats and comes up, and Control
    // is let go. The repeat must not count as a second key.
    for (const NormalizedHoldEvent& event :
        { flags(1), flags(9), key(2, true, 9), key(2, true, 9, true), key(2, false, 9), flags(8) })
        state.observe(event);
    EXPECT_TRUE(state.active) << "Shift is still held";
    state.observe(flags(0));

    EXPECT_FALSE(state.active);
    ASSERT_TRUE(state.draft);
    // The draft keeps 9 although 8 was the last set held: letting go step by step does not shrink
    // the shortcut.
    EXPECT_EQ(state.draft->modifiers, HoldModifiers { 9 });
    EXPECT_EQ(state.draft->keyCode, 2);
    EXPECT_EQ(state.draft->label, std::nullopt);
    EXPECT_EQ(state.message, "Shortcut observed. Review and Save, or retry.");
    EXPECT_EQ(state.error, std::nullopt);

    // Once ended, nothing more is recorded.
    const ShortcutRecordingState ended = state;
    // The copy taken before this event lets the comparison cover the whole state.
    state.observe(flags(4));
    EXPECT_EQ(state, ended);
}

TEST(ShortcutRecordingStateTest, ReplacingKeepsIdAndLabel)
{
    const HoldTrigger old { Uuid::random(), { 3 }, std::nullopt, "Desk" };
    ShortcutRecordingState state = ShortcutRecordingState::started(old);
    ASSERT_TRUE(state.draft);
    // When replacing, a draft exists from the start with the old id and label but no modifiers or
    // key. A draft being present therefore does not mean that recording has ended; `active` tells
    // that.
    EXPECT_EQ(*state.draft, (HoldTrigger { old.id, {}, std::nullopt, "Desk" }));
    state.observe(flags(16));
    state.observe(flags(0));
    ASSERT_TRUE(state.draft);
    // The new modifiers replace the old 3 and are not merged with it.
    EXPECT_EQ(*state.draft, (HoldTrigger { old.id, { 16 }, std::nullopt, "Desk" }));
}

TEST(ShortcutRecordingStateTest, TwoOrdinaryKeysAreRefused)
{
    ShortcutRecordingState state = ShortcutRecordingState::started();
    // Key 2 is up before key 3 goes down, so the limit of one key holds for the whole recording,
    // not just for keys held together.
    for (const NormalizedHoldEvent& event :
        { flags(4), key(2, true, 4), key(2, false, 4), key(3, true, 4), key(3, false, 4), flags(0) })
        state.observe(event);
    const std::string text = "Use one ordinary key with modifiers. Retry to replace this candidate.";
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.draft, std::nullopt);
    EXPECT_EQ(state.message, text);
    EXPECT_EQ(state.error, text);
}

TEST(ShortcutRecordingStateTest, EscapeAloneCancelsAndEscapeWithModifiersRecords)
{
    ShortcutRecordingState state = ShortcutRecordingState::started();
    state.observe(key(53, true, 0));
    // Comparing with a default state that has only its message set shows that canceling leaves
    // nothing else behind. The press is enough; no release is awaited.
    ShortcutRecordingState canceled;
    canceled.message = "Shortcut recording canceled. No binding changed.";
    EXPECT_EQ(state, canceled);

    state = ShortcutRecordingState::started();
    // With Control held, Escape (key 53) is recorded like an ordinary key.
    for (const NormalizedHoldEvent& event : { flags(1), key(53, true, 1), key(53, false, 1), flags(0) })
        state.observe(event);
    ASSERT_TRUE(state.draft);
    EXPECT_EQ(state.draft->keyCode, 53);
}

TEST(ShortcutRecordingStateTest, WaitsForAPressAndForEveryKeyToGoUp)
{
    ShortcutRecordingState state = ShortcutRecordingState::started();
    // All modifiers up before any press must not end the recording, or letting go of a key held
    // since before the start would finish it empty.
    state.observe(flags(0));
    EXPECT_TRUE(state.active) << "nothing pressed yet";
    state.observe(key(2, true, 0));
    // Modifiers and the key are tracked apart: an empty modifier set does not release key 2.
    state.observe(flags(0));
    EXPECT_TRUE(state.active) << "key 2 is still down";
    state.observe(key(2, false, 0));
    EXPECT_FALSE(state.active);
    ASSERT_TRUE(state.draft);
    // The candidate is not judged here: a key without modifiers is offered.
    EXPECT_EQ(state.draft->modifiers, HoldModifiers {});
    EXPECT_EQ(state.draft->keyCode, 2);
}

} // namespace
} // namespace ov
