#pragma once
// One device of the sound-server backend, with the values its Core-Audio
// style properties serve (see PulseDeviceMapping for where each comes from)
// and the server names its streams connect to.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

struct PulseDevice {
    std::string uid; // node name ('uid ')
    std::string name; // description ('lnam')
    std::string modelUID;
    std::string manufacturer;
    std::uint32_t transport = 0;
    double rate = 0; // Hz
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
    std::uint32_t bufferFrames = 0; // frames per stream fragment ('fsiz')
    std::uint32_t inputLatency = 0; // frames ('ltnc', input)
    std::uint32_t outputLatency = 0; // frames ('ltnc', output)
    std::optional<std::uint32_t> inputDataSource;
    std::optional<std::uint32_t> outputDataSource;
    std::uint32_t inputTerminal = 0; // 'term' of the input stream, 0 unknown
    std::uint32_t outputTerminal = 0; // 'term' of the output stream, 0 unknown
    // Input volume of each channel in dB; empty when the input has no volume
    // in decibels.
    std::vector<double> inputVolumeDb;

    // Where streams connect: the source recorded for input (a loopback's
    // monitor), the sink played to for output; "" without that direction.
    std::string sourceName;
    std::string sinkName;
    std::string inputChannelMap;
    std::string outputChannelMap;

    friend bool operator==(const PulseDevice&, const PulseDevice&) = default;
};

// The devices of one server snapshot, in the server's order (sinks first),
// and the uids of its default input and output ("" when none maps).
struct PulseDeviceList {
    std::vector<PulseDevice> devices;
    std::string defaultInputUID;
    std::string defaultOutputUID;
    friend bool operator==(const PulseDeviceList&, const PulseDeviceList&) = default;
};

} // namespace ov
