#pragma once
// The shortcut recorder of the processing card, shown while a shortcut is
// recorded: the recorder's message, the observation issue, and once every
// key is released the candidate's title with its validation texts (and,
// for modifiers alone, the note that media keys are not recorded); the
// optional label and the buttons "Save shortcut", "Retry" and "Cancel".
// Escape presses "Cancel" anywhere in the window while the panel shows.
//
// The label field is the card's own state: the card clears or fills it
// when a recording starts, "Retry" keeps it, and no refresh writes it.
// Main thread only.

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace ov {

class AudioService;
class WrappingLabel;

class ShortcutRecorderPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 12;
    static constexpr int padding = 12;
    static constexpr qreal fillOpacity = 0.07; // of the accent colour

    static inline const QString modifierOnlyNote = QStringLiteral(
        "Only modifier events were observed. If you also pressed a media/system key, it was not recorded; do not "
        "save this as that key combination. Left/right modifiers share one binding.");

    // `audio` must outlive the panel.
    explicit ShortcutRecorderPanel(AudioService& audio, QWidget* parent = nullptr);

    void refresh();
    QString label() const;
    void setLabel(const QString& label);

    WrappingLabel* message() const { return message_; }
    WrappingLabel* issue() const { return issue_; }
    WrappingLabel* draftTitle() const { return draftTitle_; }
    WrappingLabel* draftError() const { return draftError_; }
    WrappingLabel* draftWarning() const { return draftWarning_; }
    WrappingLabel* modifierNote() const { return modifierNote_; }
    QLineEdit* labelField() const { return label_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AudioService& audio_;
    WrappingLabel* message_;
    WrappingLabel* issue_;
    WrappingLabel* draftTitle_;
    WrappingLabel* draftError_;
    WrappingLabel* draftWarning_;
    WrappingLabel* modifierNote_;
    QLineEdit* label_;
    QPushButton* save_;
    QPushButton* retry_;
    QPushButton* cancel_;
};

} // namespace ov
