/*
 * Builds a shortcut candidate from a run of keyboard events. Modifiers accumulate, ordinary keys
 * are tracked while down, and the first event that leaves nothing held ends the recording with a
 * draft or an error. Begin with started, since observe ignores events while inactive.
 */
#include "ShortcutRecordingState.h"

namespace ov {
namespace {

constexpr std::uint16_t kEscape = 53;

} // namespace

ShortcutRecordingState ShortcutRecordingState::started(const std::optional<HoldTrigger>& replacing)
{
    ShortcutRecordingState state;
    state.active = true;
    state.message = startMessage;
    if (replacing)
        state.draft = HoldTrigger { replacing->id, HoldModifiers {}, std::nullopt, replacing->label };
    return state;
}

void ShortcutRecordingState::observe(const NormalizedHoldEvent& event)
{
    if (!active || event.repeating)
        return;

    if (event.keyCode && event.down) {
        const std::uint16_t key = *event.keyCode;
        if (*event.down) {
            // Escape cancels only without modifiers; with one held it is recorded like any
            // ordinary key. The message must be set after the reset, which would wipe it.
            if (key == kEscape && event.modifiers.empty()) {
                *this = ShortcutRecordingState {};
                message = escapeMessage;
                return;
            }
            keys.insert(key);
            // chosenKey outlasts the release, so two different keys pressed one after the other
            // are refused as well.
            if (chosenKey && *chosenKey != key)
                invalidMultipleKeys = true;
            chosenKey = key;
            sawPress = true;
        } else {
            keys.erase(key);
        }
    }

    if (!event.modifiers.empty()) {
        sawPress = true;
        modifiers |= event.modifiers;
        return;
    }
    // Without sawPress, the release of a key held since before the recording would end it with an
    // empty draft.
    if (!sawPress || !keys.empty())
        return;

    const Uuid id = draft ? draft->id : Uuid::random();
    const std::optional<std::string> label = draft ? draft->label : std::nullopt;
    active = false;
    if (invalidMultipleKeys) {
        draft.reset();
        message = multipleKeysMessage;
        error = multipleKeysMessage;
        return;
    }
    draft = HoldTrigger { id, modifiers, chosenKey, label };
    message = observedMessage;
}

} // namespace ov
