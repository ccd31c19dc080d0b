// Listen Live: the processed voice on headphones while processing runs.
// An output that may not be headphones, and the first use at full level,
// wait for the user's confirmation. Every start and stop advances
// `monitorGeneration`, so only the completion of the latest opening acts.
// A stop silences the headphones at once on this thread, under the engine's
// monitor lock, before the close is posted to the engine's queue.

#include "AudioService.h"

#include "MonitoringPolicy.h"
#include "UserDefaults.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// Opening takes two steps: requestMonitoring(), directly or through confirmMonitoring(), reaches
// startMonitoring(), which marks listening as requested and busy and hands the worker a callback;
// completeMonitoring() later clears the busy flag or falls back to stopMonitoring(). canMonitor()
// is tested at the request, at the confirmation and at the start, because devices and route can
// change in between. activeMonitor_ keeps the device as it was when opened, so that a later pass
// can compare it with the current inventory.
constexpr const char* headphonesChanged =
    "Headphones changed. Listening is off; enable it again after checking headphones.";

} // namespace

// Looks the uid up afresh on each call, so the result carries the device's present properties and
// is empty once the device has left the inventory. Callers rely on this to notice a change by
// comparing whole values.
std::optional<AudioDevice> AudioService::selectedMonitor() const
{
    for (const AudioDevice& device : inventory_.monitorOutputs) {
        if (device.uid == monitorUID_) {
            return device;
        }
    }
    return std::nullopt;
}

// monitorBusy_ must be false here, so startMonitoring() may set it only after its own check. The
// delivery output is refused as a listening device.
bool AudioService::canMonitor() const
{
    const auto monitor = selectedMonitor();
    return !energy_->savedCheckPolicy() && isRunning_ && !busy_ && !monitorBusy_ && monitor &&
           monitor->uid != outputUID_;
}

