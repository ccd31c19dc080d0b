#pragma once
// How the sound server's sinks and sources become Core-Audio style devices.
//
// - Every sink is an output device and every source an input device, with
//   the node name as uid and the description as name.
// - A virtual null sink (module-null-sink, or PipeWire's
//   support.null-audio-sink, of class "abstract" and on no bus) and its
//   monitor source form one duplex loopback device with transport 'virt',
//   named after the sink; other monitors are not devices (Core Audio has
//   nothing like a speaker's monitor, and listing them would offer every
//   output as a microphone).
// - Transport from the node's bus ("device.bus", else the start of
//   "device.bus_path"): usb 'usb ', bluetooth 'blue', firewire '1394',
//   thunderbolt 'thun'; pci, platform and isa cards are built in ('bltn'),
//   except an output whose port or profile is HDMI ('hdmi') or DisplayPort
//   alone ('dprt'); a node on no bus is virtual ('virt').
// - Terminal types and data sources from the active port (its type, else
//   its name), else from "device.form_factor": a USB input reports the USB
//   audio class terminal codes (microphone 0x201, headset 0x402, line
//   connector 0x603) as USB devices do on Core Audio; others 'micr', 'hmic',
//   'line'. Outputs: 'spkr', 'hdph', 'line', 'hdmi', 'spdf'. Data sources:
//   'imic' internal and 'emic' external microphone, 'hmic', 'line',
//   'ispk', 'hdpn', 'hdmi', 'spdf'; none without an active port.
// - Model uid "<product name>:<vendor id>:<product id>" (the form Core Audio
//   gives USB devices, "EarPods:05ac:110b"), manufacturer the vendor name.
// - Buffer size, latency: the server has no fixed I/O size or hardware
//   latency, and its current latency moves with every client, while the
//   device model compares these fields to decide whether a device changed.
//   So they describe our own streams, which are steady: a 10 ms fragment
//   ('fsiz'), one fragment of input latency, three of output latency (the
//   playback buffer), no safety offset.

#include "PulseDevice.h"
#include "PulseNode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

class PulseDeviceMapping {
public:
    // The fragment both stream directions ask the server for. Measured on
    // the test server (SoundServerRouteBench): 5 ms fragments with a 15 or
    // 20 ms playback buffer gave no steady gain in the route's delay (63 to
    // 106 ms against 78 to 99 ms), and the end-to-end route then lost audio
    // (trims, the drift correction near its 2000 ppm limit, the loopback no
    // longer matching offline processing) whichever direction used them.
    static constexpr double fragmentSeconds = 0.010;
    // The playback buffer, in fragments.
    static constexpr std::uint32_t playbackFragments = 3;
    // Frames of one fragment at `rate` (at least 1): 480 at 48 kHz.
    static std::uint32_t fragmentFrames(double rate, double seconds = fragmentSeconds);

    static PulseDeviceList map(const PulseServerSnapshot& snapshot);

    // The parts, for tests and for the introspection code.
    static std::uint32_t transport(const PulseNode& node);
    static std::uint32_t inputTerminal(const PulseNode& source);
    static std::uint32_t outputTerminal(const PulseNode& sink);
    static std::optional<std::uint32_t> dataSource(const PulseNode& node);
    static std::string modelUID(const PulseNode& node);
    static bool isLoopbackSink(const PulseNode& sink);
};

// What a stream asks the server to buffer: capture in fragments of
// `fragmentSeconds`; playback `playbackFragments` of them in all (at least
// 3), requested one fragment at a time. The defaults are what the devices
// report; other values serve measurements.
struct PulseBuffering {
    double fragmentSeconds = PulseDeviceMapping::fragmentSeconds;
    std::uint32_t playbackFragments = PulseDeviceMapping::playbackFragments;
};

} // namespace ov
