#pragma once
// The gain applied to the Listen Live signal, moved sample by sample toward
// the target volume so that a full change from 0 to 1 takes 30 ms at any
// headphone rate.

#include <algorithm>

namespace ov {

struct MonitoringRamp {
    static constexpr double rampSeconds = 0.03;

    float gain = 0;

    // Largest change per sample at the headphones' rate.
    static float step(double outputRate)
    {
        return static_cast<float>(1.0 / std::max(rampSeconds * outputRate, 1.0));
    }
    // Moves the gain one sample toward `target` and returns it.
    float advance(float target, float maxStep)
    {
        gain += std::clamp(target - gain, -maxStep, maxStep);
        return gain;
    }

    friend bool operator==(const MonitoringRamp&, const MonitoringRamp&) = default;
};

} // namespace ov
