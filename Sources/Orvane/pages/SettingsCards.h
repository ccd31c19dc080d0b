#pragma once
// Three cards of the settings page:
//   SmartMicSettingsView  the automatic microphone priority list: the mode
//                         line, one row per saved microphone (its state,
//                         move and remove buttons, the device identifier
//                         under a disclosure), "Add microphone…" and notes;
//   InputGainControls     the input headroom section of the Advanced card:
//                         what the driver's input-level control offers and
//                         the session's approval of downward-only protection,
//                         after a consent alert;
//   UpdatesSettingsView   the update card: the wrapper's sentence, a manual
//                         check and the beta switch.
// They follow every change signal of their owners and push the values into
// the widgets they keep; priority rows are keyed by the microphone's uid, so
// an open disclosure survives a reorder. Outside text (device names, uids)
// is plain text. Main thread only.

#include "Card.h"
#include "RefreshScheduler.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ov {

class AppUpdates;
class AudioService;
class DisclosureGroup;
class PullDownButton;
class VoiceSwitch;
class WrappingLabel;

// One saved microphone of the priority list.
class PriorityRowView final : public QWidget {
    Q_OBJECT

public:
    PriorityRowView(const std::string& uid, QWidget* parent = nullptr);

    // Shows the row at `position` (from 1) of `count`.
    void display(int position, int count, const QString& title, const QString& state, bool inUse,
                 const QString& help);

    const std::string& uid() const { return uid_; }
    WrappingLabel* title() const { return title_; }
    WrappingLabel* state() const { return state_; }
    QToolButton* earlier() const { return earlier_; }
    QToolButton* later() const { return later_; }
    QToolButton* remove() const { return remove_; }
    DisclosureGroup* identifier() const { return identifier_; }

signals:
    void moveRequested(const std::string& uid, int offset);
    void removeRequested(const std::string& uid);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tint();

    std::string uid_;
    WrappingLabel* title_;
    WrappingLabel* state_;
    QToolButton* earlier_;
    QToolButton* later_;
    QToolButton* remove_;
    DisclosureGroup* identifier_;
};

class SmartMicSettingsView final : public Card {
    Q_OBJECT

public:
    static inline const QString switchingNote = QStringLiteral(
        "Disconnected entries stay saved by device ID. Automatic uses only this list. A manual choice falls back "
        "through this list, then returns to that exact mic. New devices settle for 1.5 seconds; promotions wait at "
        "least 5 seconds and a 1.5-second speech pause. Losing a mic falls back without waiting for speech. "
        "Switching can cause a brief gap.");
    static inline const QString scopeNote = QStringLiteral(
        "Only Orvane\u2019s capture input changes. Listening, system defaults and Orvane Mic in other apps stay "
        "separate. Stop stays stopped.");

    explicit SmartMicSettingsView(AudioService& audio, QWidget* parent = nullptr);

    void refresh();

    QLabel* modeLine() const { return mode_; }
    // The rows in list order.
    std::vector<PriorityRowView*> rows() const;
    WrappingLabel* emptyNotice() const { return empty_; }
    PullDownButton* addMenu() const { return add_; }

private:
    AudioService& audio_;
    RefreshScheduler scheduler_;
    QLabel* mode_;
    QVBoxLayout* rowsColumn_;
    std::map<std::string, PriorityRowView*> rows_;
    WrappingLabel* empty_;
    PullDownButton* add_;
};

class InputGainControls final : public QWidget {
    Q_OBJECT

public:
    static inline const QString alertTitle = QStringLiteral("Allow shared microphone input-level changes?");
    static inline const QString alertMessage = QStringLiteral(
        "Orvane may reduce this microphone\u2019s shared input level in steps up to 3 dB, at most 9 dB per session, "
        "and will read back every change. Other apps using this microphone are affected. It never increases "
        "hardware gain or restores it automatically. Stop, switching or reconnecting disables this approval. This "
        "may not prevent ADC clipping if the driver\u2019s control is digital.");

    explicit InputGainControls(AudioService& audio, QWidget* parent = nullptr);

    void refresh();
    // "Driver reports … dB input level. …", or the text for no control.
    static QString levelText(const AudioService& audio);

    WrappingLabel* level() const { return level_; }
    QPushButton* enableButton() const { return enable_; }
    QPushButton* disableButton() const { return disable_; }
    WrappingLabel* message() const { return message_; }
    // The consent alert while it is open (`confirm` true).
    QMessageBox* alert() const { return alert_; }
    bool confirm() const { return alert_ != nullptr; }

private:
    void askConsent();

    AudioService& audio_;
    RefreshScheduler scheduler_;
    WrappingLabel* level_;
    QPushButton* enable_;
    QPushButton* disable_;
    WrappingLabel* message_;
    QPointer<QMessageBox> alert_;
};

class UpdatesSettingsView final : public Card {
    Q_OBJECT

public:
    static inline const QString note = QStringLiteral(
        "Checks are manual and installation asks first. Stop processing before updating. Turning beta off waits "
        "for a newer stable release; it does not install an older version.");

    // Follows the service too: whether a check may begin depends on it.
    UpdatesSettingsView(AppUpdates& updates, AudioService& audio, QWidget* parent = nullptr);

    void refresh();

    WrappingLabel* message() const { return message_; }
    QPushButton* checkButton() const { return check_; }
    VoiceSwitch* betaSwitch() const { return beta_; }

private:
    AppUpdates& updates_;
    RefreshScheduler scheduler_;
    WrappingLabel* message_;
    QPushButton* check_;
    VoiceSwitch* beta_;
};

} // namespace ov
