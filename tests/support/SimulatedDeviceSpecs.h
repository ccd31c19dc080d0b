#pragma once
// A plain simulated USB device for tests that build their own fixtures:
// `inputs` microphone channels, `outputs` output channels, a steady 0.25
// signal on its input.

#include "SimulatedAudioSystem.h"

#include <cstdint>
#include <string>

namespace ov {

inline SimulatedDeviceSpec simulatedDevice(
    std::string uid, std::uint32_t inputs, std::uint32_t outputs, double rate = 48000, std::uint32_t bufferFrames = 480)
{
    SimulatedDeviceSpec spec;
    spec.uid = uid;
    spec.name = uid;
    spec.transport = AudioTransport::usb;
    spec.rate = rate;
    spec.bufferFrames = bufferFrames;
    if (inputs > 0)
        spec.inputStreams.push_back(SimulatedStream { inputs, AudioTerminal::microphone });
    if (outputs > 0)
        spec.outputStreams.push_back(SimulatedStream { outputs, 0 });
    spec.signal.kind = SimulatedSignal::Kind::constant;
    spec.signal.level = 0.25;
    return spec;
}

} // namespace ov
