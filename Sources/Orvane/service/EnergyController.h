#pragma once
// The long-lived owner of the energy rules: loads and saves the settings,
// holds the one policy that decides pauses and resumes, reads the energy
// clock and the idle time, publishes what the energy page, the popover and
// the dashboard show, traces rule changes into the shared event log and hands
// every decision to the service through `onAction`. It never starts or stops
// audio itself. Main thread only.

#include "EnergyPauseReason.h"
#include "EnergyPolicy.h"
#include "EnergySettings.h"
#include "SleepTimerMode.h"
#include "TimerCheckFlow.h"
#include "WorkerSnapshot.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace ov {

class AudioEventRecording;
class UserDefaults;

class EnergyController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(ov::EnergySettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(std::optional<ov::EnergyPauseReason> reason READ reason NOTIFY reasonChanged)
    Q_PROPERTY(std::optional<int> timerRemaining READ timerRemaining NOTIFY timerRemainingChanged)
    Q_PROPERTY(std::optional<int> keepRemaining READ keepRemaining NOTIFY keepRemainingChanged)
    Q_PROPERTY(bool timerDue READ timerDue NOTIFY timerDueChanged)
    Q_PROPERTY(ov::SleepTimerMode timerMode READ timerMode NOTIFY timerModeChanged)
    Q_PROPERTY(ov::TimerCheckFlow timerCheck READ timerCheck NOTIFY timerCheckChanged)
    Q_PROPERTY(std::optional<std::string> timerCheckHelp READ timerCheckHelp NOTIFY timerCheckHelpChanged)

public:
    // Seconds of the continuous energy clock (CLOCK_BOOTTIME in the app).
    using Clock = std::function<double()>;
    // Seconds since the last keyboard or mouse input, or nothing when unknown.
    using IdleSource = std::function<std::optional<double>()>;
    using ActionHandler = std::function<void(const EnergyPolicy::Action&)>;

    static constexpr const char* settingsKey = "energySettings";
    static constexpr const char* explicitOptInKey = "energyExplicitOptInV2";
    static constexpr double extensionSeconds = 900; // "Add 15 min"
    static constexpr double longestTimerSeconds = 86400;

    // Loads the saved rules from `preferences` (none: nothing is read or
    // saved). `events` is the shared event log and must outlive the
    // controller. The idle source is asked only while the away rule could act;
    // the app passes the session's input-idle time.
    EnergyController(UserDefaults* preferences, AudioEventRecording& events, Clock clock, IdleSource idle,
        QObject* parent = nullptr);
    ~EnergyController() override;

    // Published values; each changes only through the operations below and
    // announces itself with its change signal.
    const EnergySettings& settings() const { return settings_; }
    std::optional<EnergyPauseReason> reason() const { return reason_; }
    std::optional<int> timerRemaining() const { return timerRemaining_; }
    std::optional<int> keepRemaining() const { return keepRemaining_; }
    bool timerDue() const { return timerDue_; }
    SleepTimerMode timerMode() const { return timerMode_; }
    const TimerCheckFlow& timerCheck() const { return timerCheck_; }
    const std::optional<std::string>& timerCheckHelp() const { return timerCheckHelp_; }

    const EnergyPolicy& policy() const { return policy_; }
    // The user's policy set aside while a guided quiet-stop check runs.
    const std::optional<EnergyPolicy>& savedCheckPolicy() const { return savedCheckPolicy_; }
    bool checkCancelRequested() const { return checkCancelRequested_; }

    // Called after publishing, with every action an operation hands on.
    void setOnAction(ActionHandler handler) { onAction_ = std::move(handler); }

    // One evaluation of the rules (the service's 1 s refresh).
    void tick(bool capturing);
    // Screen lock or inactive login session on or off.
    void setLocked(bool locked);
    // System sleep and wake.
    void setSleeping(bool sleeping);
    // The engine's answer to a quiet-pause request.
    void completeQuietPause(bool accepted);
    // One speech-detector observation from an engine report; publishes nothing.
    void receiveSpeech(bool detected);
    // Always On, push-to-process holds and shortcut recording hold the rules off.
    void setAutomaticPauseProtected(bool isProtected) { policy_.automaticPauseProtected = isProtected; }

    // Edits the rules on a copy; dropped while a check runs or a quiet pause
    // is pending. A change is published, traced and saved.
    void configure(const std::function<void(EnergySettings&)>& edit);

    // The views' timer and override operations; all do nothing while a
    // guided check runs.
    void startSleepTimer(int minutes);
    void extendSleepTimer();
    void clearSleepTimer();
    void keepProcessing(double seconds);
    void endKeepProcessing();

    // The guided quiet-stop check. It runs exactly while savedCheckPolicy()
    // holds the user's policy; `policy()` is then a test policy whose 3 s
    // timer really pauses processing at the end through the normal
    // quiet-pause path. Every way out puts the user's policy back.
    //
    // Starts a check; false, changing nothing, unless processing is meant
    // to run with no pause reason, no sleep timer, no Keep Processing and
    // no pending quiet pause, awake and not locked under the lock rule.
    bool beginTimerCheck();
    // One engine report; `workerNow` is the service's uptime when it handles
    // the report (the clock of the snapshot's times).
    void observeTimerCheck(const WorkerSnapshot& snapshot, double workerNow);
    // The user or the interface ends the check. While the final quiet check
    // is with the engine the cancel waits for its answer.
    void cancelTimerCheck(const std::string& message);
    // The system ends the check, in any phase.
    void interruptTimerCheck(const std::string& message);

    // The service's bookkeeping.
    void noteStart();
    void noteManualStop();
    void noteCaptureUnavailable();
    void restartQuietEvidence();

    // A start is refused while this holds: asleep, or locked under the lock
    // rule with no Keep Processing time left. Published with every other
    // value (`resumeBlockedChanged`), so Start buttons follow it.
    bool resumeBlocked() const;
    std::string automationSummary() const;
    // The explanation under the energy status, by pause reason.
    std::string detail() const;
    // "1:02:05" from an hour on, "1:05" below; negative counts as 0.
    static std::string remainingLabel(int seconds);

signals:
    void settingsChanged(const ov::EnergySettings& settings);
    void reasonChanged(std::optional<ov::EnergyPauseReason> reason);
    void timerRemainingChanged(std::optional<int> seconds);
    void keepRemainingChanged(std::optional<int> seconds);
    void timerDueChanged(bool due);
    void timerModeChanged(ov::SleepTimerMode mode);
    void timerCheckChanged(const ov::TimerCheckFlow& check);
    void timerCheckHelpChanged(const std::optional<std::string>& help);
    void resumeBlockedChanged(bool blocked);

private:
    bool checkRunning() const { return savedCheckPolicy_.has_value(); }
    // The check's paths of tick() and completeQuietPause(); `now` is the
    // operation's one clock reading.
    void tickTimerCheck(bool capturing, double now);
    void completeCheckPause(bool accepted, double now);
    void cancelCheck(const std::string& message, double now);
    void interruptCheck(const std::string& message, double now);
    // Ends the check with `phase` and `message` and the user's policy back.
    void endCheck(TimerCheckFlow::Phase phase, const std::string& message, double now);
    void restoreCheckPolicy(bool paused, double now);
    void refreshCheckHelp(double now);
    // Brings every published copy up to date at `now`.
    void publish(double now);
    bool resumeBlockedAt(double now) const;
    void hand(const std::optional<EnergyPolicy::Action>& action);
    void handAndRepublish(const std::optional<EnergyPolicy::Action>& action, double now);
    void traceRule(const std::string& event);
    void save(const char* key, Data value);
    void saveFlag(const char* key, bool value);
    void reportSaveFailure(const char* key);
    bool quietPausePending() const { return policy_.pendingQuietPause.has_value(); }

    EnergySettings settings_;
    std::optional<EnergyPauseReason> reason_;
    std::optional<int> timerRemaining_;
    std::optional<int> keepRemaining_;
    bool timerDue_ = false;
    bool resumeBlocked_ = false;
    SleepTimerMode timerMode_ = SleepTimerMode::afterQuiet;
    TimerCheckFlow timerCheck_;
    std::optional<std::string> timerCheckHelp_;
    // What the check operations change; publish() copies them into the two
    // published values above.
    TimerCheckFlow checkFlow_;
    std::optional<std::string> checkHelp_;

    // The guided quiet-stop check: non-nil while one runs, with the user's
    // policy waiting here and a test policy in `policy_`.
    std::optional<EnergyPolicy> savedCheckPolicy_;
    bool checkCancelRequested_ = false;
    EnergyPolicy policy_;
    UserDefaults* preferences_;
    AudioEventRecording& events_;
    Clock clock_;
    IdleSource idle_;
    ActionHandler onAction_;
};

} // namespace ov
