#pragma once
// How the settings page names the processed input as the system lists it.

#include "AudioDevice.h"

#include <optional>
#include <string>

namespace ov {

struct ProcessedInputIdentity {
    std::string nickname;              // the user's name for the processed input
    std::string selectedUID;           // the selected delivery output; empty when none
    std::optional<AudioDevice> device; // the output with that uid as currently listed

    // "No processed input selected" without a selection; the device's name
    // when it is listed under the selected uid and can take routed audio;
    // otherwise "Selected input unavailable".
    std::string systemSelectionLabel() const;

    bool operator==(const ProcessedInputIdentity&) const = default;
};

} // namespace ov
