// The presentation value of the status icon and the derived status texts.
// They read the service state, the latest engine report and the energy
// controller; only refreshProcessingPresentation() changes anything.

#include "AudioService.h"

namespace ov {

// Turns the service's flags into one status value and several texts, mostly through ordered tests
// where the first match wins, so moving a test changes what the user sees. derivePresentation()
// computes the value without side effects and refreshProcessingPresentation() stores it.
// energyStatusTitle() reads the stored value, so a change of flags shows there only after a
// refresh. Both use observerAwaitsVerification() to tell a shortcut observer that is merely
// unverified from one without permission or an enabled tap.
bool AudioService::observerAwaitsVerification() const
{
    const ShortcutObserverHealth& health = shortcutHealth_;
    if (!health.permission || !health.tapEnabled) {
        return false;
    }
    return health.fnRequired ? !health.fnVerified : !health.observationVerified;
}

ProcessingPresentation AudioService::derivePresentation() const
{
    const WorkerSnapshot& s = telemetry_->value();
    const bool alwaysOn = processingMode_ == ProcessingMode::alwaysOn;

    // In push to process a standby report and a route without frames yet are
    // the normal state between holds, so only always-on mode tests them.
    const bool deliveryMissing = !outputUID_.empty() && !s.rendering && !s.privateInputAccepted;
    // One true condition is enough, and the result outranks setup and bypass below. With no frames
    // yet, always-on mode shows unavailable, while push to process can still show standby.
    const bool unavailable = !requested_ || !isRunning_ || !captureIsLive_ || busy_ || workerReportStale_ ||
                             !s.capturing || (alwaysOn && (s.pushStandby || s.frames < 1)) || s.error.has_value() ||
                             deliveryWarning_.has_value() || s.deliveryIssue.has_value() || deliveryMissing;
    // An issue is overlooked only while the shortcut is held and its observer is just unverified;
    // such a hold still shows as activating or processing.
    const bool issueCounts = shortcutIssue_.has_value() && !(observerAwaitsVerification() && shortcutHeld_);
    // Either the service's own deadline or the engine's flag keeps the tail visible, so the two
    // need not end at the same moment.
    const bool tailShows = uptime_() < shortcutTailUntil_ || s.pushTail;

    if (!requested_) {
        return ProcessingPresentation::inactive;
    }
    if (unavailable) {
        return ProcessingPresentation::unavailable;
    }
    if (recordingShortcut_) {
        return ProcessingPresentation::setup;
    }
    if (bypass_) {
        return ProcessingPresentation::bypassed;
    }
    // Always-on mode ends here, so shortcut issues, holds and tails below affect push to process
    // alone.
    if (alwaysOn) {
        return ProcessingPresentation::processing;
    }
    if (issueCounts) {
        return ProcessingPresentation::unavailable;
    }
    if (shortcutHeld_) {
        // handleGateReport() sets gateAcknowledged_. Until the engine confirms the gate, a held
        // shortcut shows only as activating.
        return gateAcknowledged_ ? ProcessingPresentation::processing : ProcessingPresentation::activating;
    }
    return tailShows ? ProcessingPresentation::releaseTail : ProcessingPresentation::standby;
}

void AudioService::refreshProcessingPresentation()
{
    publish(processingPresentation_, derivePresentation(), &AudioService::processingPresentationChanged);
}

// Needs the service's view and the engine's report to agree: after a release this stays false
// until a snapshot reports standby.
bool AudioService::pushStandby() const
{
    return processingMode_ == ProcessingMode::pushToProcess && !shortcutHeld_ && !shortcutIssue_ &&
           telemetry_->value().pushStandby;
}

std::string AudioService::processingModeDescription() const
{
    if (processingMode_ == ProcessingMode::alwaysOn) {
        return "Continuous audio for calls and hands-free use. Silence never suspends DSP. Automatic pauses are "
               "held off.";
    }
    return "Hold a configured shortcut to process. Standby keeps the microphone open and sends silence, never raw "
           "audio. 40 ms onset reserve and 250 ms release tail.";
}

std::string AudioService::microphoneStateLabel() const
{
    // Standby also has live capture, so it must be tested before the plain live case or it would
    // show as "Active".
    if (pushStandby() && captureIsLive_) {
        return "Capture warm · DSP standby";
    }
    if (captureIsLive_) {
        return "Active";
    }
    if (requested_ && (busy_ || pendingCapture_)) {
        return "Opening microphone…";
    }
    if (requested_) {
        return "Waiting for microphone";
    }
    // Processing is off from here on, so the label depends only on whether the selected microphone
    // is present and usable.
    if (const auto input = selectedInput(); input && input->isUsableMicrophone()) {
        return "Connected · paused";
    }
    return "Microphone unavailable";
}

// Faults of a requested route come before the mode's own states, and pause reasons come last. A
// stale engine report therefore hides a delivery warning, which in turn hides a reconnect.
std::string AudioService::energyStatusTitle() const
{
    if (recordingShortcut_ && requested_ && isRunning_ && captureIsLive_) {
        return "Shortcut setup · processing stays on";
    }
    if (requested_ && workerReportStale_) {
        return "Audio engine unresponsive";
    }
    if (requested_ && deliveryWarning_) {
        return "Delivery recovering";
    }
    if (requested_ && !isRunning_ && lastRouteError_) {
        return "Reconnecting";
    }
    if (requested_ && (pendingCapture_ || (isRunning_ && !captureIsLive_))) {
        return "Waiting for microphone audio";
    }
    if (requested_ && isRunning_ && captureIsLive_ && processingMode_ == ProcessingMode::pushToProcess) {
        // An issue is answered before the stored presentation is consulted, so the title can name
        // the shortcut where the presentation would say only unavailable.
        if (shortcutIssue_) {
            if (observerAwaitsVerification()) {
                return shortcutHealth_.fnRequired ? "Processing · checking Fn" : "Processing · checking shortcut";
            }
            return "Processing · shortcut unavailable";
        }
        // Each listed case returns. Without a default, a compiler with switch warnings enabled can
        // point out an enumerator added later.
        switch (processingPresentation_) {
        case ProcessingPresentation::inactive:
            return "Stopped";
        case ProcessingPresentation::standby:
            return "Standby";
        case ProcessingPresentation::activating:
            return "Activating audio…";
        case ProcessingPresentation::processing:
            return "Processing";
        case ProcessingPresentation::releaseTail:
            return "Finishing audio";
        case ProcessingPresentation::unavailable:
            return "Audio not confirmed";
        case ProcessingPresentation::bypassed:
            return "Bypassed";
        case ProcessingPresentation::setup:
            return "Shortcut setup · processing stays on";
        }
    }
    // Reached when processing is off, when the route is not running, or in always-on mode. A
    // reason while busy means the pause is still being carried out.
    const auto reason = energy_->reason();
    if (busy_ && reason) {
        return "Pausing…";
    }
    if (!reason) {
        if (!requested_) {
            return "Fully Paused";
        }
        return isRunning_ ? "Running" : "Waiting";
    }
    switch (*reason) {
    case EnergyPauseReason::timer:
        return "Timer Finished";
    case EnergyPauseReason::away:
        return "Away Paused";
    case EnergyPauseReason::manual:
    case EnergyPauseReason::lock:
    case EnergyPauseReason::sleep:
        return "Fully Paused";
    }
    return "Fully Paused";
}

// An empty result means there is nothing to tell. A delivery warning shows even on a running
// route, whereas status_ appears only while the route is down or busy.
std::optional<std::string> AudioService::routeNotice() const
{
    if (requested_ && workerReportStale_) {
        return "Audio engine health updates stopped. Delivery is unverified; waiting for the existing engine. Stop "
               "remains available.";
    }
    if (deliveryWarning_) {
        return deliveryWarning_;
    }
    // A stopped service is silent unless its last route failed; in that case the tests go on and
    // can reach status_.
    if (!requested_ && !lastRouteError_) {
        return std::nullopt;
    }
    if (isRunning_ && !busy_) {
        return std::nullopt;
    }
    return status_;
}

} // namespace ov
