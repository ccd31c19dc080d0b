#pragma once
// Where a route delivers the processed voice, decided from its output
// device when the route starts.

#include "AudioDevice.h"

#include <optional>

namespace ov {

enum class RouteShape {
    // No output: the voice feeds only the meters and Listen Live.
    metersOnly,
    // The private virtual microphone: a capture-only bridge and a producer.
    privateMicrophone,
    // A loopback output such as BlackHole 2ch: a capture-and-output bridge.
    loopback
};

// The private microphone in its exact form (the flag, its uid, 2 inputs,
// no outputs, exactly 48 kHz, virtual transport); nothing makes a
// meters-only route; any other output is a loopback output.
RouteShape routeShape(const std::optional<AudioDevice>& output);

} // namespace ov
