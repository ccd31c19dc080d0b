// Selected-device mode's two automatic moves, run by the refresh tick: the
// built-in safety fallback (the external microphone of the running route is
// lost, so capture moves to a built-in one whatever Smart Switching says) and
// the Smart Switching step between the preferred and the fallback
// microphone. Also the switching status line of both selection modes.

#include "AudioService.h"

#include <algorithm>
#include <iterator>

namespace ov {

namespace {

constexpr const char* fallbackTrigger = "refreshBuiltInSafetyFallback()";

} // namespace

bool AudioService::refreshBuiltInSafetyFallback()
{
    const double now = uptime_();
    const std::optional<AudioDevice> input = selectedInput();

    if (!safetyOriginUID_) {
        // Lost: gone from the inputs, re-announced under a new device id, or
        // its capture failed.
        const bool reannounced
            = input && activeInput_ && input->uid == activeInput_->uid && input->id != activeInput_->id;
        if (input && !reannounced && failedCaptureUID_ != inputUID_) {
            return false;
        }
        // Only the external microphone of the most recently started route
        // starts the fallback; a lost built-in one has nowhere to go.
        if (!activeInput_ || activeInput_->uid != inputUID_ || !activeInput_->isPhysicalMicrophone()
            || activeInput_->transport == AudioTransport::builtIn) {
            return false;
        }
        safetyOriginUID_ = inputUID_;
        safetyLossAt_ = now;
        diagnostic("BUILTIN_SAFETY_REQUESTED",
            "Active external microphone unavailable; use internal microphone independently of Smart Switching",
            fallbackTrigger);
    }

    // Leave the stale route; a device that is still listed fades out.
    const bool routeMatches = activeInput_ && routeMatchesSelection(*activeInput_, activeOutput_);
    if (isRunning_ && (!routeMatches || failedCaptureUID_ == inputUID_)) {
        nextStartFades_ = true;
        suspend("Microphone unavailable. Switching to the built-in microphone…", input.has_value());
        scheduleSettling();
        return true;
    }
    if (isRunning_ && pendingCapture_) {
        // Shows "Returning to …" while the preferred microphone's start
        // waits for its first audio.
        updateSwitchingStatus();
        return true;
    }

    // Leave the built-in microphone only for the preferred one, and only
    // when the user's Smart Switching settings ask for the return.
    if (automatic() && smart_.valid() && smart_.returnAutomatically) {
        const std::string& preferred = smart_.preferredUID;
        const DeviceList present = inputs();
        const bool preferredPresent = std::any_of(
            present.begin(), present.end(), [&preferred](const AudioDevice& d) { return d.uid == preferred; });
        const bool returnDue = safetyTargetUID_ != preferred && failedCaptureUID_ != preferred
            && policy_.ready(preferred, now) && now - policy_.lastActivation() >= policy_.returnHold()
            && preferredPresent;
        if (returnDue) {
            diagnostic("BUILTIN_SAFETY_POLICY_RETURN",
                "Explicit Smart Switching return policy permits preferred microphone", fallbackTrigger);
            nextStartFades_ = true;
            if (isRunning_) {
                suspend("Preferred microphone ready. Returning under your Smart Switching policy…", true);
            } else if (now_() >= retryAfter_) {
                publish(inputUID_, preferred, &AudioService::inputUIDChanged);
                begin();
            }
            // The fallback ends when the preferred capture is confirmed live.
            scheduleSettling();
            return true;
        }
    }

    // Hold the built-in microphone.
    if (isRunning_) {
        updateSwitchingStatus();
        return true;
    }
    if (!outputUID_.empty()) {
        const std::optional<AudioDevice> output = selectedOutput();
        if (!output || !output->canRoute()) {
            setStatus("Processed output unavailable. Waiting for the same Orvane Mic output…");
            updateSwitchingStatus();
            return true;
        }
    }
    DeviceList candidates;
    std::copy_if(devices_.begin(), devices_.end(), std::back_inserter(candidates),
        [](const AudioDevice& device) { return device.isBuiltInMicrophone(); });
    // By uid, so that the choice among several does not follow enumeration.
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const AudioDevice& a, const AudioDevice& b) { return a.uid < b.uid; });
    if (candidates.empty()) {
        setStatus("Microphone unavailable. Waiting for the built-in microphone to become available; processing will "
                  "resume automatically.");
        updateSwitchingStatus();
        scheduleSettling();
        return true;
    }
    // Once chosen, a target stays chosen while it is present.
    const auto kept = std::find_if(candidates.begin(), candidates.end(),
        [this](const AudioDevice& device) { return safetyTargetUID_ == device.uid; });
    const AudioDevice& target = kept != candidates.end() ? *kept : candidates.front();

    const bool debounced = now - safetyLossAt_ >= policy_.lossDebounce();
    if (debounced && policy_.ready(target.uid, now) && (target.uid != inputUID_ || now_() >= retryAfter_)) {
        if (target.uid != inputUID_) {
            diagnostic("BUILTIN_SAFETY_SELECTED",
                "Internal UID " + target.uid + "; original UID " + safetyOriginUID_.value_or("unknown"),
                fallbackTrigger);
            retryAfter_ = distantPast;
            retryCount_ = 0;
        }
        publish(inputUID_, target.uid, &AudioService::inputUIDChanged);
        safetyTargetUID_ = target.uid;
        failedCaptureUID_.reset();
        savePreference("selectedInputUID", inputUID_);
        nextStartFades_ = true;
        updateSwitchingStatus();
        begin();
        scheduleSettling();
        return true;
    }
    setStatus("Waiting for the built-in microphone to become ready…");
    updateSwitchingStatus();
    scheduleSettling();
    return true;
}

