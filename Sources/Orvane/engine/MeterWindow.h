#pragma once
// The engine's per-frame meter accumulator, reset with each route: RMS over
// the last three frames, held peaks, and the five-frame legacy RMS. From the
// third frame on every frame yields a packet for the mailbox. A value owned
// by the worker.

#include "MeterPacket.h"
#include "MeterPeakHold.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ov {

class MeterWindow {
public:
    // Records one processed or standby frame (RMS and peak amplitudes) of
    // capture `session` at uptime `at`; the packet to offer, or nothing for
    // the first two frames. Worker queue; RT safe.
    std::optional<MeterPacket> record(float inputRMS, float outputRMS, float inputPeak, float outputPeak, int session,
                                      double at);

    std::uint64_t sequence() const { return sequence_; }

private:
    std::array<double, 3> input_{};
    std::array<double, 3> output_{};
    MeterPeakHold inputHold_;
    MeterPeakHold outputHold_;
    std::uint64_t sequence_ = 0;
    double legacyInput_ = 0.0;
    double legacyOutput_ = 0.0;
    MeterPacket packet_ = MeterPacket::idle(-1);
};

} // namespace ov
