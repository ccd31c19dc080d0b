#pragma once
// The one main-thread controller between the user interface and the audio
// engine. It chooses the microphone, starts, stops, suspends and recovers the
// route, applies the energy rules and the hold shortcuts, protects the
// microphone's hardware input level and publishes everything the shell and
// the views show.
//
// One class, several source files that share the state declared here:
//   AudioService.cpp              construction, settings, event context
//   AudioServicePresentation.cpp  presentation value and status texts
//   AudioServiceCapture.cpp       start, stop, suspend, sleep and wake
//   AudioServiceReports.cpp       engine reports, refresh, settling, recovery
//   AudioServiceSelection.cpp     microphone choice, priority hand-off,
//                                 saved order, names, output choice
//   AudioServiceFallback.cpp      built-in safety fallback, Smart Switching
//                                 step, switching status
//   AudioServiceMonitoring.cpp    Listen Live
//   AudioServiceHold.cpp          processing mode, hold shortcuts, recording,
//                                 the push gate
//   AudioServiceVerification.cpp  the receiver check
//   AudioServiceGuidedCheck.cpp   the guided check's gate and hooks
//   AudioServiceFaultSimulation.cpp  diagnostic device loss, sleep and wake
//   AudioServiceInputProtection.cpp  hardware input-level protection
//
// Observation: every published value is assigned only when it differs and
// then announces itself with its change signal carrying the new value.
// Asynchronous results (engine completions and reports, the permission
// answer) carry the capture `generation` they were made for and are dropped
// when it moved on. Every closure that outlives a call holds the service
// through a QPointer. Main thread only.

#include "AudioDevice.h"
#include "AudioDeviceEvents.h"
#include "AudioEventRecording.h"
#include "AudioSystem.h"
#include "AudioWorking.h"
#include "CaptureSelectionMode.h"
#include "ClassifiedAudioInventory.h"
#include "EnergyController.h"
#include "EnergyPolicy.h"
#include "HoldShortcutObserving.h"
#include "HoldTrigger.h"
#include "InputGainCapability.h"
#include "InputGainProtection.h"
#include "MicrophoneInputChoice.h"
#include "MicrophonePermission.h"
#include "MicrophonePriorityProfile.h"
#include "PreferredMicrophone.h"
#include "ProcessingMode.h"
#include "ServiceTimer.h"
#include "ShortcutObserverHealth.h"
#include "ShortcutRecordingState.h"
#include "SmartMicPolicy.h"
#include "SmartMicSettings.h"
#include "Uuid.h"
#include "WorkerSnapshot.h"
// The presentation type belongs to the shell, which shows it; the service
// chooses the value and needs only this one header of the shell.
#include "../shell/ProcessingPresentation.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

class MainQueue;
class MeterMailbox;
class UserDefaults;

// The engine's latest report and the meter mailbox shared with the engine.
class AudioTelemetry final : public QObject {
    Q_OBJECT

public:
    explicit AudioTelemetry(std::shared_ptr<MeterMailbox> meters, QObject* parent = nullptr);

    // Starts as the empty snapshot.
    const WorkerSnapshot& value() const { return value_; }
    void setValue(const WorkerSnapshot& value);
    // Fixed at construction; meter views read it directly.
    const std::shared_ptr<MeterMailbox>& meters() const { return meters_; }

signals:
    void valueChanged(const ov::WorkerSnapshot& value);

private:
    WorkerSnapshot value_;
    std::shared_ptr<MeterMailbox> meters_;
};

// A Listen Live confirmation waiting for the user.
struct MonitoringConsent {
    Uuid id;
    AudioDevice device;
    // The confirmation also carries the full-level notice (the headphones get
    // the processed voice at unity gain), which the user has not accepted yet.
    bool explainsFullLevel = false;

    friend bool operator==(const MonitoringConsent&, const MonitoringConsent&) = default;
};

