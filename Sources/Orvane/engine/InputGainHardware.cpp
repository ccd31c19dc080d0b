/*
 * Reads and lowers a microphone's input volume through property calls, keeping no state between
 * calls. A reduction reads the control, compares it with what the caller expected, writes once and
 * reads again; the capability it returns comes from that second read, not from the request. Every
 * refusal or failed step gives an empty result, so an empty result does not prove that the volume
 * is unchanged: the write may already have happened.
 */
#include "InputGainHardware.h"

#include "AudioSystem.h"
#include "CurrentAudioSystem.h"

#include <cmath>

namespace ov {

namespace {

constexpr float kMatchDecibels = 0.5f; // a control within this of the expected level is the same
constexpr float kVerifiedDropDecibels = 0.25f; // a reduction must lower the level by more than this
constexpr float kTargetToleranceDecibels = 0.75f;

bool inspectable(const AudioDevice& device)
{
    // The limits are inclusive, so 8000 Hz and 8192 frames pass, while a NaN or infinite rate is
    // refused.
    return device.isPhysicalMicrophone() && device.alive && !device.uid.empty() && std::isfinite(device.rate)
        && device.rate >= 8000 && device.rate <= 192000 && device.inputs <= 32 && device.bufferFrames >= 1
        && device.bufferFrames <= 8192;
}

std::optional<InputGainCapability> inspectElement(AudioSystem& system, const AudioDevice& device, std::uint32_t element)
{
    const PropertyAddress volume { AudioSelector::volumeDecibels, AudioScope::input, element };
    float decibels = 0;
    if (system.readFloat32(device.id, volume, decibels) != kOVStatusNoError || !std::isfinite(decibels))
        return std::nullopt;
    bool settable = false;
    // A failed query counts as read-only and does not reject the control; only an unreadable level
    // or range does.
    const bool writable = system.isPropertySettable(device.id, volume, settable) == kOVStatusNoError && settable;
    ValueRange range;
    // Equal ends are accepted, so a control fixed at one value is still reported.
    if (system.readRange(
            device.id, PropertyAddress { AudioSelector::volumeRangeDecibels, AudioScope::input, element }, range)
            != kOVStatusNoError
        || !std::isfinite(range.minimum) || !std::isfinite(range.maximum) || range.minimum > range.maximum)
        return std::nullopt;
    return InputGainCapability { device.uid, device.id, element, decibels, float(range.minimum), float(range.maximum),
        writable };
}

} // namespace

std::optional<InputGainCapability> InputGainHardware::inspect(AudioSystem& system, const AudioDevice& device)
{
    if (!inspectable(device))
        return std::nullopt;
    // A read-only main control still wins; element 1 is tried only when element 0 yields no finite
    // level with a valid range.
    if (auto main = inspectElement(system, device, 0))
        return main;
    return inspectElement(system, device, 1);
}

std::optional<InputGainCapability> InputGainHardware::inspect(const AudioDevice& device)
{
    const std::shared_ptr<AudioSystem> system = currentAudioSystem();
    return system ? inspect(*system, device) : std::nullopt;
}

std::optional<InputGainCapability> InputGainHardware::reduce(
    AudioSystem& system, const AudioDevice& device, const InputGainCapability& expected, float target)
{
    const std::optional<InputGainCapability> current = inspect(system, device);
    if (!current)
        return std::nullopt;
    // The negated comparison also refuses a NaN in `expected`, which a plain `>` test would let
    // through.
    if (current->uid != expected.uid || current->deviceID != expected.deviceID || current->element != expected.element
        || !current->writable || !(std::fabs(current->decibels - expected.decibels) <= kMatchDecibels))
        return std::nullopt;
    if (!std::isfinite(target) || !(target < current->decibels) || target < current->minimum)
        return std::nullopt;
    const PropertyAddress volume { AudioSelector::volumeDecibels, AudioScope::input, current->element };
    if (system.setProperty(device.id, volume, PropertyValue { target }) != kOVStatusNoError)
        return std::nullopt;
    // A status of no error is not taken as proof that the level moved, so the control is read
    // afresh.
    const std::optional<InputGainCapability> after = inspect(system, device);
    if (!after || after->uid != current->uid || after->deviceID != current->deviceID)
        return std::nullopt;
    // From -10 dB with a target of -13, a read-back of -12.5 passes (2.5 lower, 0.5 off target),
    // but -12 fails because it is 1 dB off.
    if (after->decibels < current->decibels - kVerifiedDropDecibels
        && std::fabs(after->decibels - target) <= kTargetToleranceDecibels)
        return after;
    return std::nullopt;
}

std::optional<InputGainCapability> InputGainHardware::reduce(
    const AudioDevice& device, const InputGainCapability& expected, float target)
{
    const std::shared_ptr<AudioSystem> system = currentAudioSystem();
    return system ? reduce(*system, device, expected, target) : std::nullopt;
}

} // namespace ov