// monitorRequested_ has to be set before the volume can rise and cleared before a stop, which
// fixes the order in startMonitoring() and stopMonitoring(). While requested, 1.7 becomes 1.0. NaN
// becomes 0; std::clamp alone would let it through.
void AudioService::setMonitorVolume(float volume)
{
    // Off means silent whatever the slider says; on, the volume stays 0...1.
    const float target = !monitorRequested_ || !std::isfinite(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    publish(monitorVolume_, target, &AudioService::monitorVolumeChanged);
    worker_->setMonitorVolume(monitorVolume_);
}

void AudioService::chooseMonitor(const std::string& uid)
{
    // An empty uid is accepted and means no listening device; any other uid must be in the
    // inventory, or the call changes nothing.
    if (!uid.empty() && std::none_of(inventory_.monitorOutputs.begin(), inventory_.monitorOutputs.end(),
                                     [&uid](const AudioDevice& device) { return device.uid == uid; })) {
        return;
    }
    if (uid == monitorUID_) {
        return;
    }
    // The stop comes before the new uid is published, so whoever reacts to the changed choice
    // already finds listening off.
    stopMonitoring("Listening is off. Your other apps are unchanged.");
    publish(monitorUID_, uid, &AudioService::monitorUIDChanged);
    savePreference("monitorUID", monitorUID_);
}

// An empty result means that no question is needed: either the request was refused or
// startMonitoring() has been called directly. A returned consent waits for confirmMonitoring() or
// cancelMonitoringConsent().
std::optional<MonitoringConsent> AudioService::requestMonitoring()
{
    const auto monitor = selectedMonitor();
    if (!canMonitor() || monitorRequested_ || !monitor) {
        return std::nullopt;
    }
    const MonitorEligibility eligibility = MonitoringPolicy::classify(*monitor);
    if (monitoringLevelAcknowledged_ && eligibility != MonitorEligibility::needsConfirmation) {
        startMonitoring(false);
        return std::nullopt;
    }
    // The new id ties an answer to this question. A second request replaces the pending consent,
    // and an answer to the first one then no longer matches.
    const MonitoringConsent consent{Uuid::random(), *monitor, !monitoringLevelAcknowledged_};
    publish(pendingMonitoringConsent_, std::optional<MonitoringConsent>(consent),
            &AudioService::pendingMonitoringConsentChanged);
    return consent;
}

void AudioService::confirmMonitoring(const MonitoringConsent& consent)
{
    if (!pendingMonitoringConsent_ || pendingMonitoringConsent_->id != consent.id) {
        return;
    }
    // The views may hand back a copy; the stored one is what was asked.
    const MonitoringConsent asked = *pendingMonitoringConsent_;
    publish(pendingMonitoringConsent_, std::optional<MonitoringConsent>{},
            &AudioService::pendingMonitoringConsentChanged);
    // The answer can come long after the question. The whole device value is compared, not just
    // its uid, so a yes given for one state of the device does not open another.
    if (!canMonitor() || monitorRequested_ || selectedMonitor() != asked.device) {
        publish(monitorMessage_, std::string("Headphones changed. Check your selection and enable listening again."),
                &AudioService::monitorMessageChanged);
        return;
    }
    if (asked.explainsFullLevel) {
        monitoringLevelAcknowledged_ = true;
        savePreference("monitoringUnityNoticeAccepted", true);
    }
    // The flag is true only if the device's class called for the question. A consent that was
    // needed just for the level notice passes false.
    startMonitoring(MonitoringPolicy::classify(asked.device) == MonitorEligibility::needsConfirmation);
}

void AudioService::cancelMonitoringConsent(const MonitoringConsent& consent)
{
    if (pendingMonitoringConsent_ && pendingMonitoringConsent_->id == consent.id) {
        publish(pendingMonitoringConsent_, std::optional<MonitoringConsent>{},
                &AudioService::pendingMonitoringConsentChanged);
    }
}

// Repeats every check of its callers, since it is reached both with and without a question. A
// device classed as needing confirmation passes only with confirmedHeadphones set.
void AudioService::startMonitoring(bool confirmedHeadphones)
{
    const auto monitor = selectedMonitor();
    if (!canMonitor() || monitorRequested_ || !monitor) {
        return;
    }
    const MonitorEligibility eligibility = MonitoringPolicy::classify(*monitor);
    if (monitor->uid == outputUID_ || eligibility == MonitorEligibility::notAllowed ||
        (eligibility == MonitorEligibility::needsConfirmation && !confirmedHeadphones)) {
        return;
    }
    // The number identifies this opening. If it is 5 and a stop advances the counter to 6, the
    // completion still carrying 5 is dropped by completeMonitoring().
    const int opening = ++monitorGeneration_;
    publish(pendingMonitoringConsent_, std::optional<MonitoringConsent>{},
            &AudioService::pendingMonitoringConsentChanged);
    diagnostic("MONITOR_REQUEST_UNITY", "", "startMonitoring(confirmedHeadphones:)");
    publish(monitorRequested_, true, &AudioService::monitorRequestedChanged);
    publish(monitorBusy_, true, &AudioService::monitorBusyChanged);
    activeMonitor_ = monitor;
    // Unity: the headphones hear exactly what the other apps receive.
    setMonitorVolume(1.0f);
    publish(monitorMessage_, std::string("Opening headphones…"), &AudioService::monitorMessageChanged);
    const QPointer<AudioService> self(this);
    // The callback holds the service weakly and its own copy of the device, so it stays valid if
    // the service is destroyed or the selection changes before the worker answers.
    worker_->setMonitoring(*monitor, confirmedHeadphones,
                           [self, opening, device = *monitor](const std::optional<std::string>& error) {
                               if (self) {
                                   self->completeMonitoring(opening, device, error);
                               }
                           });
}

void AudioService::completeMonitoring(int opening, const AudioDevice& device, const std::optional<std::string>& error)
{
    if (opening != monitorGeneration_ || !monitorRequested_) {
        return;
    }
    publish(monitorBusy_, false, &AudioService::monitorBusyChanged);
    if (error) {
        stopMonitoring(*error);
        return;
    }
    // The opening itself succeeded, but the device may have changed or the route ended meanwhile;
    // the headphones are then closed again.
    if (selectedMonitor() != device || !isRunning_) {
        stopMonitoring(headphonesChanged);
        return;
    }
    worker_->setMonitorVolume(monitorVolume_);
    publish(monitorMessage_, "Listening through " + device.name + ". Your apps’ microphone level is unchanged.",
            &AudioService::monitorMessageChanged);
}

void AudioService::stopMonitoring(const std::string& message)
{
    publish(pendingMonitoringConsent_, std::optional<MonitoringConsent>{},
            &AudioService::pendingMonitoringConsentChanged);
    // Silence first, on this thread, whatever the engine's queue is doing.
    worker_->muteMonitor();
    if (monitorRequested_ || monitorBusy_) {
        diagnostic("MONITOR_STOP", "", "stopMonitoring(message:)");
    }
    // Advancing the counter even when nothing is open makes any completion still on its way
    // outdated.
    ++monitorGeneration_;
    publish(monitorRequested_, false, &AudioService::monitorRequestedChanged);
    publish(monitorBusy_, false, &AudioService::monitorBusyChanged);
    activeMonitor_.reset();
    setMonitorVolume(0);
    publish(monitorMessage_, message, &AudioService::monitorMessageChanged);
    // The empty device asks the worker to close. Its result is ignored because the service state
    // is already off by now.
    worker_->setMonitoring(std::nullopt, false, [](const std::optional<std::string>&) {});
}

} // namespace ov
