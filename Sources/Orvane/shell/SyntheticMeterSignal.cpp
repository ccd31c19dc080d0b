#include "SyntheticMeterSignal.h"

#include <algorithm>
#include <cmath>

namespace ov {

double SyntheticMeterSignal::levelDB(std::uint64_t n)
{
    const std::uint64_t a = n % cycleTicks;
    if (a < 80)
        return -60;
    if (a < 180)
        return -40;
    if (a < 280)
        return -20;
    if (a < 380)
        return -8;
    if (a < 420)
        return -60;
    // The swing follows the running tick, not the place in the cycle, so
    // that it differs from one cycle to the next.
    return 9.0 * std::sin(0.12 * double(n)) - 28.0;
}

SyntheticMeterFrame SyntheticMeterSignal::frame(std::uint64_t n)
{
    SyntheticMeterFrame f;
    f.input = static_cast<float>(std::pow(10.0, levelDB(n) / 20.0));
    // One full-scale sample peak per cycle, on a -20 dBFS stretch.
    f.inputPeak = n % cycleTicks == 200 ? 1.0f : std::min(1.7f * f.input, 1.0f);
    f.output = std::min(1.5f * f.input, 0.12f);
    f.outputPeak = std::min(f.inputPeak, 0.8f);
    return f;
}

std::optional<MeterPacket> SyntheticMeterSignal::step(SyntheticMeterState& state, double at)
{
    const SyntheticMeterFrame f = frame(state.tick);
    ++state.tick;
    return state.meter.record(f.input, f.output, f.inputPeak, f.outputPeak, session, at);
}

} // namespace ov
