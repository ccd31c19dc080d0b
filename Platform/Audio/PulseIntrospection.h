#pragma once
// Reading the server: one consistent snapshot of its sinks, sources and
// defaults, and writing a source's volume. Blocking calls on a ready
// connection, made without its lock held and never on its loop thread.

#include "PulseConnection.h"
#include "PulseNode.h"

#include <optional>
#include <string>
#include <vector>

namespace ov {

class PulseIntrospection {
public:
    // Null when the connection failed on the way.
    static std::optional<PulseServerSnapshot> snapshot(PulseConnection& connection);
    // "pulseaudio 16.1", "PulseAudio (on PipeWire 0.3.65) 15.0.0"; "" on failure.
    static std::string serverDescription(PulseConnection& connection);
    // Sets every channel of the source (dB per channel); the status of the
    // server's answer.
    static ov_status setSourceVolume(
        PulseConnection& connection, const std::string& sourceName, const std::vector<double>& channelDb);
};

} // namespace ov