class AudioService final : public QObject {
    Q_OBJECT

public:
    using DeviceList = std::vector<AudioDevice>;
    using Enumerate = std::function<DeviceList()>;
    // The system's default input device, or nothing when it cannot be read.
    using DefaultInputDevice = std::function<std::optional<AudioObjectID>()>;
    using Clock = std::function<double()>;
    using InspectGain = std::function<std::optional<InputGainCapability>(const AudioDevice&)>;
    using ReduceGain = std::function<std::optional<InputGainCapability>(
        const AudioDevice&, const InputGainCapability& expected, float targetDB)>;
    using DeviceEventsFactory =
        std::function<std::unique_ptr<AudioDeviceEvents>(AudioDeviceEvents::Changed changed)>;
    // Observes the application losing focus; releasing the token ends it.
    using ObservationToken = std::shared_ptr<void>;
    using FocusLossObserver = std::function<ObservationToken(std::function<void()> lostFocus)>;
    using LinePrinter = std::function<void(std::string_view line)>;
    using StopCompletion = std::function<void()>;

    // Everything the service is built from, in the order it is used. An
    // empty function takes the default named beside it.
    struct Parameters {
        CaptureSelectionMode selectionMode = CaptureSelectionMode::priority;
        // Starting microphone order; none: built from the saved keys.
        std::optional<MicrophonePriorityProfile> priorityProfile;
        // Required: the engine.
        std::shared_ptr<AudioWorking> worker;
        // Default: the device list of the installed audio system.
        Enumerate enumerate;
        // Default: the sound server's permission (always authorized).
        std::shared_ptr<MicrophonePermission> permission;
        // None: nothing is read or written. Must outlive the service.
        UserDefaults* preferences = nullptr;
        // Adds the device-change listener and the 1 s refresh timer.
        bool pollDevices = false;
        // Wall-clock seconds since the epoch. Default: the system clock.
        Clock now;
        // System uptime seconds. Default: CLOCK_MONOTONIC.
        Clock uptime;
        // Default: the hardware input volume through the audio system.
        InspectGain inspectGain;
        ReduceGain reduceGain;
        // Seconds that keep counting through system sleep. Default:
        // CLOCK_BOOTTIME.
        Clock energyClock;
        // None: the desktop session's idle time (see SessionIdleTime).
        std::optional<EnergyController::IdleSource> idleSeconds;
        // Required: the sink of every service event. Must outlive the service.
        AudioEventRecording* events = nullptr;
        // Default: no keyboard observation (every observer reports an issue).
        ShortcutObserverFactory makeShortcutObserver;

        // What the platform hands the service on Linux.
        // Required: posts to the main thread (permission answers, delayed work).
        MainQueue* mainQueue = nullptr;
        // Default: the 'dIn ' property of the installed audio system.
        DefaultInputDevice defaultInputDevice;
        // Default: listeners on the installed audio system.
        DeviceEventsFactory makeDeviceEvents;
        // Default: QTimer on the main event loop.
        ServiceTimerFactory makeTimer;
        // Default: none (a recording then never ends on focus loss).
        FocusLossObserver observeFocusLoss;
        // Whether the program runs with "--diagnostics". Default: looks at
        // QCoreApplication::arguments() at every call.
        std::function<bool()> diagnostics;
        // Default: one flushed standard-output line.
        LinePrinter printLine;
        // Host seconds of audio timestamps and receiver lines. Default:
        // CLOCK_MONOTONIC, like the bridge's host clock.
        Clock hostSeconds;
    };

    static constexpr std::string_view initTrigger =
        "init(selectionMode:priorityProfile:worker:enumerate:permission:requestPermission:preferences:"
        "pollDevices:now:uptime:inspectGain:reduceGain:energyClock:idleSeconds:events:makeShortcutObserver:)";
    static constexpr double reportStaleSeconds = 2.5;
    static constexpr double wakeDelaySeconds = 2.0;
    static constexpr double refreshSeconds = 1.0;
    static constexpr double refreshToleranceSeconds = 0.1;
    static constexpr double settlingSeconds = 0.25;
    static constexpr int maxProcessedNameScalars = 48;
    static constexpr const char* builtInLoopbackUID = "BlackHole2ch_UID";
    // A receiver check ends this long after its own length when the
    // receiver has not answered: launch, the permission answer and the
    // comparison take a few seconds together.
    static constexpr double verificationAnswerMarginSeconds = 30.0;

