// Which microphone is captured and where the processed voice goes. In
// priority mode capture follows the highest ready microphone of (manual
// override, saved order), hands a running capture over to a better one once
// it is ready, and never switches away from a microphone in active use. Also
// the picker's rows, the saved order with its editing, the remembered names
// and the output choice.

#include "AudioService.h"

#include "DeviceText.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cstddef>

namespace ov {

namespace {

constexpr const char* priorityTrigger = "refreshPriority()";
constexpr const char* chooseTrigger = "chooseMicrophone(_:)";
constexpr const char* overrideKey = "manualInputOverrideUID";
constexpr const char* namesKey = "microphoneNames";

// A live microphone counts as in use this long after detected speech.
constexpr double speechHoldSeconds = 1.5;

bool contains(const std::vector<std::string>& uids, const std::string& uid)
{
    return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

} // namespace

// --- Derived lists ------------------------------------------------------------

AudioService::DeviceList AudioService::inputs() const
{
    // A duplex device chosen for delivery is never offered as input.
    DeviceList result;
    for (const AudioDevice& device : inventory_.physical) {
        if (device.uid != outputUID_) {
            result.push_back(device);
        }
    }
    return result;
}

std::optional<AudioDevice> AudioService::selectedInput() const
{
    for (const AudioDevice& device : inputs()) {
        if (device.uid == inputUID_) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<AudioDevice> AudioService::selectedOutput() const
{
    // The empty uid is meters only, also when some output lists an
    // unreadable (empty) uid: otherwise that device would count as the
    // selection and never match the meters-only route that was opened.
    if (outputUID_.empty()) {
        return std::nullopt;
    }
    for (const AudioDevice& device : inventory_.outputs) {
        if (device.uid == outputUID_) {
            return device;
        }
    }
    return std::nullopt;
}

bool AudioService::automatic() const
{
    return smart_.enabled && !smartPaused_;
}

std::vector<std::string> AudioService::capturePreferenceUIDs() const
{
    std::vector<std::string> result;
    const auto add = [&result](const std::string& uid) {
        if (!uid.empty() && !contains(result, uid)) {
            result.push_back(uid);
        }
    };
    add(manualInputOverrideUID_);
    for (const std::string& uid : priorityProfile_.orderedUIDs()) {
        add(uid);
    }
    return result;
}

std::vector<MicrophoneInputChoice> AudioService::microphoneChoices() const
{
    DeviceList rows = inputs();
    // File-browser order of the names; that comparison is zero only for
    // byte-identical names (names that differ only in case order lower case
    // first), so with the uid behind it the order is total and the picker
    // does not reshuffle rows between refreshes.
    std::stable_sort(rows.begin(), rows.end(), [](const AudioDevice& a, const AudioDevice& b) {
        if (const int order = localizedStandardCompare(a.name, b.name); order != 0) {
            return order < 0;
        }
        return a.uid < b.uid;
    });
    std::vector<MicrophoneInputChoice> choices;
    choices.reserve(rows.size());
    for (const AudioDevice& device : rows) {
        const bool active
            = captureIsLive_ && activeInput_ && activeInput_->uid == device.uid && inputUID_ == device.uid;
        choices.push_back({ device.uid, device.name, active, manualInputOverrideUID_ == device.uid });
    }
    return choices;
}

std::vector<AudioService::PriorityRow> AudioService::priorityRows() const
{
    std::vector<PriorityRow> rows;
    if (!priorityProfile_.entries) {
        return rows;
    }
    const DeviceList present = inputs();
    for (const PreferredMicrophone& entry : *priorityProfile_.entries) {
        const bool available = std::any_of(
            present.begin(), present.end(), [&entry](const AudioDevice& device) { return device.uid == entry.uid; });
        rows.push_back({ entry.name, entry.uid, available });
    }
    return rows;
}

AudioService::DeviceList AudioService::availableMicrophonesToAdd() const
{
    const std::vector<std::string> saved = priorityProfile_.orderedUIDs();
    DeviceList result;
    for (const AudioDevice& device : inputs()) {
        if (!contains(saved, device.uid)) {
            result.push_back(device);
        }
    }
    return result;
}

std::string AudioService::microphoneOrderSummary() const
{
    if (!priorityProfile_.entries || priorityProfile_.entries->empty()) {
        return "Add preferred microphones in Settings";
    }
    std::string summary;
    for (const PreferredMicrophone& entry : *priorityProfile_.entries) {
        if (!summary.empty()) {
            summary += " → ";
        }
        summary += entry.name;
    }
    return summary;
}

std::string AudioService::microphoneName(const std::string& uid) const
{
    for (const AudioDevice& device : devices_) {
        if (device.uid == uid) {
            return device.name;
        }
    }
    if (const auto it = names_.find(uid); it != names_.end()) {
        return it->second;
    }
    return "Unavailable microphone";
}

bool AudioService::protectCurrentPriority() const
{
    // A choice made by hand takes effect at once, even during speech.
    if (explicitManualSelectionUID_ || !captureIsLive_) {
        return false;
    }
    const double now = uptime_();
    if (!policy_.ready(inputUID_, now)) {
        return false;
    }
    const WorkerSnapshot& snapshot = telemetry_->value();
    if ((processingMode_ == ProcessingMode::pushToProcess && shortcutHeld_) || snapshot.pushTail
        || now < shortcutTailUntil_) {
        return true;
    }
    if (now - policy_.lastActivation() < policy_.returnHold()) {
        return true;
    }
    return now - std::max(snapshot.confirmedSpeechAt, snapshot.speechLastDetectedAt) < speechHoldSeconds;
}

// --- Persistence ------------------------------------------------------------------

void AudioService::observePriorityProfile()
{
    if (selectionMode_ != CaptureSelectionMode::priority) {
        return;
    }
    MicrophonePriorityProfile observed = priorityProfile_;
    observed.observe(devices_);
    if (!publish(priorityProfile_, observed, &AudioService::priorityProfileChanged)) {
        return;
    }
    savePreference(MicrophonePriorityProfile::rodeKey, priorityProfile_.rodeUID);
    savePreference(MicrophonePriorityProfile::earPodsKey, priorityProfile_.earPodsUID);
    savePreference(MicrophonePriorityProfile::builtInKey, priorityProfile_.builtInUID);
    diagnostic("PRIORITY_IDENTITIES_UPDATED", "Actual names updated for saved Core Audio identifiers",
        "observePriorityProfile()");
    persistMicrophoneOrder();
}

void AudioService::persistMicrophoneOrder()
{
    if (preferences_) {
        preferences_->setData(MicrophonePriorityProfile::orderKey, priorityProfile_.encodedOrder());
    }
}

void AudioService::rememberNames()
{
    // Names of microphones that are gone stay, so that the saved order and
    // the status line can still name them.
    for (const AudioDevice& device : inputs()) {
        names_[device.uid] = device.name;
    }
    if (preferences_) {
        preferences_->setStringMap(namesKey, names_);
    }
}

// --- Editing the saved order ------------------------------------------------------

void AudioService::addPreferredMicrophone(const std::string& uid)
{
    const DeviceList present = inputs();
    const auto device
        = std::find_if(present.begin(), present.end(), [&uid](const AudioDevice& d) { return d.uid == uid; });
    if (device == present.end() || contains(priorityProfile_.orderedUIDs(), uid)) {
        return;
    }
    std::vector<PreferredMicrophone> list = priorityProfile_.entries.value_or(std::vector<PreferredMicrophone> {});
    list.push_back({ uid, device->name });
    setPreferredMicrophones(list);
}

void AudioService::removePreferredMicrophone(const std::string& uid)
{
    std::vector<PreferredMicrophone> list = priorityProfile_.entries.value_or(std::vector<PreferredMicrophone> {});
    std::erase_if(list, [&uid](const PreferredMicrophone& entry) { return entry.uid == uid; });
    setPreferredMicrophones(list);
}

void AudioService::movePreferredMicrophone(const std::string& uid, int offset)
{
    if (!priorityProfile_.entries) {
        return;
    }
    std::vector<PreferredMicrophone> list = *priorityProfile_.entries;
    const auto found
        = std::find_if(list.begin(), list.end(), [&uid](const PreferredMicrophone& entry) { return entry.uid == uid; });
    if (found == list.end()) {
        return;
    }
    const auto index = static_cast<long long>(found - list.begin());
    const long long target = index + offset;
    if (target < 0 || target >= static_cast<long long>(list.size())) {
        return;
    }
    std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(target)]);
    setPreferredMicrophones(list);
}

void AudioService::setPreferredMicrophones(const std::vector<PreferredMicrophone>& list)
{
    MicrophonePriorityProfile edited = priorityProfile_;
    edited.entries = MicrophonePriorityProfile::unique(list);
    publish(priorityProfile_, edited, &AudioService::priorityProfileChanged);
    // The live input left the order: switch, but only at a safe moment.
    pendingOrderChange_ = requested_ && captureIsLive_ && manualInputOverrideUID_.empty()
        && !contains(priorityProfile_.orderedUIDs(), inputUID_);
    persistMicrophoneOrder();
    updateSwitchingStatus();
    if (requested_) {
        refresh();
        scheduleSettling();
    }
}

// --- User choices --------------------------------------------------------------

void AudioService::chooseMicrophone(const std::string& uid)
{
    if (busy_) {
        return;
    }
    const DeviceList present = inputs();
    const bool isInput
        = std::any_of(present.begin(), present.end(), [&uid](const AudioDevice& device) { return device.uid == uid; });

    if (selectionMode_ == CaptureSelectionMode::priority) {
        if (!isInput) {
            return;
        }
        publish(manualInputOverrideUID_, uid, &AudioService::manualInputOverrideUIDChanged);
        explicitManualSelectionUID_ = uid;
        pendingOrderChange_ = false;
        savePreference(overrideKey, uid);
        diagnostic("MANUAL_INPUT_OVERRIDE",
            "Explicit input preference " + uid + "; fallback and return to this UID when usable", chooseTrigger);
        applyInputPreference();
        return;
    }

    if (uid == inputUID_ || !isInput) {
        return;
    }
    diagnostic("MANUAL_MICROPHONE_HANDOFF", "Selected UID " + uid, chooseTrigger);
    safetyOriginUID_.reset();
    safetyTargetUID_.reset();
    failedCaptureUID_.reset();
    updateSwitchingStatus();
    if (smart_.enabled) {
        // A hand-made choice pauses Smart Switching until the user resumes it.
        publish(smartPaused_, true, &AudioService::smartPausedChanged);
        updateSwitchingStatus();
    }
    if (!requested_) {
        publish(inputUID_, uid, &AudioService::inputUIDChanged);
        savePreference("selectedInputUID", uid);
        return;
    }
    stopCapture(false, [this, uid] {
        // Runs only while the service exists (the stop holds it weakly).
        publish(inputUID_, uid, &AudioService::inputUIDChanged);
        savePreference("selectedInputUID", uid);
        energy_->tick(false);
        if (energy_->policy().intent) {
            start();
        }
    });
}

void AudioService::applyInputPreference()
{
    updateSwitchingStatus();
    if (requested_) {
        // The priority pick of the refresh does the rest.
        refresh();
        scheduleSettling();
        return;
    }
    // Idle: presence is enough to show the choice; readiness is judged at
    // start.
    const DeviceList present = inputs();
    for (const std::string& uid : capturePreferenceUIDs()) {
        if (std::any_of(present.begin(), present.end(), [&uid](const AudioDevice& d) { return d.uid == uid; })) {
            publish(inputUID_, uid, &AudioService::inputUIDChanged);
            savePreference("selectedInputUID", uid);
            return;
        }
    }
}

void AudioService::chooseAutomaticMicrophone()
{
    if (selectionMode_ != CaptureSelectionMode::priority || busy_) {
        return;
    }
    publish(manualInputOverrideUID_, std::string(), &AudioService::manualInputOverrideUIDChanged);
    explicitManualSelectionUID_.reset();
    if (preferences_) {
        preferences_->remove(overrideKey);
    }
    diagnostic("AUTOMATIC_INPUT_SELECTED", "Manual override cleared; use saved microphone order",
        "chooseAutomaticMicrophone()");
    applyInputPreference();
}

void AudioService::chooseOutput(const std::string& uid)
{
    // The output changes only while processing is off.
    if (requested_ || busy_) {
        return;
    }
    if (!uid.empty()) {
        const bool routable = std::any_of(inventory_.outputs.begin(), inventory_.outputs.end(),
            [&uid](const AudioDevice& device) { return device.uid == uid && device.canRoute(); });
        if (!routable) {
            return;
        }
    }
    publish(outputUID_, uid, &AudioService::outputUIDChanged);
    savePreference("selectedOutputUID", uid);
}

// --- The priority pick ----------------------------------------------------------

void AudioService::refreshPriority()
{
    const DeviceList present = inputs();
    const auto presentDevice = [&present](const std::string& uid) -> std::optional<AudioDevice> {
        for (const AudioDevice& device : present) {
            if (device.uid == uid) {
                return device;
            }
        }
        return std::nullopt;
    };

    // A hand-made choice whose device is gone no longer lifts the
    // protection of the live microphone.
    if (explicitManualSelectionUID_ && !presentDevice(*explicitManualSelectionUID_)) {
        explicitManualSelectionUID_.reset();
    }

    const std::optional<AudioDevice> output = selectedOutput();
    if (isRunning_) {
        const std::optional<AudioDevice> input = selectedInput();
        if (!activeInput_ || !input || !sameCaptureDevice(*activeInput_, *input) || output != activeOutput_) {
            suspend("Capture input changed or disappeared. Selecting the highest available priority…", false);
            scheduleSettling();
            return;
        }
        // Started but not yet confirmed: the next pass looks again.
        if (pendingCapture_) {
            return;
        }
    }

    // The input choice waits while the chosen output is away.
    if (!outputUID_.empty() && !(output && output->canRoute())) {
        const std::string waiting = "Orvane Mic output unavailable. Waiting for the same output…";
        if (isRunning_) {
            suspend(waiting, false);
        } else {
            setStatus(waiting);
        }
        updateSwitchingStatus();
        return;
    }

    if (pendingOrderChange_ && captureIsLive_ && protectCurrentPriority()) {
        publish(switchingStatus_, "Using " + microphoneName(inputUID_) + " · saved order waiting for a safe switch",
            &AudioService::switchingStatusChanged);
        return;
    }
    pendingOrderChange_ = false;

    const double now = uptime_();
    std::vector<std::string> ready;
    for (const std::string& uid : capturePreferenceUIDs()) {
        if (policy_.ready(uid, now)) {
            ready.push_back(uid);
        }
    }
    std::optional<std::string> choice;
    if (isRunning_ && protectCurrentPriority() && contains(ready, inputUID_)) {
        choice = inputUID_; // no switch while the microphone is in use
    } else if (!ready.empty()) {
        choice = ready.front();
    }
    const std::optional<AudioDevice> chosen = choice ? presentDevice(*choice) : std::nullopt;

    if (!chosen) {
        const std::string waiting = manualInputOverrideUID_.empty()
            ? "Waiting: no preferred microphone is ready. Connect a saved microphone or add an available input in "
              "Settings. Processing will resume when a preferred input is usable."
            : "Waiting: manual microphone unavailable and no saved fallback is ready. Connect it or add a preferred "
              "microphone in Settings.";
        if (isRunning_) {
            suspend(waiting, false);
        } else {
            setStatus(waiting);
        }
        updateSwitchingStatus();
        scheduleSettling();
        return;
    }

    if (isRunning_) {
        if (chosen->uid == inputUID_) {
            updateSwitchingStatus();
            return;
        }
        // Hand off: fade the current capture out; once the stop completes a
        // later pass finds capture stopped and opens the chosen microphone.
        diagnostic("PRIORITY_HANDOFF", inputUID_ + " → " + chosen->uid, priorityTrigger);
        nextStartFades_ = true;
        suspend("Switching capture to " + chosen->name + "…", true);
        scheduleSettling();
        return;
    }

    if (chosen->uid == inputUID_ && now_() < retryAfter_) {
        return; // the same route waits for its recovery back-off
    }
    if (chosen->uid != inputUID_) {
        retryAfter_ = distantPast;
        retryCount_ = 0;
    }
    publish(inputUID_, chosen->uid, &AudioService::inputUIDChanged);
    failedCaptureUID_.reset();
    nextStartFades_ = true;
    diagnostic("PRIORITY_INPUT_SELECTED", "Selected " + chosen->uid + "; same processed output " + outputUID_,
        priorityTrigger);
    begin();
    scheduleSettling();
}

} // namespace ov
