// The capture lifecycle: start with permission, open, stop, suspend, system
// sleep and wake, and the energy rules' actions. Every start, stop and
// suspend advances `generation`; a completion, report or permission answer
// made for an older value changes nothing.

#include "AudioService.h"

#include "MainQueue.h"
#include "MeterMailbox.h"
#include "NumberFormat.h"
#include "UserDefaults.h"

#include <QPointer>

#include <utility>

namespace ov {

namespace {

// Also used by answerPermission, so a denial that arrives after the prompt is logged under the
// same origin as one found at once in requestStart.
constexpr const char* requestStartTrigger = "requestStart(waitForSavedRoute:trigger:)";
constexpr const char* captureUnavailableCheck =
    "Check ended because capture is unavailable. Original settings restored.";
// startAtLaunch shows this text when its own status check fails. The shorter one below is for
// requestStart, when the status was authorized at that check but reads notDetermined a moment
// later.
constexpr const char* launchNoticeWithSettings = "Automatic start needs microphone permission. Press Start "
                                                 "processing to allow access or review Orvane in System Settings.";
constexpr const char* launchNotice = "Automatic start needs microphone permission. Press Start processing to allow "
                                     "access.";

} // namespace

// A device counts as unchanged while these fields agree. A microphone that comes back with the
// same uid but a new id, or whose rate goes from 48000 to 44100, is a different capture device,
// and a route opened on the old values must be left. The name is not compared.
bool AudioService::sameCaptureDevice(const AudioDevice& a, const AudioDevice& b)
{
    return a.uid == b.uid && a.id == b.id && a.rate == b.rate && a.inputs == b.inputs &&
           a.bufferFrames == b.bufferFrames && a.alive == b.alive && a.inputTerminalType == b.inputTerminalType;
}

// The output is compared as a whole optional, so a meters-only route matches while
// selectedOutput() is empty and stops matching once an output is selected. With no selected input
// the answer is false, which makes the callers leave the route.
bool AudioService::routeMatchesSelection(const AudioDevice& input, const std::optional<AudioDevice>& output) const
{
    const auto selected = selectedInput();
    return selected && sameCaptureDevice(*selected, input) && selectedOutput() == output;
}

// --- Start ----------------------------------------------------------------

void AudioService::start()
{
    publish(startupNotice_, std::optional<std::string>{}, &AudioService::startupNoticeChanged);
    requestStart(false, "start()");
}

void AudioService::startAtLaunch()
{
    if (permission_->status() == MicrophoneAuthorization::authorized) {
        publish(startupNotice_, std::optional<std::string>{}, &AudioService::startupNoticeChanged);
        requestStart(true, "launch.preference");
        return;
    }
    // The launch never prompts.
    publish(startupNotice_, std::optional<std::string>(launchNoticeWithSettings), &AudioService::startupNoticeChanged);
    setStatus(launchNoticeWithSettings);
    diagnostic("LAUNCH_START_DEFERRED", "microphone authorization unavailable; no prompt requested", "startAtLaunch()");
}

// Priority mode passes without a microphone, because the choice is made later by refresh(). With
// valid automatic switching a missing input passes the next test too, but if both uids are empty
// the last comparison still gives false; requestStart() covers that case with smartCanChoose.
bool AudioService::canStart() const
{
    if (updateCycleActive_) {
        return false;
    }
    if (!outputUID_.empty()) {
        const auto output = selectedOutput();
        if (!output || !output->canRoute()) {
            return false;
        }
    }
    if (selectionMode_ == CaptureSelectionMode::priority) {
        return true;
    }
    if (!selectedInput() && !(automatic() && smart_.valid())) {
        return false;
    }
    return inputUID_ != outputUID_;
}

void AudioService::requestStart(bool waitForSavedRoute, const std::string& trigger)
{
    diagnostic("START_REQUEST", "", trigger);
    // A start that arrives while another is pending or the engine is still stopping is dropped,
    // not queued: busy_ stays set from stopCapture() until its completion.
    if (sleeping_ || energy_->resumeBlocked() || updateCycleActive_ || requested_ || busy_) {
        return;
    }
    if (!canStart()) {
        const auto output = selectedOutput();
        const bool usableOutput = outputUID_.empty() || (output && output->canRoute());
        const bool smartCanChoose = automatic() && smart_.valid() && usableOutput;
        // At launch the saved delivery device may not have appeared yet.
        const bool savedRouteMayAppear = waitForSavedRoute && selectionMode_ == CaptureSelectionMode::priority &&
                                         !outputUID_.empty() && !output;
        if (!smartCanChoose && !savedRouteMayAppear) {
            return;
        }
    }

    energy_->noteStart();
    setRequested(true);
    configureShortcutObservation(false);
    retryCount_ = 0;
    // A start that opens uses two values. From 4, this line makes 5, which a permission prompt
    // carries, and begin() makes 6 for the worker session. An answer for 5 that came after that
    // would be ignored.
    ++generation_;
    lastWorkerReportAt_ = uptime_();
    setWorkerReportStale(false);
    // Checks of the form now_() >= retryAfter_ pass at once, so a new request does not inherit the
    // wait left by an earlier failed route.
    retryAfter_ = distantPast;
    updateSwitchingStatus();
    savePreference("selectedInputUID", inputUID_);
    savePreference("selectedOutputUID", outputUID_);

    switch (permission_->status()) {
    case MicrophoneAuthorization::authorized:
        // begin() returns silently before wakeReady_, and with priority or automatic selection the
        // microphone may not be chosen yet. Those cases go through refresh() and the settling
        // timer, which keep the request moving instead of leaving it set with nothing to act on
        // it.
        if (selectionMode_ == CaptureSelectionMode::selectedDevice && !automatic() && uptime_() >= wakeReady_) {
            begin();
            return;
        }
        refresh();
        scheduleSettling();
        return;
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied:
        diagnostic("START_REFUSED", "microphone permission unavailable", requestStartTrigger);
        refuseStart("Microphone access unavailable. Check Orvane permission in System Settings.");
        return;
    case MicrophoneAuthorization::notDetermined:
        break;
    }

    if (waitForSavedRoute) {
        setRequested(false);
        interruptTimerCheck(captureUnavailableCheck);
        energy_->noteCaptureUnavailable();
        publish(startupNotice_, std::optional<std::string>(launchNotice), &AudioService::startupNoticeChanged);
        setStatus(launchNotice);
        diagnostic("LAUNCH_START_DEFERRED", "authorization changed during launch; no prompt requested",
                   requestStartTrigger);
        return;
    }
    // Holds off begin() and further starts while the prompt is open. answerPermission() clears it
    // for the current request; if a stop has overtaken the prompt, the flag belongs to that stop
    // and is left alone.
    setBusy(true);
    setStatus("Waiting for microphone permission");
    // The platform answers on any thread; the answer hops to the main queue
    // and counts only for this request.
    const QPointer<AudioService> self(this);
    const int requestGeneration = generation_;
    // The queue is captured on its own so that the answering thread need not reach through the
    // service for it. The pointer is tested in the queued block, since the service may be
    // destroyed while the prompt is open.
    permission_->request([self, requestGeneration, queue = mainQueue_](bool granted) {
        queue->async([self, requestGeneration, granted] {
            if (self) {
                self->answerPermission(granted, requestGeneration);
            }
        });
    });
}

void AudioService::answerPermission(bool granted, int requestGeneration)
{
    if (!requested_ || generation_ != requestGeneration) {
        return;
    }
    // Must come before begin(), which does nothing while busy_ is set.
    setBusy(false);
    if (!granted) {
        diagnostic("START_REFUSED", "permission denied", requestStartTrigger);
        refuseStart("Microphone permission denied. Allow Orvane in System Settings before retrying.");
        return;
    }
    if (selectionMode_ == CaptureSelectionMode::priority || automatic()) {
        refresh();
    } else {
        begin();
    }
}

// Gives up the request without touching busy_ or the generation. Callers must reach it with busy_
// already clear and no engine opening, as requestStart(), answerPermission() and begin() do.
void AudioService::refuseStart(const std::string& status)
{
    setRequested(false);
    interruptTimerCheck(captureUnavailableCheck);
    energy_->noteCaptureUnavailable();
    setStatus(status);
}

// Two kinds of refusal: when the moment or the microphone is not ready it returns and leaves
// requested_ set, so a later call can still open the route; an unusable or identical output ends
// the request through refuseStart().
void AudioService::begin()
{
    if (!requested_ || busy_ || sleeping_ || uptime_() < wakeReady_) {
        return;
    }
    const auto input = selectedInput();
    if (!input || !input->isUsableMicrophone()) {
        return;
    }
    // An empty optional has two meanings here, meters only or a chosen output that is absent. The
    // next test tells them apart by looking at outputUID_ again.
    const std::optional<AudioDevice> output = outputUID_.empty() ? std::nullopt : selectedOutput();
    if ((!outputUID_.empty() && (!output || !output->canRoute())) || inputUID_ == outputUID_) {
        diagnostic("START_REFUSED", "invalid or feedback output route", "begin()");
        refuseStart("Select a separate virtual loopback output, or meters only.");
        return;
    }

    setBusy(true);
    setCaptureIsLive(false);
    setStatus("Opening selected devices…");
    // Recorded before the engine has opened and kept after a failure, a stop or a suspend.
    // refreshBuiltInSafetyFallback() relies on this to recognize which microphone was lost once it
    // is no longer listed.
    activeInput_ = input;
    activeOutput_ = output;
    setSnapshot(WorkerSnapshot{});
    publish(verificationStatus_, std::string(), &AudioService::verificationStatusChanged);
    energy_->restartQuietEvidence();
    if (diagnosticsEnabled()) {
        printLine("START input=" + input->name + " nominalRate=" + describe(input->rate) +
                  " output=" + (output ? output->name : std::string("meters only")) +
                  " outputRate=" + describe(output ? output->rate : 0.0));
    }

    // The same number identifies the session to the meters, the worker and completeStart(). The
    // meters are armed before the worker is given the route.
    const int session = ++generation_;
    telemetry_->meters()->arm(session);
    // The fade request is used up by one start; a later start opens without a fade unless
    // something sets the flag again.
    const bool fadeIn = std::exchange(nextStartFades_, false);
    const QPointer<AudioService> self(this);
    worker_->startRoute(*input, output, bypass_, session, fadeIn,
                        [self, session, input = *input, output](const std::optional<std::string>& message) {
                            if (self) {
                                self->completeStart(message, session, input, output);
                            }
                        });
}

// The devices passed in are copies of what was opened, not the present selection, so a change of
// selection or device made during the opening can be detected here. On failure requested_ stays
// set, which lets the refresh tick try again.
void AudioService::completeStart(const std::optional<std::string>& message, int session, const AudioDevice& input,
                                 const std::optional<AudioDevice>& output)
{
    if (!requested_ || generation_ != session) {
        return;
    }
    setBusy(false);

    if (message) {
        if (explicitManualSelectionUID_ == input.uid) {
            explicitManualSelectionUID_.reset();
        }
        noteRouteFailure(*message);
        const auto code = worker_->startFailureCode();
        // The code's prefix decides who is to blame. A failure on another side does not mark the
        // microphone as failed, so in priority mode it stays eligible for the next attempt.
        const bool inputSide = code && code->starts_with("input.");
        if (inputSide) {
            failedCaptureUID_ = input.uid;
        }
        telemetry_->meters()->deactivate();
        if (selectionMode_ == CaptureSelectionMode::selectedDevice) {
            // A failure on either side holds the microphone back here, with 1.0 instead of the 5.0
            // of priority mode: one at uptime 200 is reported with 200 and 1.0. With a plain
            // manual selection neither the policy nor the settling timer is involved.
            if (automatic() || safetyOriginUID_) {
                policy_.didFail(input.uid, uptime_(), 1.0);
                scheduleSettling();
            }
            return;
        }
        if (inputSide) {
            // The saved order goes on with the next ready microphone while
            // this one stays blocked for at least 5 s.
            policy_.didFail(input.uid, uptime_(), 5.0);
            auto failures = priorityFailures_;
            failures[input.uid] = *message;
            publish(priorityFailures_, failures, &AudioService::priorityFailuresChanged);
            diagnostic("PRIORITY_INPUT_OPEN_FAILED", input.uid + ": " + *message, "begin()");
            const QPointer<AudioService> self(this);
            // Posted so that the search for the next microphone starts after this completion has
            // returned and settling is scheduled, not from inside the failed start.
            mainQueue_->async([self] {
                if (self) {
                    self->refresh();
                }
            });
        }
        scheduleSettling();
        return;
    }

    // Running means that the engine is open; pendingCapture_ says that its first audio is still
    // awaited, and captureIsLive_ stays false until then. Both flags are set before the route
    // check because suspend() clears them again.
    setIsRunning(true);
    pendingCapture_ = true;
    if (routeMatchesSelection(input, output) && !sleeping_) {
        diagnostic("ROUTE_STARTED", "", "begin()");
        setStatus("Waiting for microphone callbacks…");
    } else {
        suspend("Microphone changed while opening. Waiting for readiness…", false);
    }
}

// --- Stop and suspend -------------------------------------------------------

void AudioService::stop(const std::string& trigger, StopCompletion completion)
{
    if (recordingShortcut_) {
        endShortcutRecording("Shortcut recording ended by Stop. No binding changed.");
    }
    diagnostic("MANUAL_STOP", "", trigger);
    publish(lastRouteError_, std::optional<std::string>{}, &AudioService::lastRouteErrorChanged);
    setDeliveryWarning(std::nullopt);

    ++shortcutGeneration_;
    // The member is emptied before stop() runs, so code reached from that call finds no observer;
    // the observer is destroyed at the end of this block.
    if (auto observer = std::move(shortcutObserver_)) {
        observer->stop();
    }
    publish(shortcutHeld_, false, &AudioService::shortcutHeldChanged);
    publish(shortcutIssue_, std::optional<std::string>{}, &AudioService::shortcutIssueChanged);
    shortcutTailUntil_ = distantPast;
    publish(shortcutHealth_, ShortcutObserverHealth{}, &AudioService::shortcutHealthChanged);

    // Comes before the similar call in stopCapture() so that an interrupted check is explained by
    // Stop and not by the general text.
    interruptTimerCheck("Check ended by Stop. Microphone remains off until you resume.");
    // Must precede stopCapture(), which logs the energy reason, and completeStop(), which shows
    // "Stopped" when that reason is manual and the energy detail otherwise.
    energy_->noteManualStop();

    // With an origin left set, refreshBuiltInSafetyFallback() would skip its loss test and carry
    // on the old fallback after the next start.
    safetyOriginUID_.reset();
    safetyTargetUID_.reset();
    failedCaptureUID_.reset();
    updateSwitchingStatus();
    stopCapture(false, std::move(completion));
}

// Shared by Stop and the energy pauses. Unlike suspend() it drops the request and ends settling,
// so the route stays closed until something calls for a new start.
void AudioService::stopCapture(bool fading, StopCompletion completion)
{
    setWorkerReportStale(false);
    interruptTimerCheck("Check ended with microphone capture. Original settings restored; Resume explicitly if paused.");
    telemetry_->meters()->deactivate();
    setDeliveryWarning(std::nullopt);
    disableInputProtection();
    stopMonitoring("Listening is off. Your other apps are unchanged.");
    const auto reason = energy_->reason();
    diagnostic("CAPTURE_STOP", reason ? std::string(rawValue(*reason)) : std::string("owner stop"),
               "stopCapture(fading:completion:)");

    ++verificationGeneration_;
    publish(isVerifying_, false, &AudioService::isVerifyingChanged);
    verificationStart_.reset();

    // The visible state changes at once while the engine is still closing; busy_ covers the gap
    // until completeStop() sees the same generation.
    const int stopGeneration = ++generation_;
    setRequested(false);
    setBusy(true);
    setIsRunning(false);
    setCaptureIsLive(false);
    pendingCapture_ = false;
    stopSettling();
    setStatus("Stopping…");
    stopEngine(fading, [stopGeneration, completion = std::move(completion)](AudioService& service) {
        service.completeStop(stopGeneration, completion);
    });
}

void AudioService::completeStop(int stopGeneration, const StopCompletion& completion)
{
    if (generation_ == stopGeneration) {
        setBusy(false);
        setSnapshot(WorkerSnapshot{});
        setStatus(energy_->reason() == EnergyPauseReason::manual ? std::string("Stopped") : energy_->detail());
        publish(verificationStatus_, std::string(), &AudioService::verificationStatusChanged);
        updateSwitchingStatus();
    }
    // A stop overtaken by a newer start or stop leaves the state to that
    // operation, but its caller is still told that the engine has stopped:
    // quit waits for this call.
    if (completion) {
        completion();
    }
}

// Closes the engine but keeps requested_, so capture can resume when a route is ready. The
// settling timer is left as it is, and callers that need another tick schedule it themselves.
void AudioService::suspend(const std::string& message, bool fading)
{
    interruptTimerCheck("Check ended because the selected route changed or disconnected. Original timer settings "
                        "restored.");
    energy_->restartQuietEvidence();
    telemetry_->meters()->deactivate();
    setDeliveryWarning(std::nullopt);
    disableInputProtection();
    stopMonitoring("Listening paused with your microphone. Enable it again when the route is ready.");
    diagnostic("DEVICE_SUSPEND", message, "suspend(_:fading:)");

    ++verificationGeneration_;
    publish(isVerifying_, false, &AudioService::isVerifyingChanged);
    verificationStart_.reset();
    publish(verificationStatus_, std::string(), &AudioService::verificationStatusChanged);

    const int suspendGeneration = ++generation_;
    setBusy(true);
    setIsRunning(false);
    setCaptureIsLive(false);
    pendingCapture_ = false;
    setStatus(message);
    updateSwitchingStatus();
    stopEngine(fading, [suspendGeneration](AudioService& service) { service.completeSuspend(suspendGeneration); });
}

void AudioService::completeSuspend(int suspendGeneration)
{
    if (generation_ != suspendGeneration) {
        return;
    }
    setSnapshot(WorkerSnapshot{});
    // Cleared before refresh(), which may lead to begin(). With a plain manual selection while
    // awake, no refresh is made from here.
    setBusy(false);
    if (selectionMode_ == CaptureSelectionMode::priority || automatic() || sleeping_) {
        refresh();
    }
}

// Both ways of stopping report through one wrapper, which hands the service to the callback by
// reference. If the service has been destroyed by then, the callback is not run.
void AudioService::stopEngine(bool fading, std::function<void(AudioService&)> done)
{
    const QPointer<AudioService> self(this);
    auto completion = [self, done = std::move(done)] {
        if (self) {
            done(*self);
        }
    };
    if (fading) {
        worker_->stopForSwitch(std::move(completion));
    } else {
        worker_->stop(std::move(completion));
    }
}

// --- Sleep and wake --------------------------------------------------------

void AudioService::forgetSmartReadiness()
{
    // A fresh policy with the same timings: no candidates, nothing missing,
    // no activation.
    policy_ = SmartMicPolicy(policy_.readyDelay(), policy_.lossDebounce(), policy_.returnHold());
}

// sleeping_ and the far wakeReady_ are set before suspend(), so a refresh from its completion
// cannot reopen the microphone. The request itself survives, and that is what resumeAfterWake()
// continues.
void AudioService::prepareForSleep()
{
    if (recordingShortcut_) {
        endShortcutRecording("Recording canceled for system sleep. No binding changed.");
    }
    if (shortcutObserver_) {
        shortcutObserver_->resetForSleep();
    }
    sleeping_ = true;
    wakeReady_ = distantFuture;
    updateProcessingGate();
    energy_->setSleeping(true);
    forgetSmartReadiness();
    stopMonitoring("Listening is off after sleep. Enable it again with headphones.");
    if (requested_) {
        suspend("Sleeping · microphone paused safely", false);
    }
    diagnostic("SLEEP", "", "prepareForSleep()");
}

void AudioService::resumeAfterWake()
{
    if (!sleeping_) {
        return;
    }
    sleeping_ = false;
    // begin() refuses until this time: waking at uptime 500 allows an opening from 500 plus
    // wakeDelaySeconds.
    wakeReady_ = uptime_() + wakeDelaySeconds;
    updateProcessingGate();
    energy_->setSleeping(false);
    if (requested_ && processingMode_ == ProcessingMode::pushToProcess) {
        configureShortcutObservation(false);
    }
    forgetSmartReadiness();
    nextStartFades_ = true;
    // Covers a request that was dropped while the energy rules still want capture. It needs
    // sleeping_ to be false already, or requestStart() would return. The test below is separate
    // because this call may just have set requested_.
    if (energy_->policy().intent && !requested_) {
        start();
    }
    if (requested_) {
        setStatus("Waking · waiting for audio devices…");
        scheduleSettling();
    }
    refresh();
    diagnostic("WAKE", "", "resumeAfterWake()");
}

// --- Energy actions ----------------------------------------------------------

void AudioService::handleEnergyAction(const EnergyPolicy::Action& action)
{
    switch (action.kind) {
    case EnergyPolicy::Action::Kind::pause:
        diagnostic("ENERGY_PAUSE", std::string(rawValue(action.reason)), std::string(initTrigger));
        // With nothing open, opening or requested there is no engine to stop, so the pause changes
        // the status line alone.
        if (!requested_ && !isRunning_ && !busy_) {
            setStatus(energy_->detail());
            return;
        }
        // Capture fades out when awake; during sleep it is cut at once.
        stopCapture(!sleeping_);
        return;
    case EnergyPolicy::Action::Kind::requestQuietPause:
        requestQuietEnergyPause(action.seconds);
        return;
    case EnergyPolicy::Action::Kind::resume:
        start();
        return;
    }
}

// Each refusal is answered through completeQuietPause(false), because the energy rules keep a
// request pending until they hear back.
void AudioService::requestQuietEnergyPause(double seconds)
{
    if (!requested_ || !isRunning_ || busy_) {
        energy_->completeQuietPause(false);
        return;
    }
    // Always On holds off the timer, Away and lock pauses; only the guided
    // check may stop it. Push to process stops only from quiet standby.
    const bool checkRuns = energy_->savedCheckPolicy().has_value();
    // The tail must be over by the clock and in the worker's telemetry: with the key released and
    // a tail until 120, a request at uptime 119.5 is refused. A shortcut issue also refuses, since
    // the held state cannot then be relied on.
    const bool quietStandby = processingMode_ == ProcessingMode::pushToProcess && !shortcutHeld_ &&
                              uptime_() >= shortcutTailUntil_ && !telemetry_->value().pushTail && !shortcutIssue_;
    if (!checkRuns && !quietStandby) {
        energy_->completeQuietPause(false);
        return;
    }
    // The generation is not advanced, since capture goes on if the worker refuses; busy_ alone
    // keeps other operations away meanwhile.
    setBusy(true);
    const int requestGeneration = generation_;
    const QPointer<AudioService> self(this);
    worker_->stopIfQuiet(seconds, generation_, [self, requestGeneration](bool accepted) {
        if (self) {
            self->completeQuietPause(accepted, requestGeneration);
        }
    });
}

void AudioService::completeQuietPause(bool accepted, int requestGeneration)
{
    // If the request was made at 12 and a suspend has moved on to 13, this is skipped even when
    // the worker accepted. busy_ then belongs to the suspend and must not be cleared here.
    if (generation_ == requestGeneration && requested_ && isRunning_) {
        setBusy(false);
        energy_->completeQuietPause(accepted);
        return;
    }
    // A stop, suspend or failure overtook the request. The rules would wait
    // for this answer for ever (no new quiet pause is asked for and no rule
    // edit is taken while one is pending), so it is answered as refused.
    if (energy_->policy().pendingQuietPause) {
        energy_->completeQuietPause(false);
    }
}

} // namespace ov