    explicit AudioService(Parameters parameters, QObject* parent = nullptr);
    // Stops both timers and the focus observation; does not stop the engine
    // (the shell stops processing before the process quits).
    ~AudioService() override;
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    // --- Published state -------------------------------------------------
    ProcessingPresentation processingPresentation() const { return processingPresentation_; }
    ProcessingMode processingMode() const { return processingMode_; }
    const std::vector<HoldTrigger>& holdTriggers() const { return holdTriggers_; }
    bool shortcutHeld() const { return shortcutHeld_; }
    const std::optional<std::string>& shortcutIssue() const { return shortcutIssue_; }
    const std::set<Uuid>& activeShortcutIDs() const { return activeShortcutIDs_; }
    const ShortcutRecordingState& shortcutRecording() const { return shortcutRecording_; }
    bool recordingShortcut() const { return recordingShortcut_; }
    const std::optional<std::string>& shortcutEditError() const { return shortcutEditError_; }
    const ShortcutObserverHealth& shortcutHealth() const { return shortcutHealth_; }
    const DeviceList& devices() const { return devices_; }
    const std::string& inputUID() const { return inputUID_; }
    // Empty: meters only.
    const std::string& outputUID() const { return outputUID_; }
    bool bypass() const { return bypass_; }
    bool noiseReduction() const { return noiseReduction_; }
    bool automaticLeveling() const { return automaticLeveling_; }
    const std::string& processedName() const { return processedName_; }
    const std::string& appearance() const { return appearance_; }
    bool testIsOpen() const { return testIsOpen_; }
    const std::string& monitorUID() const { return monitorUID_; }
    bool monitorRequested() const { return monitorRequested_; }
    bool monitorBusy() const { return monitorBusy_; }
    const std::string& monitorMessage() const { return monitorMessage_; }
    float monitorVolume() const { return monitorVolume_; }
    bool updateCycleActive() const { return updateCycleActive_; }
    bool requested() const { return requested_; }
    bool busy() const { return busy_; }
    bool isRunning() const { return isRunning_; }
    bool captureIsLive() const { return captureIsLive_; }
    const std::string& status() const { return status_; }
    const std::optional<std::string>& lastRouteError() const { return lastRouteError_; }
    const std::optional<std::string>& deliveryWarning() const { return deliveryWarning_; }
    bool workerReportStale() const { return workerReportStale_; }
    const std::optional<std::string>& startupNotice() const { return startupNotice_; }
    const std::string& verificationStatus() const { return verificationStatus_; }
    bool isVerifying() const { return isVerifying_; }
    const std::optional<InputGainCapability>& inputGain() const { return inputGain_; }
    bool inputProtectionEnabled() const { return inputProtectionEnabled_; }
    const std::string& inputProtectionMessage() const { return inputProtectionMessage_; }
    const SmartMicSettings& smart() const { return smart_; }
    bool smartPaused() const { return smartPaused_; }
    const std::string& switchingStatus() const { return switchingStatus_; }
    const MicrophonePriorityProfile& priorityProfile() const { return priorityProfile_; }
    const std::map<std::string, std::string>& priorityFailures() const { return priorityFailures_; }
    const std::string& manualInputOverrideUID() const { return manualInputOverrideUID_; }

    AudioTelemetry& telemetry() const { return *telemetry_; }
    EnergyController& energy() const { return *energy_; }
    const ClassifiedAudioInventory& inventory() const { return inventory_; }
    CaptureSelectionMode selectionMode() const { return selectionMode_; }
    const std::optional<MonitoringConsent>& pendingMonitoringConsent() const { return pendingMonitoringConsent_; }

    // --- Settings (construction and settings views) ----------------------
    // Every set, also of the current value, cancels a guided check, tells the
    // engine and records "BYPASS true" or "BYPASS false".
    void setBypass(bool bypass);
    void setNoiseReduction(bool on);
    void setAutomaticLeveling(bool on);
    void setAppearance(const std::string& appearance);
    void setTestIsOpen(bool open);
    void setUpdateCycleActive(bool active);
    // Drops control characters, keeps the first 48 Unicode scalars, trims
    // white space; empty gives "Orvane". Saved under "processedName".
    void renameProcessed(const std::string& name);
    // Noise reduction and leveling on, bypass off, each with its effects.
    void restoreApprovedSound();
    // The application was hidden, or the main window closed or minimised.
    void noteWindowHidden(const std::string& trigger);

    // --- Presentation and status texts -----------------------------------
    bool pushStandby() const;
    std::string processingModeDescription() const;
    std::string microphoneStateLabel() const;
    std::string energyStatusTitle() const;
    std::optional<std::string> routeNotice() const;

