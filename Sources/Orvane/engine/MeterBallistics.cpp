/*
 * Moves the displayed levels by the time elapsed since the previous call, so their speed does not
 * depend on how often a view draws. A new session or a disarmed mailbox resets the levels before
 * the packet's age decides whether they follow it or sink to -60.
 */
#include "MeterBallistics.h"

#include <algorithm>
#include <cmath>

namespace ov {

void MeterBallistics::advance(const MeterPresentation& presentation, double now, bool legacy)
{
    const MeterPacket& packet = presentation.packet;
    if (session_ != packet.session || !presentation.armed) {
        input_ = -60.0;
        output_ = -60.0;
        previous_.reset();
        session_ = packet.session;
    }

    const double age = now - packet.time;
    fresh_ = presentation.armed && packet.sequence != 0 && age >= -0.01 && age <= 0.3;

    // The first call after a reset has no elapsed time, so it only starts the clock for the
    // levels.
    const double dt = previous_ ? std::max(now - *previous_, 0.0) : 0.0;
    previous_ = now;

    const auto follow = [&](double& value, double level) {
        double target = fresh_ ? level : -60.0;
        target = std::isfinite(target) ? std::clamp(target, -60.0, 0.0) : -60.0;
        const double constant = value < target ? (legacy ? 0.018 : 0.024)
            : !fresh_                          ? 0.045
            : legacy                           ? 0.16
                                               : 0.14;
        // A fresh, non-legacy fall from 0 toward -60 stands near -37.9 after 0.14 s, one time
        // constant.
        value = target + (value - target) * std::exp(-dt / constant);
        if (std::abs(value - target) < 0.01)
            value = target;
    };
    follow(input_, packet.inputDB);
    follow(output_, packet.outputDB);

    const auto followPeak = [&](double& peak, double level) {
        // Unlike the levels, a stale peak drops at once.
        if (!fresh_ || !std::isfinite(level)) {
            peak = -60.0;
            return;
        }
        const double p = std::clamp(level, -60.0, 0.0);
        peak = peak > p ? p + std::exp(-dt / 0.05) * (peak - p) : p;
    };
    followPeak(inputPeak_, packet.inputPeakDB);
    followPeak(outputPeak_, packet.outputPeakDB);
}

} // namespace ov
