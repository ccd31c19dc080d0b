#pragma once
// `Orvane --route-probe <uid>`: a headless end-to-end test of one virtual
// route without the voice chain. The sender plays a 997 Hz tone into the
// device while a second copy of this program (`--probe-receiver <uid>`)
// records the same device as an independent client and reports whether the
// tone arrived clean and when it was first heard; the sender then reports
// the injection-to-detection time and its own render health. Results on
// standard output; a failure is one "FAIL route probe: " line on standard
// error.

#include "AudioDevice.h"
#include "MicrophonePermission.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ov::RouteProbe {

struct Environment {
    // The microphone permission; the sound server's own when empty.
    std::function<MicrophoneAuthorization()> authorization;
    // The device list; AudioDevices::list() when empty.
    std::function<std::vector<AudioDevice>()> devices;
    // The receiver copy of the program: this very executable, never a name
    // looked up through PATH or taken from argv[0].
    std::filesystem::path program = "/proc/self/exe";
    // The audio-system options this process runs on, passed on to the
    // receiver so that both use the same kind of system.
    std::vector<std::string> audioSystemArguments;
};

// The sender (`receiver` false) or the receiver role for the device `uid`;
// 0 when the probe passed, 1 otherwise. The calling thread; the sender
// returns only after its receiver has exited.
std::int32_t run(const std::string& uid, bool receiver, const Environment& environment = {});

} // namespace ov::RouteProbe