    // --- Capture lifecycle -----------------------------------------------
    void start();
    void startAtLaunch();
    // `completion` runs once the engine has stopped. It runs exactly once
    // also when a newer start or stop overtook this one (the service's state
    // is then left to the newer operation), so that a caller such as quit
    // never waits forever; it does not run when the service is gone.
    void stop(const std::string& trigger, StopCompletion completion = {});
    void prepareForSleep();
    void resumeAfterWake();
    bool canStart() const;

    // --- Refresh ---------------------------------------------------------
    void refresh();

    // --- Microphone selection --------------------------------------------
    // The usable physical microphones without the delivery output.
    DeviceList inputs() const;
    std::optional<AudioDevice> selectedInput() const;
    std::optional<AudioDevice> selectedOutput() const;
    std::vector<std::string> capturePreferenceUIDs() const;
    std::vector<MicrophoneInputChoice> microphoneChoices() const;
    struct PriorityRow {
        std::string title;
        std::string uid;
        bool available = false;
        friend bool operator==(const PriorityRow&, const PriorityRow&) = default;
    };
    std::vector<PriorityRow> priorityRows() const;
    DeviceList availableMicrophonesToAdd() const;
    std::string microphoneOrderSummary() const;
    std::string microphoneName(const std::string& uid) const;
    void chooseMicrophone(const std::string& uid);
    void chooseAutomaticMicrophone();
    void chooseOutput(const std::string& uid);
    void addPreferredMicrophone(const std::string& uid);
    void removePreferredMicrophone(const std::string& uid);
    void movePreferredMicrophone(const std::string& uid, int offset);
    // The resume buttons of Smart Switching.
    void resumeAutomaticSwitching();

    // --- Listen Live -----------------------------------------------------
    void setMonitorVolume(float volume);
    std::optional<AudioDevice> selectedMonitor() const;
    bool canMonitor() const;
    void chooseMonitor(const std::string& uid);
    std::optional<MonitoringConsent> requestMonitoring();
    void confirmMonitoring(const MonitoringConsent& consent);
    void cancelMonitoringConsent(const MonitoringConsent& consent);
    void stopMonitoring(const std::string& message);

    // --- Hold to process -------------------------------------------------
    void setProcessingMode(ProcessingMode mode);
    void setHoldTriggers(const std::vector<HoldTrigger>& triggers);
    void beginShortcutRecording(const std::optional<Uuid>& editing, bool requestPermission);
    void saveRecordedShortcut(const std::string& label);
    void cancelShortcutRecording();
    void rearmShortcutObservation();
    // The application lost focus (the shell calls it): a running shortcut
    // recording ends without changing a binding.
    void noteApplicationResignedActive();

    // --- Receiver check, guided-check gate, fault simulation -------------
    void verifyRoute(int seconds);
    std::optional<std::string> timerCheckUnavailable() const;
    void beginGuidedCheck();
    void simulateRouteLoss();
    void simulateHeadphoneLoss();
    void simulateConfiguredLoss(bool both);
    void simulatePriorityLoss(bool externals);
    void simulateSleepWake();
    void restorePriorityAvailability();
    // The check card's "Retry check": nothing while busy; otherwise the
    // running check is cancelled and a new one begins.
    void retryGuidedCheck();
    // The program runs with "--diagnostics" or "--recovery-checks", so the
    // settings page shows the simulations.
    bool faultSimulationsOffered() const;

