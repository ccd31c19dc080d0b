#pragma once
// The short motion trail behind a moving meter edge: an anchor that lags
// the edge with a 35 ms time constant, at most 34 units behind, drawn while
// the edge keeps moving and dropped once it has rested for 0.12 s. Positions
// are in the meter's drawing units. A value owned by one meter view.

#include <optional>

namespace ov {

struct MeterTrailShape {
    double offset = 0.0;
    double length = 0.0;
    double opacity = 0.0;

    friend bool operator==(const MeterTrailShape&, const MeterTrailShape&) = default;
};

class MeterTrail {
public:
    // The trail to draw for the edge at `position` at uptime `now`; none
    // (all zero) while inactive, at rest or shorter than 0.4 units.
    MeterTrailShape advance(double position, double now, bool active);

private:
    double anchor_ = 0.0;
    std::optional<double> previous_;
    double lastPosition_ = 0.0;
    double lastMovement_ = 0.0;
};

} // namespace ov
