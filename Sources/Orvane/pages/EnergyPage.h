#pragma once
// The "Energy & Away" page of the main window, one column: the header, the
// guided quiet-stop check, the summary of the active rules, the status
// card (why processing is paused, Resume), the processing-mode note, the
// four rule cards (sleep timer, Away, lock and sleep, Keep Processing) and
// the footnote. Every switch and stepper writes through the energy
// controller's `configure` and the page refreshes at once, so an edit the
// controller refuses (a check runs, a quiet pause is pending) snaps back.
// Disabled as a whole while the service is busy; the rule cards while a
// guided check runs. Refreshes once per event-loop pass after the service
// or the controller changed. Main thread only.

#include "EnergyPauseReason.h"
#include "EnergySettings.h"
#include "RefreshScheduler.h"

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace ov {

class AudioService;
class Card;
class EnergyController;
class KeepProcessingControls;
class MintButton;
class SleepTimerControls;
class Stepper;
class SymbolLabel;
class TimerCheckCard;
class VoiceSwitch;
class WrappingLabel;

class EnergyPage : public QWidget {
    Q_OBJECT

public:
    static inline const QString footnote = QStringLiteral(
        "No shortcuts or key contents are monitored. Voice Standby isn’t offered in this build: fully pausing saves "
        "the capture/DSP work; voice wake would need a separately validated microphone-on detector and pre-roll.");

    // The status card's line: stopping, else by pause reason, else the
    // service's status while processing is wanted.
    static QString statusLine(bool busy, bool requested, std::optional<EnergyPauseReason> reason,
                              const std::string& status);

    EnergyPage(AudioService& audio, EnergyController& energy, QWidget* parent = nullptr);

    void refresh();

    TimerCheckCard* checkCard() const { return check_; }
    WrappingLabel* summary() const { return summary_; }
    SymbolLabel* statusTitle() const { return statusTitle_; }
    MintButton* resumeButton() const { return resume_; }
    WrappingLabel* status() const { return status_; }
    WrappingLabel* modeNote() const { return modeNote_; }
    QWidget* ruleCards() const { return rules_; }
    SleepTimerControls* timer() const { return timer_; }
    Stepper* quietStepper() const { return quiet_; }
    VoiceSwitch* awaySwitch() const { return away_; }
    QWidget* awayRow() const { return awayRow_; }
    Stepper* awayStepper() const { return awayMinutes_; }
    Stepper* cushionStepper() const { return cushion_; }
    VoiceSwitch* lockSwitch() const { return lock_; }
    VoiceSwitch* unlockSwitch() const { return unlock_; }
    VoiceSwitch* sleepSwitch() const { return sleep_; }
    VoiceSwitch* wakeSwitch() const { return wake_; }
    WrappingLabel* sleepNote() const { return sleepNote_; }
    KeepProcessingControls* keep() const { return keep_; }

private:
    // Binds a switch or a stepper to one field of the saved rules: a
    // request goes to `configure`, and every refresh shows the stored value.
    void bind(VoiceSwitch* control, bool EnergySettings::*field);
    void bind(Stepper* control, int EnergySettings::*field);

    AudioService& audio_;
    EnergyController& energy_;
    RefreshScheduler scheduler_;
    TimerCheckCard* check_;
    WrappingLabel* summary_;
    SymbolLabel* statusTitle_;
    MintButton* resume_;
    WrappingLabel* status_;
    WrappingLabel* modeNote_;
    QWidget* rules_;
    SleepTimerControls* timer_;
    Stepper* quiet_;
    VoiceSwitch* away_;
    QWidget* awayRow_;
    Stepper* awayMinutes_;
    Stepper* cushion_;
    VoiceSwitch* lock_;
    VoiceSwitch* unlock_;
    VoiceSwitch* sleep_;
    VoiceSwitch* wake_;
    WrappingLabel* sleepNote_;
    KeepProcessingControls* keep_;
    std::vector<std::pair<VoiceSwitch*, bool EnergySettings::*>> switches_;
    std::vector<std::pair<Stepper*, int EnergySettings::*>> steppers_;
};

} // namespace ov
