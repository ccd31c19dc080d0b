// What keeps a requested route alive: the engine's health reports and gate
// confirmations, device changes, the 1 s refresh with its report watchdog,
// the 0.25 s settling timer while devices or a route settle, and the
// recovery back-off after a failure.

#include "AudioService.h"

#include "MainQueue.h"
#include "MeterMailbox.h"
#include "NumberFormat.h"
#include "RouteShape.h"
#include "UserDefaults.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <set>

namespace ov {

namespace {

// Keeps a route in step with two sources: reports from the engine and the repeated refresh().
// handleReport() drops reports of other sessions, stores the snapshot and passes on to the failure
// or the live handler. refresh() brings the shortcut, watchdog, energy rules and inventory up to
// date before routeStep() decides on opening or suspending, so that decision rests on current
// data. A failure sets retryAfter_, which route steps respect, and the next live report resets the
// retry count. While the settling timer exists it repeats refresh() until settlingDone() holds.
const char* text(bool value)
{
    return value ? "true" : "false";
}

// A level as the metrics line shows it: dBFS, floored at -80 (0.0001 linear).
double metricsDB(double linear)
{
    // The inner limit keeps zero and negative values away from the logarithm: 0 is raised to
    // 0.0001 and gives -80, while 0.5 gives about -6.0.
    return std::max(20.0 * std::log10(std::max(linear, 0.0001)), -80.0);
}

// "%+.1f": a sign on every value that has none.
std::string signedFixed(double value)
{
    // For example, 3.5 becomes "+3.5", while -2 already has its sign and stays "-2.0".
    std::string digits = fixed(value, 1);
    return digits.starts_with('-') ? digits : "+" + digits;
}

// The private microphone in its exact form: a route to it has only a
// capture bridge, so a callback error there is the microphone's.
bool isPrivateMicrophone(const std::optional<AudioDevice>& device)
{
    return device && routeShape(device) == RouteShape::privateMicrophone;
}

} // namespace

// --- Reports -----------------------------------------------------------------

void AudioService::handleReport(int session, const WorkerSnapshot& r)
{
    // The session is the route generation the report belongs to. Without this test a late error of
    // an earlier route would tear down the present one.
    if (session != generation_ || !requested_ || !isRunning_) {
        return;
    }
    // During a route operation only failures count.
    if (busy_ && !r.error) {
        return;
    }
    const double now = uptime_();
    // Evidence measured at 100.0 and handled at 103.0 is 3 s old, beyond the 2.5 s limit. Reports
    // with an error skip this test, because a failure counts however late it arrives.
    if (!busy_ && !r.error && r.activityMeasuredAt > 0 && now - r.activityMeasuredAt > reportStaleSeconds) {
        // A report that waited in the queue proves nothing about the engine
        // now; it only tells how old the evidence is.
        lastWorkerReportAt_ = r.activityMeasuredAt;
        // The flag is tested first so that the diagnostic marks the change and is not repeated for
        // every stale report.
        if (!workerReportStale_) {
            setWorkerReportStale(true);
            diagnostic("WORKER_REPORT_STALE", "Queued report contains stale capture evidence",
                       std::string(initTrigger));
        }
        // Returning here keeps the previous snapshot. The watchdog in refresh() measures from the
        // same lastWorkerReportAt_, so it does not clear the flag on account of this report's
        // arrival.
        return;
    }
    // A report without a measurement time counts from its arrival.
    lastWorkerReportAt_ = r.activityMeasuredAt > 0 ? r.activityMeasuredAt : now;
    if (workerReportStale_) {
        setWorkerReportStale(false);
        diagnostic("WORKER_REPORT_RESUMED", "Existing engine resumed health reports", std::string(initTrigger));
    }
    setSnapshot(r);
    updateProcessingGate();

    // Speech evidence for the energy rules: only a report of at most 1 s of
    // age. While the push gate stands by nothing is processed or delivered:
    // that is evidence of no speech, so the timer, lock and away rules can
    // pause a standby that nobody uses.
    if (std::isfinite(r.activityMeasuredAt)) {
        // The clock is read again, and a negative age, meaning a time in the future, is discarded.
        // With a measurement at 50.0, speech last detected at 49.7 counts as speech and at 49.5
        // does not, the limit being 0.4 s.
        const double age = uptime_() - r.activityMeasuredAt;
        if (age >= 0 && age <= 1.0) {
            energy_->receiveSpeech(!r.pushStandby && r.activityMeasuredAt - r.speechLastDetectedAt <= 0.4);
        }
    }
    observeTimerCheck(r);
    // Errors during an opening are left to completeMonitoring(). A later headphone error ends
    // listening only; the processing route goes on.
    if (monitorRequested_ && !monitorBusy_ && r.monitorError) {
        stopMonitoring(*r.monitorError);
    }
    printMetrics(r);

    // An error wins over the capturing flag. A report with neither has updated the snapshot and
    // changes nothing more.
    if (r.error) {
        handleFailureReport(r);
    } else if (r.capturing) {
        handleLiveReport(r);
    }
}

void AudioService::printMetrics(const WorkerSnapshot& r)
{
    if (!diagnosticsEnabled()) {
        return;
    }
    const double wallNow = now_();
    // Allows at most one line per second. The negated comparison also skips the line if the
    // difference is not a number.
    if (!(wallNow - lastDiagnostic_ >= 1.0)) {
        return;
    }
    lastDiagnostic_ = wallNow;
    printLine("METRICS frames=" + decimal(r.frames) + " in=" + fixed(metricsDB(r.inputRMS), 1) +
              "dBFS out=" + fixed(metricsDB(r.outputRMS), 1) + "dBFS peak=" + fixed(metricsDB(r.peak), 1) +
              "dBFS gain=" + signedFixed(r.gainDB) + "dB speech=" + fixed(double(r.probability) * 100.0, 0) +
              "% worker=" + fixed(r.cpuPercent, 2) + "% queue=" + fixed(r.queuedMS, 1) +
              "ms underruns=" + decimal(r.underruns) + " drops=" + decimal(r.drops) + " trims=" + decimal(r.trims) +
              " capturing=" + text(r.capturing) + " rendering=" + text(r.rendering) +
              " error=" + r.error.value_or("none"));
}

// r.error must be set, as it is read without a test; handleReport() calls this only in that case.
void AudioService::handleFailureReport(const WorkerSnapshot& r)
{
    // The engine has already torn its route down.
    const std::string code = r.failureCode.value_or("worker.unknown");
    diagnostic("WORKER_FAILED", *r.error, code);
    noteRouteFailure(*r.error);
    setDeliveryWarning(std::nullopt);
    interruptTimerCheck("Check ended because audio delivery failed. Original rules restored; no result claimed.");
    // A failure can arrive in the middle of a route operation. If the busy flag stayed set,
    // routeStep() would keep returning early and recovery would not begin.
    setBusy(false);
    energy_->completeQuietPause(false);
    telemetry_->meters()->deactivate();
    disableInputProtection();
    stopMonitoring("Listening paused because processing stopped. Enable it again after the route recovers.");
    setIsRunning(false);
    setCaptureIsLive(false);
    pendingCapture_ = false;

    const bool inputSide =
        code == "input.no_callbacks_2s" || (code == "hal.callback_error" && isPrivateMicrophone(activeOutput_));
    // Only a failure put down to the microphone is remembered against it here; an output failure
    // leaves failedCaptureUID_ alone.
    if (inputSide) {
        failedCaptureUID_ = inputUID_;
    }
    if (selectionMode_ == CaptureSelectionMode::selectedDevice) {
        if (automatic() || safetyOriginUID_) {
            policy_.didFail(inputUID_, uptime_(), 1.0);
        }
    } else {
        // In priority mode an output failure does not count against the microphone, which
        // therefore stays a candidate for the next pick.
        if (inputSide) {
            policy_.didFail(inputUID_, uptime_(), 5.0);
            auto failures = priorityFailures_;
            failures[inputUID_] = *r.error;
            publish(priorityFailures_, failures, &AudioService::priorityFailuresChanged);
        }
        scheduleSettling();
    }
    // Replaces the last measurements of the route that was torn down, so they are not taken for
    // current ones.
    setSnapshot(WorkerSnapshot{});
    updateSwitchingStatus();
}

// The first capturing report ends the recovery: the error text goes and the retry count returns to
// 0, so a later failure starts again with the shortest delay.
void AudioService::handleLiveReport(const WorkerSnapshot& r)
{
    publish(lastRouteError_, std::optional<std::string>{}, &AudioService::lastRouteErrorChanged);
    // The choice made by hand is now live. Clearing it lets protectCurrentPriority() guard this
    // microphone like any other.
    if (explicitManualSelectionUID_ == inputUID_) {
        explicitManualSelectionUID_.reset();
    }
    retryCount_ = 0;
    // Compares the optional values, so the diagnostics mark changes only: an issue appearing,
    // being replaced by another, or ending.
    if (deliveryWarning_ != r.deliveryIssue) {
        setDeliveryWarning(r.deliveryIssue);
        if (r.deliveryIssue) {
            diagnostic("DELIVERY_INTERRUPTED", *r.deliveryIssue, std::string(initTrigger));
        } else {
            diagnostic("DELIVERY_RECOVERED", "accepted frames resumed", std::string(initTrigger));
        }
    }
    failedCaptureUID_.reset();
    if (!captureIsLive_) {
        setCaptureIsLive(true);
    }
    considerInputProtection(r);

    // Set while an opened route awaits its first capturing report, so this block runs once per
    // opening. Only now does the policy learn of the activation, from which the return hold is
    // measured.
    if (pendingCapture_) {
        pendingCapture_ = false;
        policy_.didActivate(inputUID_, uptime_());
        if (selectionMode_ == CaptureSelectionMode::priority && priorityFailures_.count(inputUID_) > 0) {
            auto failures = priorityFailures_;
            failures.erase(inputUID_);
            publish(priorityFailures_, failures, &AudioService::priorityFailuresChanged);
        }
        // The return from a safety fallback is complete only when the preferred microphone itself
        // delivers. Until then origin and target stay stored.
        if (safetyOriginUID_ && safetyTargetUID_ != inputUID_ && automatic() && smart_.returnAutomatically &&
            inputUID_ == smart_.preferredUID) {
            diagnostic("BUILTIN_SAFETY_RETURN_COMPLETED", "Preferred microphone capture confirmed",
                       std::string(initTrigger));
            savePreference("selectedInputUID", inputUID_);
            safetyOriginUID_.reset();
            safetyTargetUID_.reset();
            failedCaptureUID_.reset();
            updateSwitchingStatus();
        }
        // The priority pick publishes inputUID_ without saving it; it is saved here, once capture
        // is confirmed.
        if (selectionMode_ == CaptureSelectionMode::priority) {
            savePreference("selectedInputUID", inputUID_);
        }
        updateSwitchingStatus();
    }

    std::string liveStatus;
    // The order matters: a delivery issue hides every normal text, and an empty output uid means
    // meters only, whatever the rendering flag says.
    if (r.deliveryIssue) {
        liveStatus = *r.deliveryIssue;
    } else if (outputUID_.empty()) {
        liveStatus = "Processing locally · meters only";
    } else if (r.privateInputAccepted) {
        liveStatus = "Feeding Orvane Mic · private input";
    } else if (r.rendering) {
        liveStatus = "Sending to " + (activeOutput_ ? activeOutput_->name : std::string("selected device"));
    } else {
        liveStatus = "Waiting for output callbacks…";
    }
    setStatus(liveStatus);
}

void AudioService::handleGateReport(int session, std::uint64_t token, bool confirmed)
{
    // The token ties the answer to one gate request. An answer that comes after the token has
    // moved on or the shortcut was released must not confirm the present state.
    if (session != generation_ || token != gateToken_ || !requested_ || !shortcutHeld_) {
        return;
    }
    gateAcknowledged_ = confirmed;
    refreshProcessingPresentation();
}

void AudioService::handleDeviceChange(AudioObjectID object)
{
    // Stops at once when the changed object is the opened headphones, even if their listed
    // properties end up equal; the comparison in refresh() would not see such a change.
    if (monitorRequested_ && activeMonitor_ && activeMonitor_->id == object) {
        stopMonitoring("Headphone connection changed. Listening is off; enable it again after checking headphones.");
    }
    refresh();
}

// --- Refresh -------------------------------------------------------------------

AudioService::DeviceList AudioService::visibleDevices() const
{
    DeviceList list = enumerate_();
    // Devices in simulatedLossUIDs_ are hidden until the wall-clock deadline passes. The rest of
    // the service then treats them as unplugged.
    if (simulatedLossUntil_ && now_() < *simulatedLossUntil_) {
        std::erase_if(list, [this](const AudioDevice& device) { return simulatedLossUIDs_.count(device.uid) > 0; });
    }
    return list;
}

void AudioService::refresh()
{
    if (shortcutObserver_) {
        shortcutObserver_->validate();
        // Validation may report a change that replaces the observer.
        if (shortcutObserver_) {
            publish(shortcutHealth_, shortcutObserver_->health(), &AudioService::shortcutHealthChanged);
        }
    }
    updateProcessingGate();

    // Watchdog: a running, settled route that has gone quiet for more than
    // 2.5 s. The engine keeps its route; a second engine is never started.
    const bool stale = requested_ && isRunning_ && !busy_ && !pendingCapture_ && !sleeping_ &&
                       uptime_() - lastWorkerReportAt_ > reportStaleSeconds;
    // Acts on changes only, so a lasting silence logs one diagnostic. handleReport() can also
    // clear the flag when a current report arrives.
    if (stale != workerReportStale_) {
        setWorkerReportStale(stale);
        if (stale) {
            diagnostic("WORKER_REPORT_STALE", "No health report for more than 2.5 seconds; no duplicate engine started",
                       "refresh()");
        }
    }

    // An action of the rules runs before the refresh goes on; after a pause
    // the route step finds nothing requested.
    energy_->tick(isRunning_ && telemetry_->value().capturing && !busy_);

    if (verificationStart_ && isVerifying_) {
        updateVerificationProgress();
    }

    const DeviceList list = visibleDevices();
    const bool listChanged = list != devices_;
    if (listChanged) {
        // The inventory is rebuilt before the device list is published, so a receiver of the
        // change signal finds the two in agreement.
        inventory_ = ClassifiedAudioInventory(list);
        publish(devices_, list, &AudioService::devicesChanged);
        rememberNames();
    }
    // Runs on every pass, not just after a change, because readiness is judged against the time as
    // well as against presence.
    policy_.observe(devices_, uptime_());
    if (listChanged) {
        observePriorityProfile();
    }
    const auto input = selectedInput();
    publish(inputGain_, input ? inspectGain_(*input) : std::nullopt, &AudioService::inputGainChanged);
    updateDeviceWatches();
    // Comes after the inventory update. The whole value is compared, so headphones with the same
    // uid but other properties also end listening.
    if (monitorRequested_ && selectedMonitor() != activeMonitor_) {
        stopMonitoring("Headphones disconnected or changed. Listening is off; choose headphones and enable it again.");
    }
    routeStep();
}

// verificationStart_ must be set, which refresh() checks before the call.
void AudioService::updateVerificationProgress()
{
    const int length = verificationSeconds_;
    const double elapsed = hostSeconds_() - *verificationStart_;
    // A receiver time that is not finite, or lies in the future, shows 0.
    const int whole = std::isfinite(elapsed) && elapsed > 0 ? static_cast<int>(std::min<double>(elapsed, length)) : 0;
    std::string label = "Comparing live waveforms";
    if (length == 45) {
        // The receiver's own prompts of its 45 s check.
        const double e = std::isfinite(elapsed) ? elapsed : 0;
        label = e < 5    ? "Keep quiet"
                : e < 15 ? "Speak quietly"
                : e < 25 ? "Speak normally"
                : e < 35 ? "Speak loudly, without shouting"
                : e < 40 ? "Keep quiet"
                : e < 45 ? "Type briefly without speaking"
                         : "Comparing received waveforms…";
    }
    // For a 45 s check, 12.7 s elapsed gives "Speak quietly · 12/45 s". At 50 s the count is held
    // at 45 and the label is the comparing one.
    publish(verificationStatus_, label + " · " + decimal(whole) + "/" + decimal(length) + " s",
            &AudioService::verificationStatusChanged);
}

void AudioService::updateDeviceWatches()
{
    if (!deviceEvents_) {
        return;
    }
    // Gathers every uid that the route, listening or a later switch may depend on. The set merges
    // duplicates, such as a preferred microphone that is also the current input.
    std::set<std::string> relevant{inputUID_,           outputUID_,          monitorUID_,
                                   manualInputOverrideUID_, smart_.preferredUID, smart_.fallbackUID};
    for (const std::string& uid : priorityProfile_.orderedUIDs()) {
        relevant.insert(uid);
    }
    // Built-in microphones are watched even when no setting names them.
    for (const AudioDevice& device : devices_) {
        if (device.isBuiltInMicrophone()) {
            relevant.insert(device.uid);
        }
    }
    deviceEvents_->update(devices_, relevant);
}

void AudioService::routeStep()
{
    // Nothing is opened or suspended while an operation runs, during sleep, or before the wake
    // time is reached.
    if (!requested_ || busy_ || sleeping_ || uptime_() < wakeReady_) {
        return;
    }
    if (selectionMode_ == CaptureSelectionMode::priority) {
        refreshPriority();
        return;
    }
    // The safety fallback is asked before either selection method; true means it has dealt with
    // this pass.
    if (refreshBuiltInSafetyFallback()) {
        return;
    }
    if (automatic()) {
        refreshAutomatic();
    } else {
        manualRouteStep();
    }
}

void AudioService::manualRouteStep()
{
    const auto input = selectedInput();
    const auto output = selectedOutput();
    // An empty output uid is valid and needs no device; otherwise the output must be present and
    // routable.
    const bool available = input && (outputUID_.empty() || (output && output->canRoute()));
    if (available && isRunning_) {
        // Only suspends here. A later step finds the route stopped and opens it with the current
        // device values.
        if (!activeInput_ || !sameCaptureDevice(*activeInput_, *input) || output != activeOutput_) {
            suspend("Device format changed. Reopening selected route…", false);
        }
        return;
    }
    if (available) {
        // The recovery back-off holds back the opening only; a route that is already running never
        // reaches this test.
        if (now_() >= retryAfter_) {
            begin();
        }
        return;
    }
    const std::string waiting = "Selected device disconnected. Waiting for the same device…";
    if (isRunning_) {
        suspend(waiting, false);
    } else {
        setStatus(waiting);
    }
}

// --- Settling ------------------------------------------------------------------

void AudioService::scheduleSettling()
{
    // Repeated calls are harmless, as one timer serves them all. No timer is made where polling is
    // switched off.
    if (!pollsDevices_ || settlingTimer_) {
        return;
    }
    const QPointer<AudioService> self(this);
    // The timer only posts to the main queue. The weak pointer is tested inside the posted call,
    // because the service may be destroyed between the tick and its turn.
    settlingTimer_ = makeTimer_(settlingSeconds, 0.0, [self, queue = mainQueue_] {
        queue->async([self] {
            if (self) {
                self->settlingTick();
            }
        });
    });
}

void AudioService::stopSettling()
{
    settlingTimer_.reset();
}

void AudioService::settlingTick()
{
    // A tick that was already queued when a stop ended the timer finds
    // nothing to settle.
    if (!settlingTimer_) {
        return;
    }
    // The refresh comes first, so settlingDone() judges the state after this pass has had its
    // chance to act.
    refresh();
    if (settlingDone()) {
        stopSettling();
    }
}

bool AudioService::settlingDone() const
{
    if (!requested_) {
        return true;
    }
    const double now = uptime_();
    const bool loss = simulatedLossUntil_ && now_() < *simulatedLossUntil_;

    if (selectionMode_ == CaptureSelectionMode::selectedDevice) {
        // A device that is present but not usable as a microphone counts as missing.
        const auto missing = [this](const std::string& uid) {
            return std::none_of(devices_.begin(), devices_.end(), [&uid](const AudioDevice& device) {
                return device.uid == uid && device.isUsableMicrophone();
            });
        };
        const bool preferredMissing = missing(smart_.preferredUID);
        const bool fallbackMissing = missing(smart_.fallbackUID);
        // The return no longer waits on time once the preferred microphone is ready and the hold
        // since the last activation has passed.
        const bool returnDue =
            policy_.ready(smart_.preferredUID, now) && now - policy_.lastActivation() >= policy_.returnHold();
        const bool settled = !busy_ && isRunning_ && !pendingCapture_ &&
                             (preferredMissing || !smart_.returnAutomatically || inputUID_ == smart_.preferredUID ||
                              returnDue);
        // With both microphones missing there is nothing to wait for, unless sleep or the wake
        // delay is still on. A simulated loss keeps the timer going so that its end is noticed.
        return !loss && (settled || (preferredMissing && fallbackMissing && !sleeping_ && now >= wakeReady_));
    }

    // Keeps the preference order, so the first entry is the best microphone that is ready.
    std::vector<std::string> ready;
    for (const std::string& uid : capturePreferenceUIDs()) {
        if (policy_.ready(uid, now)) {
            ready.push_back(uid);
        }
    }
    const bool currentReady = std::find(ready.begin(), ready.end(), inputUID_) != ready.end();
    std::optional<std::string> target;
    // Follows the same choice as refreshPriority(). If the two differed, the timer could stop
    // before a switch or run on with none to come.
    if (isRunning_ && protectCurrentPriority() && currentReady) {
        target = inputUID_;
    } else if (!ready.empty()) {
        target = ready.front();
    }
    // Stays true while capture is not live, an operation runs or nothing is ready. With B live and
    // unprotected, a ready A higher in the order becomes the target, and the ticks go on until A
    // is captured.
    bool pending = true;
    if (captureIsLive_ && !busy_ && target) {
        pending = *target != inputUID_;
    }
    return !pending && !loss;
}

// --- Recovery ------------------------------------------------------------------

void AudioService::noteRouteFailure(const std::string& message)
{
    diagnostic("ROUTE_RECOVERY_SCHEDULED", message, "noteRouteFailure(_:)");
    publish(lastRouteError_, std::optional<std::string>(message), &AudioService::lastRouteErrorChanged);
    // A retryCount_ of 0 gives failure 1 and 3 * 1 = 3 s; a count of 4 gives 3 * 16 = 48, cut to
    // 30 s. The limits also bound the counter and the shift.
    const int failures = retryCount_ + 1;
    retryCount_ = std::min(failures, 16);
    // 3, 6, 12, 24 s, then 30 s for every later failure in a row.
    const int delay = std::min(3 * (1 << (std::min(failures, 5) - 1)), 30);
    // Set on the wall clock, the same clock that manualRouteStep() and refreshPriority() compare
    // it with.
    retryAfter_ = now_() + delay;
    setStatus(message + ". Reconnecting selected devices in " + decimal(delay) + " seconds. Stop cancels recovery.");
}

} // namespace ov
