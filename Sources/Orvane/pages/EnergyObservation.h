#pragma once
// Everything the energy views show comes from the service and its energy
// controller: one subscription to every change signal those views read
// (the pause reason, the countdowns, the check, the rules; the service's
// running state, status title inputs, and what decides whether a start or a
// guided check is possible). Hosts call `later` with a coalescing
// scheduler, so a burst of published values costs one refresh. Main thread
// only.

#include "AudioService.h"
#include "EnergyController.h"

#include <functional>

namespace ov {

inline void observeEnergyViews(AudioService& audio, QObject* context, const std::function<void()>& later)
{
    EnergyController& energy = audio.energy();
    QObject::connect(&energy, &EnergyController::settingsChanged, context, later);
    QObject::connect(&energy, &EnergyController::reasonChanged, context, later);
    QObject::connect(&energy, &EnergyController::timerRemainingChanged, context, later);
    QObject::connect(&energy, &EnergyController::keepRemainingChanged, context, later);
    QObject::connect(&energy, &EnergyController::timerDueChanged, context, later);
    QObject::connect(&energy, &EnergyController::timerCheckChanged, context, later);
    QObject::connect(&energy, &EnergyController::timerCheckHelpChanged, context, later);
    QObject::connect(&audio, &AudioService::requestedChanged, context, later);
    QObject::connect(&audio, &AudioService::busyChanged, context, later);
    QObject::connect(&audio, &AudioService::isRunningChanged, context, later);
    QObject::connect(&audio, &AudioService::captureIsLiveChanged, context, later);
    QObject::connect(&audio, &AudioService::statusChanged, context, later);
    QObject::connect(&audio, &AudioService::processingModeChanged, context, later);
    QObject::connect(&audio, &AudioService::processingPresentationChanged, context, later);
    QObject::connect(&audio, &AudioService::recordingShortcutChanged, context, later);
    QObject::connect(&audio, &AudioService::workerReportStaleChanged, context, later);
    QObject::connect(&audio, &AudioService::deliveryWarningChanged, context, later);
    QObject::connect(&audio, &AudioService::lastRouteErrorChanged, context, later);
    QObject::connect(&audio, &AudioService::devicesChanged, context, later);
    QObject::connect(&audio, &AudioService::inputUIDChanged, context, later);
    QObject::connect(&audio, &AudioService::outputUIDChanged, context, later);
    QObject::connect(&audio, &AudioService::smartChanged, context, later);
    QObject::connect(&audio, &AudioService::updateCycleActiveChanged, context, later);
    QObject::connect(&audio, &AudioService::monitorRequestedChanged, context, later);
    QObject::connect(&audio, &AudioService::monitorBusyChanged, context, later);
    QObject::connect(&audio, &AudioService::pendingMonitoringConsentChanged, context, later);
    QObject::connect(&audio, &AudioService::isVerifyingChanged, context, later);
    // Whether the engine captures decides whether a check may start.
    QObject::connect(&audio.telemetry(), &AudioTelemetry::valueChanged, context, later);
}

} // namespace ov
