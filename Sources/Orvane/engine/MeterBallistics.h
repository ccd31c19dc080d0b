#pragma once
// A meter view's smoothing of the mailbox's presentations: levels rise in
// about 24 ms and fall in about 140 ms (18 and 160 ms in the legacy
// motion), stale readings fall to -60 in 45 ms, peaks rise at once and
// decay in 50 ms. A value owned by one meter view (main thread).

#include "MeterPacket.h"

#include <optional>

namespace ov {

class MeterBallistics {
public:
    // Moves the displayed levels toward `presentation` at uptime `now`.
    void advance(const MeterPresentation& presentation, double now, bool legacy);

    // Displayed meter dB.
    double input() const { return input_; }
    double output() const { return output_; }
    double inputPeak() const { return inputPeak_; }
    double outputPeak() const { return outputPeak_; }
    // The last presentation was recent enough to follow.
    bool fresh() const { return fresh_; }
    int session() const { return session_; }

private:
    double input_ = -60.0;
    double output_ = -60.0;
    double inputPeak_ = -60.0;
    double outputPeak_ = -60.0;
    bool fresh_ = false;
    int session_ = -1;
    std::optional<double> previous_;
};

} // namespace ov
