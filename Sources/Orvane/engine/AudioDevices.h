#pragma once
// Enumeration of the audio devices into AudioDevice values, and the device
// report of `--list-devices`. Reads go through an AudioSystem; every read
// that fails gives the field's neutral value (empty string, 0, false), so a
// device that vanishes mid-enumeration still gives a value, one that fails
// the predicates. Any thread (synchronous property reads).

#include "AudioDevice.h"

#include <functional>
#include <string>
#include <vector>

namespace ov {

class AudioSystem;

namespace AudioDevices {

// Decides whether a device id is the private virtual microphone.
using OwnedInputCheck = std::function<bool(std::uint32_t device)>;

// Every device of the process's audio system, sorted by name in the
// file-browser order (stable for equal names). Empty without a system.
std::vector<AudioDevice> list();
// The same over a given system; `isOwnedInput` defaults to the private
// microphone's own recognition (ov_owned_input_available).
std::vector<AudioDevice> list(AudioSystem& system, const OwnedInputCheck& isOwnedInput = {});

// One report line of a device.
std::string reportLine(const AudioDevice& device, bool isDefaultInput);
// The report's lines over a system, in list order.
std::vector<std::string> reportLines(AudioSystem& system, const OwnedInputCheck& isOwnedInput = {});
// Prints the report of the process's audio system on standard output.
void report();

} // namespace AudioDevices

} // namespace ov
