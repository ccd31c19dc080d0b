#pragma once
// The processing-mode and activation-shortcut card of the settings page,
// top to bottom: the title, the mode picker, in push to process the
// observer's health and the timing lines, "Activation shortcuts" with one
// row per saved hold, then either the recorder (while recording) or the
// buttons "Record shortcut…", "Reset suggested shortcuts" and "Re-arm
// observation" (in one row when they fit, else two) with the modifier-only
// entry, the last refusal of an edit in orange and three notes.
//
// Rows are keyed by the hold's id: updated in place, made and removed by
// id, so focus and the state of other rows survive. A change of the held
// shortcuts only rewrites state texts and colours. Typed text, focus, the
// check boxes and the open disclosure survive every refresh. Main thread
// only.

#include "Card.h"
#include "RefreshScheduler.h"
#include "Uuid.h"

#include <map>

class QLabel;
class QPushButton;

namespace ov {

class AudioService;
class HoldShortcutRow;
class ModifierHoldEntry;
class ProcessingModePicker;
class ShortcutRecorderPanel;
class ShortcutTimingView;
class WidthFitRow;
class WrappingLabel;

class ProcessingModeSettings : public Card {
    Q_OBJECT

public:
    static inline const QString firstNote = QStringLiteral(
        "Records one physical key with modifiers, or modifiers alone. Input Monitoring allows passive observation; "
        "Accessibility is not requested. Nothing is reserved, consumed or sent as a keypress. Other apps still "
        "receive your shortcuts. Control + Option is also used by VoiceOver; choose another hold if needed. "
        "Multiple holds share one microphone stream; labels do not restrict them to an app. During setup, "
        "already-started microphone processing and delivery stay on. Switching to another app cancels recording.");
    static inline const QString secondNote = QStringLiteral(
        "Suggested: Control + Option, Control + Command, Fn / Globe alone. Modifier-only intent and other apps’ "
        "conflicts cannot be determined fully. A physical press/release cycle arms standby after launch or "
        "recovery; Fn configurations specifically need Fn. Until then DSP stays on. A silently lost physical key-up "
        "cannot safely be inferred from filtered global flags: release keys and use Re-arm if a state sticks. The "
        "existing Tallyvox Hold-to-Talk helper’s marked mouse holds use these same bindings; slash typing is not "
        "remapped. Other remote input posted below HID is unsupported.");
    static inline const QString thirdNote = QStringLiteral(
        "Standby still uses the microphone and sends silence, never raw audio. Nothing is recorded or uploaded. "
        "Voice Activated remains unavailable. Select Orvane Mic in receiving apps; a physical mic selection "
        "bypasses these modes.");

    // `audio` must outlive the card.
    explicit ProcessingModeSettings(AudioService& audio, QWidget* parent = nullptr);

    // Pushes the service's values into the widgets; never rebuilds them.
    void refresh();
    // Only the rows' state texts, for a change of the held shortcuts.
    void refreshStates();

    ProcessingModePicker* picker() const { return picker_; }
    WrappingLabel* health() const { return health_; }
    ShortcutTimingView* timing() const { return timing_; }
    // The rows in list order.
    std::vector<HoldShortcutRow*> rows() const;
    HoldShortcutRow* row(const Uuid& id) const;
    ShortcutRecorderPanel* recorder() const { return recorder_; }
    WidthFitRow* buttons() const { return buttons_; }
    QPushButton* recordButton() const { return record_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* rearmButton() const { return rearm_; }
    ModifierHoldEntry* modifierEntry() const { return modifierEntry_; }
    WrappingLabel* editError() const { return editError_; }

private:
    void updateRows();
    QString stateText(const Uuid& id) const;
    void edit(const Uuid& id);
    void remove(const Uuid& id);

    AudioService& audio_;
    RefreshScheduler scheduler_;
    ProcessingModePicker* picker_;
    WrappingLabel* health_;
    ShortcutTimingView* timing_;
    QWidget* rowsBox_;
    std::map<Uuid, HoldShortcutRow*> rows_;
    ShortcutRecorderPanel* recorder_;
    QPushButton* record_;
    QPushButton* reset_;
    QPushButton* rearm_;
    WidthFitRow* buttons_;
    ModifierHoldEntry* modifierEntry_;
    WrappingLabel* editError_;
};

} // namespace ov
