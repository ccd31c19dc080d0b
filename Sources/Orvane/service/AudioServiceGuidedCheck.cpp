// The service's side of the guided quiet-stop check: why it cannot start
// now, starting it, and the hooks through which the capture lifecycle and
// the settings end it. The check itself lives in the energy controller.
// While it runs the energy rules are not held off, in either mode, so that
// the check's test timer can really pause processing.

#include "AudioService.h"

namespace ov {

std::optional<std::string> AudioService::timerCheckUnavailable() const
{
    if (energy_->savedCheckPolicy()) {
        return std::nullopt;
    }
    if (processingMode_ != ProcessingMode::alwaysOn) {
        return "Choose Always On before the guided speech-aware check. Push standby does not run a speech detector.";
    }
    if (busy_ || updateCycleActive_) {
        return "Wait for the current audio operation to finish.";
    }
    if (!isRunning_ || !requested_ || !telemetry_->value().capturing) {
        return "Start processing first; this check never opens the microphone by itself.";
    }
    const auto output = selectedOutput();
    if (outputUID_.empty() || !output || !output->canRoute()) {
        return "Choose a processed virtual output before starting.";
    }
    if (monitorRequested_ || monitorBusy_ || pendingMonitoringConsent_) {
        return "Turn Listen Live off before starting. This check uses visual prompts only.";
    }
    if (isVerifying_) {
        return "Wait for the receiver check to finish.";
    }
    if (energy_->timerRemaining() || energy_->keepRemaining()) {
        return "Cancel your existing sleep timer or Keep Processing override first. The check won’t replace them.";
    }
    return std::nullopt;
}

void AudioService::beginGuidedCheck()
{
    if (timerCheckUnavailable() || energy_->savedCheckPolicy()) {
        return;
    }
    diagnostic("GUIDED_CHECK_REQUESTED", "", "guide.start_button");
    if (energy_->beginTimerCheck()) {
        // The engine must stop holding the quiet pause off before the check's
        // final step asks for one.
        updateProcessingGate();
    }
}

void AudioService::retryGuidedCheck()
{
    if (busy_) {
        return;
    }
    cancelTimerCheck("Check canceled. Test timing cleared; original settings restored.");
    beginGuidedCheck();
}

void AudioService::interruptTimerCheck(const std::string& message)
{
    const bool running = energy_->savedCheckPolicy().has_value();
    energy_->interruptTimerCheck(message);
    if (running && !energy_->savedCheckPolicy()) {
        updateProcessingGate();
    }
}

void AudioService::cancelTimerCheck(const std::string& message)
{
    const bool running = energy_->savedCheckPolicy().has_value();
    energy_->cancelTimerCheck(message);
    if (running && !energy_->savedCheckPolicy()) {
        updateProcessingGate();
    }
}

void AudioService::observeTimerCheck(const WorkerSnapshot& snapshot)
{
    energy_->observeTimerCheck(snapshot, uptime_());
}

} // namespace ov