void AudioService::refreshAutomatic()
{
    updateSwitchingStatus();
    if (!smart_.valid()) {
        setStatus("Choose two different physical microphones in Settings.");
        return;
    }
    if (!outputUID_.empty()) {
        const std::optional<AudioDevice> output = selectedOutput();
        if (!output || !output->canRoute()) {
            const std::string waiting = "Delivery device disconnected. Waiting for the same output…";
            if (isRunning_) {
                suspend(waiting, false);
            } else {
                setStatus(waiting);
            }
            return;
        }
    }
    if (isRunning_ && !(activeInput_ && routeMatchesSelection(*activeInput_, activeOutput_))) {
        nextStartFades_ = true;
        suspend("Microphone changed. Finding a ready configured microphone…", true);
        scheduleSettling();
        return;
    }
    if (isRunning_ && pendingCapture_) {
        return;
    }

    const SmartMicPolicy::Decision decision = policy_.decide(smart_, inputUID_, isRunning_, uptime_());
    if (decision.uid) {
        const std::string& uid = *decision.uid;
        if (isRunning_ && uid == inputUID_) {
            updateSwitchingStatus();
            return;
        }
        nextStartFades_ = true;
        if (isRunning_) {
            // The next tick opens it.
            suspend("Switching to " + microphoneName(uid) + "…", true);
            scheduleSettling();
            return;
        }
        // Not saved: Smart Switching's choice is not the user's.
        publish(inputUID_, uid, &AudioService::inputUIDChanged);
        diagnostic("SMART_SELECT uid=" + uid, "", "refreshAutomatic()");
        begin();
        scheduleSettling();
        return;
    }
    const std::string waiting = decision.outcome == SmartMicPolicy::Outcome::noneAvailable
        ? "Neither configured microphone is available. Waiting safely…"
        : "Waiting for a configured microphone to become ready…";
    if (isRunning_) {
        suspend(waiting, true);
    } else {
        setStatus(waiting);
    }
    scheduleSettling();
}

void AudioService::resumeAutomaticSwitching()
{
    if (!smart_.enabled || busy_) {
        return;
    }
    publish(smartPaused_, false, &AudioService::smartPausedChanged);
    updateSwitchingStatus();
    refresh();
}

void AudioService::updateSwitchingStatus()
{
    const auto name = [this](const std::string& uid) { return microphoneName(uid); };
    std::string text;
    if (selectionMode_ == CaptureSelectionMode::selectedDevice) {
        if (safetyOriginUID_) {
            if (inputUID_ == smart_.preferredUID && safetyTargetUID_ != inputUID_ && pendingCapture_) {
                text = "Returning to " + name(inputUID_) + "…";
            } else if (captureIsLive_) {
                text = "Using built-in microphone · safety fallback";
            } else {
                text = "Built-in safety fallback · waiting for audio";
            }
        } else if (!smart_.enabled) {
            text = "Smart Switching is off · built-in safety fallback on";
        } else if (smartPaused_) {
            text = "Automatic switching paused · manual microphone";
        } else if (isRunning_) {
            text = "Using " + name(inputUID_);
        } else if (requested_) {
            text = "Waiting for a configured microphone";
        } else {
            text = "Smart Switching is ready · press Start";
        }
    } else if (const std::string& manual = manualInputOverrideUID_; !manual.empty()) {
        if (captureIsLive_ && inputUID_ == manual) {
            text = "Using " + name(inputUID_) + " · manual override";
        } else if (captureIsLive_) {
            text = "Using " + name(inputUID_) + " · fallback; return to " + name(manual) + " when ready";
        } else if (requested_) {
            text = "Manual: " + name(manual) + " · waiting for usable microphone audio";
        } else {
            text = "Manual: " + name(manual) + " · press Start";
        }
    } else if (captureIsLive_) {
        // A better microphone that failed and waits for its retry: the
        // first available row above the live one with a failure text.
        const std::vector<PriorityRow> rows = priorityRows();
        const auto end
            = std::find_if(rows.begin(), rows.end(), [this](const PriorityRow& row) { return row.uid == inputUID_; });
        const auto retrying = std::find_if(rows.begin(), end,
            [this](const PriorityRow& row) { return row.available && priorityFailures_.count(row.uid) > 0; });
        text = "Using " + name(inputUID_) + " · "
            + (retrying != end ? retrying->title + " will retry" : std::string("automatic priority"));
    } else if (requested_) {
        text = "Automatic priority · waiting for microphone audio";
    } else {
        text = "Automatic priority · press Start";
    }
    publish(switchingStatus_, text, &AudioService::switchingStatusChanged);
}

} // namespace ov
