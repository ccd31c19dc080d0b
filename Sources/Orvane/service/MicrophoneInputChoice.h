#pragma once

#include <string>

namespace ov {

// One row of the microphone picker; identified by `id`, the device uid.
struct MicrophoneInputChoice {
    std::string id;
    std::string name;
    bool active = false; // its audio is live right now
    bool manual = false; // it is the manual override

    bool operator==(const MicrophoneInputChoice&) const = default;
};

} // namespace ov
