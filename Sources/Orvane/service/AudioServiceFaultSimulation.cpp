// Diagnostic fault simulations for testers (the settings page offers them
// under "--diagnostics" or "--recovery-checks"): chosen devices count as
// unplugged for a few seconds, or the service runs a sleep and wake, so the
// recovery paths run without touching hardware. The refresh leaves the
// simulated devices out of the device list until the deadline passes.

#include "AudioService.h"

#include "MainQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

namespace ov {

namespace {

constexpr double routeLossSeconds = 3.0;
constexpr double configuredLossSeconds = 8.0;
constexpr double sleepSeconds = 3.0;

} // namespace

bool AudioService::faultSimulationsOffered() const
{
    return diagnosticsEnabled() || (QCoreApplication::instance() != nullptr &&
                                    QCoreApplication::arguments().contains(QStringLiteral("--recovery-checks")));
}

void AudioService::simulateLoss(std::set<std::string> uids, double seconds)
{
    simulatedLossUIDs_ = std::move(uids);
    simulatedLossUntil_ = now_() + seconds;
}

void AudioService::simulateRouteLoss()
{
    if (!requested_ || isVerifying_) {
        return;
    }
    diagnostic("SIMULATED_APP_DEVICE_LOSS", "", "simulateRouteLoss()");
    simulateLoss({inputUID_}, routeLossSeconds);
    refresh();
}

void AudioService::simulateHeadphoneLoss()
{
    // Headphones that are also the microphone would take the route with them.
    if (!monitorRequested_ || monitorUID_ == inputUID_) {
        return;
    }
    diagnostic("SIMULATED_APP_HEADPHONE_LOSS", "", "simulateHeadphoneLoss()");
    simulateLoss({monitorUID_}, routeLossSeconds);
    refresh();
}

void AudioService::simulateConfiguredLoss(bool both)
{
    if (!requested_ || isVerifying_) {
        return;
    }
    std::set<std::string> lost{smart_.preferredUID};
    if (both) {
        lost.insert(smart_.fallbackUID);
    }
    simulateLoss(std::move(lost), configuredLossSeconds);
    refresh();
    scheduleSettling();
}

void AudioService::simulatePriorityLoss(bool externals)
{
    if (selectionMode_ != CaptureSelectionMode::priority || !requested_) {
        return;
    }
    std::set<std::string> lost{priorityProfile_.earPodsUID};
    if (externals) {
        lost.insert(priorityProfile_.rodeUID);
    }
    lost.erase("");
    std::string reason;
    for (const std::string& uid : lost) {
        reason += reason.empty() ? uid : "," + uid;
    }
    simulateLoss(std::move(lost), configuredLossSeconds);
    diagnostic("SIMULATED_PRIORITY_INPUT_LOSS", reason, "simulatePriorityLoss(externals:)");
    refresh();
    scheduleSettling();
}

void AudioService::restorePriorityAvailability()
{
    if (selectionMode_ != CaptureSelectionMode::priority) {
        return;
    }
    simulatedLossUIDs_.clear();
    simulatedLossUntil_.reset();
    diagnostic("SIMULATED_PRIORITY_INPUTS_RESTORED", "", "restorePriorityAvailability()");
    refresh();
    scheduleSettling();
}

void AudioService::simulateSleepWake()
{
    prepareForSleep();
    const QPointer<AudioService> self(this);
    mainQueue_->after(sleepSeconds, [self] {
        if (self) {
            self->resumeAfterWake();
        }
    });
}

} // namespace ov
