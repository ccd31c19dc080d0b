// Hardware input-level protection for one capture session: while the user
// has approved it, every health report of the running capture is checked
// for a clipping microphone, and the microphone's own input volume is
// turned down in small steps that are read back before they count. It never
// turns a level up and never restores one; nothing of it is saved.

#include "AudioService.h"

#include "NumberFormat.h"

namespace ov {

namespace {

// Railed input: a peak this close to full scale, or a new run of railed
// samples since the previous report.
constexpr float hotPeak = 0.98f;

} // namespace

void AudioService::approveInputProtection()
{
    const auto input = selectedInput();
    if (!isRunning_ || busy_ || !input || !activeInput_ || !sameCaptureDevice(*activeInput_, *input)) {
        return;
    }
    const auto capability = inspectGain_(*input);
    if (!capability || !capability->writable) {
        return;
    }
    inputProtection_ = InputGainProtection::approve(*capability);
    publish(inputProtectionEnabled_, true, &AudioService::inputProtectionEnabledChanged);
    publish(inputGain_, capability, &AudioService::inputGainChanged);
    // Rail runs counted before the approval are not this session's heat.
    priorInputRails_ = telemetry_->value().inputRailRuns;
    publish(inputProtectionMessage_,
            std::string("Enabled for this capture session. Downward-only changes, at most 9 dB; no automatic restore."),
            &AudioService::inputProtectionMessageChanged);
}

void AudioService::disableInputProtection()
{
    // The hardware keeps whatever level the protection set.
    inputProtection_.approved.reset();
    inputProtection_.hotReports = 0;
    publish(inputProtectionEnabled_, false, &AudioService::inputProtectionEnabledChanged);
    publish(inputProtectionMessage_,
            std::string("Hardware input protection is off. Any approved shared input-level changes remain in place."),
            &AudioService::inputProtectionMessageChanged);
}

void AudioService::considerInputProtection(const WorkerSnapshot& snapshot)
{
    const auto input = selectedInput();
    if (!inputProtectionEnabled_ || !input || !activeInput_ || !sameCaptureDevice(*activeInput_, *input)) {
        return;
    }
    const auto capability = inspectGain_(*input);
    const bool hot = snapshot.inputPeak >= hotPeak || priorInputRails_ < snapshot.inputRailRuns;
    priorInputRails_ = snapshot.inputRailRuns;
    const auto target = inputProtection_.proposal(capability, hot, uptime_());
    if (!target || !capability) {
        if (!inputProtection_.approved) {
            disableInputProtection();
            publish(inputProtectionMessage_,
                    std::string("Input control changed elsewhere or disconnected. Protection is off; no competing "
                                "adjustments."),
                    &AudioService::inputProtectionMessageChanged);
        }
        return;
    }
    const auto result = reduceGain_(*input, *capability, *target);
    const auto removed = inputProtection_.accept(result, *target);
    if (!removed) {
        disableInputProtection();
        publish(inputProtectionMessage_,
                std::string("Input-level change could not be verified. Protection is off; check the microphone’s own "
                            "controls."),
                &AudioService::inputProtectionMessageChanged);
        return;
    }
    publish(inputGain_, result, &AudioService::inputGainChanged);
    // The leveler learns of the hardware step so it does not make it up.
    worker_->noteHardwareReduction(*removed);
    publish(inputProtectionMessage_,
            "Input level reduced and read back: " + fixed(result->decibels, 1) +
                " dB. Capture headroom still needs checking; clipping cannot be repaired.",
            &AudioService::inputProtectionMessageChanged);
}

} // namespace ov