    // --- Input-level protection ------------------------------------------
    void approveInputProtection();
    void disableInputProtection();

signals:
    void processingPresentationChanged(ov::ProcessingPresentation value);
    void processingModeChanged(ov::ProcessingMode value);
    void holdTriggersChanged(const std::vector<ov::HoldTrigger>& value);
    void shortcutHeldChanged(bool value);
    void shortcutIssueChanged(const std::optional<std::string>& value);
    void activeShortcutIDsChanged(const std::set<ov::Uuid>& value);
    void shortcutRecordingChanged(const ov::ShortcutRecordingState& value);
    void recordingShortcutChanged(bool value);
    void shortcutEditErrorChanged(const std::optional<std::string>& value);
    void shortcutHealthChanged(const ov::ShortcutObserverHealth& value);
    void devicesChanged(const std::vector<ov::AudioDevice>& value);
    void inputUIDChanged(const std::string& value);
    void outputUIDChanged(const std::string& value);
    void bypassChanged(bool value);
    void noiseReductionChanged(bool value);
    void automaticLevelingChanged(bool value);
    void processedNameChanged(const std::string& value);
    void appearanceChanged(const std::string& value);
    void testIsOpenChanged(bool value);
    void monitorUIDChanged(const std::string& value);
    void monitorRequestedChanged(bool value);
    void monitorBusyChanged(bool value);
    void monitorMessageChanged(const std::string& value);
    void monitorVolumeChanged(float value);
    void updateCycleActiveChanged(bool value);
    void requestedChanged(bool value);
    void busyChanged(bool value);
    void isRunningChanged(bool value);
    void captureIsLiveChanged(bool value);
    void statusChanged(const std::string& value);
    void lastRouteErrorChanged(const std::optional<std::string>& value);
    void deliveryWarningChanged(const std::optional<std::string>& value);
    void workerReportStaleChanged(bool value);
    void startupNoticeChanged(const std::optional<std::string>& value);
    void verificationStatusChanged(const std::string& value);
    void isVerifyingChanged(bool value);
    void inputGainChanged(const std::optional<ov::InputGainCapability>& value);
    void inputProtectionEnabledChanged(bool value);
    void inputProtectionMessageChanged(const std::string& value);
    void smartChanged(const ov::SmartMicSettings& value);
    void smartPausedChanged(bool value);
    void switchingStatusChanged(const std::string& value);
    void priorityProfileChanged(const ov::MicrophonePriorityProfile& value);
    void priorityFailuresChanged(const std::map<std::string, std::string>& value);
    void manualInputOverrideUIDChanged(const std::string& value);
    void pendingMonitoringConsentChanged(const std::optional<ov::MonitoringConsent>& value);

private:
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    static constexpr double distantFuture = std::numeric_limits<double>::infinity();

    // Assigns `value` to `member` when it differs and emits `changed` with the
    // new value; says whether it changed.
    template <typename T, typename Signal>
    bool publish(T& member, const T& value, Signal changed)
    {
        if (member == value) {
            return false;
        }
        member = value;
        (this->*changed)(member);
        return true;
    }

    // --- Construction and event context (AudioService.cpp) ---------------
    // Fills what the caller left empty with the process's standard pieces.
    void applyPlatformDefaults(Parameters& parameters);
    void loadMicrophoneOrder(const std::optional<MicrophonePriorityProfile>& given);
    // The name of a uid in the first saved order: a present device's, a
    // remembered one, or the role slot's generic name.
    std::string firstOrderName(const std::string& uid, const MicrophonePriorityProfile& profile) const;
    void updateProcessing();
    // Records one service event with its 23 context fields and, under
    // "--diagnostics", prints "EVENT <host seconds> <name>".
    void diagnostic(const std::string& event, const std::string& reason, const std::string& trigger);
    EventFields contextFields(const std::string& reason, const std::string& trigger) const;
    bool diagnosticsEnabled() const;
    void printLine(std::string_view line) const;
    void savePreference(const char* key, const std::string& value);
    void savePreference(const char* key, bool value);

    // The presentation inputs: each set re-derives the presentation.
    void setRequested(bool value);
    void setBusy(bool value);
    void setIsRunning(bool value);
    void setCaptureIsLive(bool value);
    void setWorkerReportStale(bool value);
    void setDeliveryWarning(const std::optional<std::string>& value);
    void setStatus(const std::string& value);
    void setSnapshot(const WorkerSnapshot& snapshot);

    // --- Presentation (AudioServicePresentation.cpp) ---------------------
    void refreshProcessingPresentation();
    ProcessingPresentation derivePresentation() const;
    bool observerAwaitsVerification() const;

    // --- Capture lifecycle (AudioServiceCapture.cpp) ---------------------
    void requestStart(bool waitForSavedRoute, const std::string& trigger);
    void answerPermission(bool granted, int requestGeneration);
    // Ends a request that cannot go on: a guided check ends, the energy rules
    // learn that capture is unavailable, the status says why.
    void refuseStart(const std::string& status);
    void begin();
    void completeStart(const std::optional<std::string>& message, int session, const AudioDevice& input,
                       const std::optional<AudioDevice>& output);
    void stopCapture(bool fading, StopCompletion completion = {});
    void completeStop(int stopGeneration, const StopCompletion& completion);
    void suspend(const std::string& message, bool fading);
    void completeSuspend(int suspendGeneration);
    void handleEnergyAction(const EnergyPolicy::Action& action);
    void requestQuietEnergyPause(double seconds);
    void completeQuietPause(bool accepted, int requestGeneration);
    // Posts the stop or the switch stop to the engine; `done` runs on the
    // main queue with the service still alive.
    void stopEngine(bool fading, std::function<void(AudioService&)> done);
    void forgetSmartReadiness();
    // The same capture device for a route: uid, id, rate, input channels,
    // buffer frames, alive flag and input terminal type agree.
    static bool sameCaptureDevice(const AudioDevice& a, const AudioDevice& b);
    // The opened route still equals the selection.
    bool routeMatchesSelection(const AudioDevice& input, const std::optional<AudioDevice>& output) const;

