#pragma once
// What the sound server reports about one sink or source, in plain types:
// the part of pa_sink_info / pa_source_info that the device model is made
// from. Filled on the server's side of the backend (PulseIntrospection);
// everything after that (PulseDeviceMapping, PulseDeviceCatalog) works on
// these values alone, so it is tested without a server.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The port kinds the server names (pa_device_port_type_t), as far as the
// device model tells them apart.
enum class PulsePortType {
    unknown,
    speaker,
    headphones,
    line,
    microphone,
    headset,
    handset,
    earpiece,
    spdif,
    hdmi,
    usb,
    bluetooth,
    other
};

struct PulsePort {
    std::string name; // "analog-input-internal-mic", "hdmi-output-0"
    std::string description; // "Internal Microphone"
    PulsePortType type = PulsePortType::unknown;
    friend bool operator==(const PulsePort&, const PulsePort&) = default;
};

struct PulseNode {
    enum class Kind { sink, source };

    Kind kind = Kind::sink;
    std::uint32_t index = 0; // the server's index; not stable across restarts
    std::string name; // the stable node name: the device's uid
    std::string description; // the name people see
    std::string driver; // "module-null-sink.c", "module-alsa-card.c", "PipeWire"
    std::uint32_t rate = 0; // Hz
    std::uint32_t channels = 0;
    std::string channelMap; // the server's text form, "front-left,front-right"
    // Sinks: the name of their monitor source. Sources: the name of the sink
    // they monitor, "" for a real source.
    std::string monitorSourceName;
    std::string monitorOfSinkName;
    std::optional<PulsePort> activePort;
    // Volume of each channel in dB (minus infinity when silent); meaningful
    // only with `decibelVolume` (the server's DECIBEL_VOLUME flag).
    std::vector<double> volumeDb;
    bool decibelVolume = false;
    // The proplist entries the mapping reads: "device.bus", "device.bus_path",
    // "device.class", "device.form_factor", "device.api", "device.vendor.name",
    // "device.vendor.id", "device.product.name", "device.product.id",
    // "device.profile.name", "factory.name".
    std::map<std::string, std::string> properties;

    std::string property(const std::string& key) const
    {
        const auto found = properties.find(key);
        return found == properties.end() ? std::string() : found->second;
    }
    friend bool operator==(const PulseNode&, const PulseNode&) = default;
};

// One consistent reading of the server: its nodes and its defaults.
struct PulseServerSnapshot {
    std::vector<PulseNode> nodes; // sinks, then sources, each in index order
    std::string defaultSinkName;
    std::string defaultSourceName;
    friend bool operator==(const PulseServerSnapshot&, const PulseServerSnapshot&) = default;
};

} // namespace ov
