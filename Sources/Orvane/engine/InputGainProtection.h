#pragma once
// The rule that turns a microphone's hardware input volume down, step by
// step, while the capture shows railed samples, and never up: each step
// lowers it by 0.5...3 dB, steps are at least 2 s apart and need two hot
// reports in a row, the total stays within 9 dB of the approved level and
// never below the device's minimum. A value; the service owns one.

#include "InputGainCapability.h"

#include <limits>
#include <optional>

namespace ov {

struct InputGainProtection {
    // The control the user approved for this capture, updated after each
    // verified reduction; none while protection is off.
    std::optional<InputGainCapability> approved;
    float baseline = 0; // dB at approval
    double lastAdjustment = -std::numeric_limits<double>::infinity(); // uptime seconds
    int hotReports = 0; // consecutive hot reports since the last reduction

    // Protection on for this control: its level is the baseline, and the
    // first step may come at once.
    static InputGainProtection approve(const InputGainCapability& capability);

    // Once per health report: the volume in dB to set now, or none. Turns
    // protection off when the control changed elsewhere or disappeared.
    std::optional<float> proposal(const std::optional<InputGainCapability>& current, bool hot, double now);
    // Checks a reduction's result: the decibels actually removed, or none
    // (and protection off).
    std::optional<float> accept(const std::optional<InputGainCapability>& result, float requested);

    friend bool operator==(const InputGainProtection&, const InputGainProtection&) = default;
};

} // namespace ov
