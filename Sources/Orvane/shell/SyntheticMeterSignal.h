#pragma once
// The meter test's synthetic signal, one 10 ms frame per tick, as a pure
// step over its state: an 8 s cycle of steady levels (-60, -40, -20, -8,
// -60 dBFS), then a slow 9 dB swing around -28 dBFS, with one full-scale
// input peak per cycle. The output is the input 3.5 dB louder, held to
// 0.12 (about -18.4 dBFS), its peaks to 0.8. The frames go through the
// engine's own meter accumulator, so the packets are built exactly as a
// running route builds them. No Qt, no clock of its own.

#include "MeterPacket.h"
#include "MeterWindow.h"

#include <cstdint>
#include <optional>

namespace ov {

struct SyntheticMeterState {
    // Ticks done so far.
    std::uint64_t tick = 0;
    MeterWindow meter;
};

struct SyntheticMeterFrame {
    float input = 0;
    float inputPeak = 0;
    float output = 0;
    float outputPeak = 0;
};

class SyntheticMeterSignal {
public:
    static constexpr int session = 1;
    static constexpr double tickSeconds = 0.010;
    static constexpr double leewaySeconds = 0.001;
    static constexpr std::uint64_t cycleTicks = 800;

    // The level in dBFS of tick `n`.
    static double levelDB(std::uint64_t n);
    // The amplitudes of tick `n`.
    static SyntheticMeterFrame frame(std::uint64_t n);
    // Feeds tick `state.tick` made at uptime `at` and advances the tick
    // counter; the packet to offer (none for the first two ticks).
    static std::optional<MeterPacket> step(SyntheticMeterState& state, double at);
};

} // namespace ov