    // --- Reports, refresh, settling, recovery (AudioServiceReports.cpp) --
    void handleReport(int session, const WorkerSnapshot& snapshot);
    void handleFailureReport(const WorkerSnapshot& snapshot);
    void handleLiveReport(const WorkerSnapshot& snapshot);
    void printMetrics(const WorkerSnapshot& snapshot);
    void handleGateReport(int session, std::uint64_t token, bool confirmed);
    void handleDeviceChange(AudioObjectID object);
    DeviceList visibleDevices() const;
    void updateDeviceWatches();
    void routeStep();
    void manualRouteStep();
    void scheduleSettling();
    void settlingTick();
    bool settlingDone() const;
    void stopSettling();
    void noteRouteFailure(const std::string& message);

    // --- Selection and fallback (AudioServiceSelection.cpp, -Fallback.cpp)
    bool automatic() const;
    bool protectCurrentPriority() const;
    void setPreferredMicrophones(const std::vector<PreferredMicrophone>& list);
    void applyInputPreference();
    void observePriorityProfile();
    void persistMicrophoneOrder();
    void rememberNames();
    void refreshPriority();
    bool refreshBuiltInSafetyFallback();
    void refreshAutomatic();
    void updateSwitchingStatus();

    // --- Listen Live, hold to process, receiver check, guided check, fault
    // simulation and input protection -------------------------------------
    void startMonitoring(bool confirmedHeadphones);
    void completeMonitoring(int opening, const AudioDevice& device, const std::optional<std::string>& error);
    void configureShortcutObservation(bool requestPermission);
    // Observer callbacks, made for shortcut generation `generation`.
    void handleShortcutChange(int generation, bool held, const std::optional<std::string>& issue);
    void handleRecordEvent(int generation, const NormalizedHoldEvent& event);
    // setHoldTriggers, saying whether the list was taken.
    bool applyHoldTriggers(const std::vector<HoldTrigger>& triggers);
    // Ends a recording without saving and shows `message` in the recorder.
    void endShortcutRecording(const std::string& message);
    void endRecorderFocusObservation();
    void updateProcessingGate();
    void considerInputProtection(const WorkerSnapshot& snapshot);
    // The receiver check's progress line for the refresh.
    void updateVerificationProgress();
    void handleVerificationLine(int check, int seconds, const std::string& line);
    // Ends the running check with `status` and tells the engine.
    void finishVerification(const std::string& status);
    void abandonUnansweredVerification(int check);
    void simulateLoss(std::set<std::string> uids, double seconds);
    // The guided check's hooks into the energy controller.
    void interruptTimerCheck(const std::string& message);
    void cancelTimerCheck(const std::string& message);
    void observeTimerCheck(const WorkerSnapshot& snapshot);

