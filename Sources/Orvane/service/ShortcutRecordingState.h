#pragma once
// The recorder of a new hold shortcut: collects what the user presses until
// every key is released, then offers the result as a draft. The draft is
// not validated here; the service validates it when the user saves. Main
// thread only.

#include "HoldTrigger.h"
#include "NormalizedHoldEvent.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace ov {

struct ShortcutRecordingState {
    static inline const std::string startMessage
        = "Press the shortcut, then release every key. It still reaches other apps.";
    static inline const std::string observedMessage = "Shortcut observed. Review and Save, or retry.";
    static inline const std::string multipleKeysMessage
        = "Use one ordinary key with modifiers. Retry to replace this candidate.";
    static inline const std::string escapeMessage = "Shortcut recording canceled. No binding changed.";

    // Recording is under way.
    bool active = false;
    // The candidate after recording, or before it the trigger being
    // replaced (its id and label).
    std::optional<HoldTrigger> draft;
    // Status text shown by the recorder.
    std::string message;
    // Refusal text of the last recording.
    std::optional<std::string> error;
    // Every modifier seen held during the recording.
    HoldModifiers modifiers;
    // Ordinary keys down now.
    std::set<std::uint16_t> keys;
    // The ordinary key pressed during the recording.
    std::optional<std::uint16_t> chosenKey;
    // Something was pressed since recording began.
    bool sawPress = false;
    // More than one ordinary key was pressed.
    bool invalidMultipleKeys = false;

    // A recording that has just begun; `replacing` keeps its id and label.
    static ShortcutRecordingState started(const std::optional<HoldTrigger>& replacing = std::nullopt);

    // Uses the event's modifiers, key code, direction and repeat flag;
    // nothing while not active and for key repeats.
    void observe(const NormalizedHoldEvent& event);

    friend bool operator==(const ShortcutRecordingState&, const ShortcutRecordingState&) = default;
};

} // namespace ov
