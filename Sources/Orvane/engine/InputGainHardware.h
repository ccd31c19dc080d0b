#pragma once
// Reads a microphone's hardware input volume and performs one verified
// reduction of it. Any thread (synchronous property calls).

#include "AudioDevice.h"
#include "InputGainCapability.h"

#include <optional>

namespace ov {

class AudioSystem;

namespace InputGainHardware {

// The device's input volume in dB (element 0, else element 1), or nothing
// when it is no usable physical microphone or has no readable volume with a
// sane range.
std::optional<InputGainCapability> inspect(const AudioDevice& device);
std::optional<InputGainCapability> inspect(AudioSystem& system, const AudioDevice& device);

// Lowers the volume to `target` dB when the control still matches
// `expected` (same uid, device and element, writable, within 0.5 dB) and
// the target is finite, below the current level and not below the minimum;
// verified by reading back (more than 0.25 dB lower, within 0.75 dB of the
// target). The read-back capability, or nothing.
std::optional<InputGainCapability> reduce(const AudioDevice& device, const InputGainCapability& expected, float target);
std::optional<InputGainCapability> reduce(
    AudioSystem& system, const AudioDevice& device, const InputGainCapability& expected, float target);

} // namespace InputGainHardware

} // namespace ov