    // --- Published state, in declaration order ---------------------------
    ProcessingPresentation processingPresentation_ = ProcessingPresentation::inactive;
    ProcessingMode processingMode_ = ProcessingMode::alwaysOn;
    std::vector<HoldTrigger> holdTriggers_;
    bool shortcutHeld_ = false;
    std::optional<std::string> shortcutIssue_;
    std::set<Uuid> activeShortcutIDs_;
    ShortcutRecordingState shortcutRecording_;
    bool recordingShortcut_ = false;
    std::optional<std::string> shortcutEditError_;
    ShortcutObserverHealth shortcutHealth_;
    DeviceList devices_;
    std::string inputUID_;
    std::string outputUID_;
    bool bypass_ = false;
    bool noiseReduction_ = true;
    bool automaticLeveling_ = true;
    std::string processedName_ = "Orvane";
    std::string appearance_ = "system";
    bool testIsOpen_ = false;
    std::string monitorUID_;
    bool monitorRequested_ = false;
    bool monitorBusy_ = false;
    std::string monitorMessage_ = "Listening is off. Choose headphones to test your mic.";
    float monitorVolume_ = 0;
    bool updateCycleActive_ = false;
    bool requested_ = false;
    bool busy_ = false;
    bool isRunning_ = false;
    bool captureIsLive_ = false;
    std::string status_ = "Stopped";
    std::optional<std::string> lastRouteError_;
    std::optional<std::string> deliveryWarning_;
    bool workerReportStale_ = false;
    std::optional<std::string> startupNotice_;
    std::string verificationStatus_;
    bool isVerifying_ = false;
    std::optional<InputGainCapability> inputGain_;
    bool inputProtectionEnabled_ = false;
    std::string inputProtectionMessage_ = "Hardware input protection is off. No input level is changed.";
    SmartMicSettings smart_;
    bool smartPaused_ = false;
    std::string switchingStatus_ = "Smart Switching is off";
    MicrophonePriorityProfile priorityProfile_;
    std::map<std::string, std::string> priorityFailures_;
    std::string manualInputOverrideUID_;

    // --- Private state, in declaration order -----------------------------
    std::uint64_t gateToken_ = 0;
    bool gateAcknowledged_ = false;
    ObservationToken recorderFocusObserver_;
    std::optional<ProcessingMode> lastGateMode_;
    bool lastGateHeld_ = false;
    bool lastGateFailOpen_ = false;
    std::optional<bool> lastPauseProtection_;
    double shortcutTailUntil_ = distantPast; // uptime seconds
    int shortcutGeneration_ = 0;
    std::unique_ptr<HoldShortcutObserving> shortcutObserver_;
    ShortcutObserverFactory makeShortcutObserver_;
    ClassifiedAudioInventory inventory_;
    double lastWorkerReportAt_ = distantPast; // uptime seconds
    std::unique_ptr<AudioTelemetry> telemetry_;
    std::unique_ptr<EnergyController> energy_;
    InputGainProtection inputProtection_;
    std::uint64_t priorInputRails_ = 0;
    InspectGain inspectGain_;
    ReduceGain reduceGain_;
    std::optional<double> verificationStart_; // host seconds
    int verificationSeconds_ = 45;
    int verificationGeneration_ = 0;
    std::optional<double> simulatedLossUntil_; // wall seconds
    std::set<std::string> simulatedLossUIDs_;
    SmartMicPolicy policy_;
    CaptureSelectionMode selectionMode_;
    bool sleeping_ = false;
    double wakeReady_ = distantPast; // uptime seconds
    bool pendingCapture_ = false;
    bool nextStartFades_ = false;
    std::optional<std::string> safetyOriginUID_;
    std::optional<std::string> safetyTargetUID_;
    double safetyLossAt_ = distantPast; // uptime seconds
    std::optional<std::string> failedCaptureUID_;
    std::optional<std::string> explicitManualSelectionUID_;
    bool pendingOrderChange_ = false;
    std::unique_ptr<AudioDeviceEvents> deviceEvents_;
    std::unique_ptr<ServiceTimer> settlingTimer_;
    bool pollsDevices_ = false;
    std::map<std::string, std::string> names_;
    Clock uptime_;
    std::shared_ptr<AudioWorking> worker_;
    Enumerate enumerate_;
    std::shared_ptr<MicrophonePermission> permission_;
    UserDefaults* preferences_ = nullptr;
    Clock now_;
    std::unique_ptr<ServiceTimer> refreshTimer_;
    int generation_ = 0;
    std::optional<AudioDevice> activeInput_;
    std::optional<AudioDevice> activeOutput_;
    double retryAfter_ = distantPast; // wall seconds
    int retryCount_ = 0;
    double lastDiagnostic_ = distantPast; // wall seconds
    AudioEventRecording* events_;
    int monitorGeneration_ = 0;
    std::optional<AudioDevice> activeMonitor_;
    bool monitoringLevelAcknowledged_ = false;
    std::optional<MonitoringConsent> pendingMonitoringConsent_;

    // What the platform handed in (see Parameters).
    MainQueue* mainQueue_;
    DefaultInputDevice defaultInputDevice_;
    ServiceTimerFactory makeTimer_;
    FocusLossObserver observeFocusLoss_;
    std::function<bool()> diagnostics_;
    LinePrinter printLine_;
    Clock hostSeconds_;
};

} // namespace ov
