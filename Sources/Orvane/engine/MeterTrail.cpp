/*
 * Shapes a trail behind a moving position: an anchor lags exponentially, and the gap between the
 * two gives length and opacity. When inactive or at rest, the anchor snaps to the position and the
 * shape is empty.
 */
#include "MeterTrail.h"

#include <algorithm>
#include <cmath>

namespace ov {
namespace {

constexpr double maxLength = 34.0;

} // namespace

MeterTrailShape MeterTrail::advance(double position, double now, bool active)
{
    if (!active) {
        anchor_ = position;
        previous_.reset();
        return {};
    }

    const std::optional<double> dtBase = previous_;
    previous_ = now;
    if (std::abs(position - lastPosition_) > 0.15)
        lastMovement_ = now;
    lastPosition_ = position;

    if (now - lastMovement_ > 0.12) {
        anchor_ = position;
        return {};
    }

    const double dt = dtBase ? now - *dtBase : 0.0;
    // If time runs backwards, the factor 1 leaves the anchor where it is.
    const double k = dt >= 0.0 ? std::exp(-dt / 0.035) : 1.0;
    anchor_ = position + k * (anchor_ - position);
    anchor_ = std::clamp(anchor_, position - maxLength, position + maxLength);

    const double distance = std::abs(anchor_ - position);
    const double length = std::min(distance, maxLength);
    // A rising position has its anchor below it, so the trail starts at -length.
    const double offset = anchor_ > position ? 0.0 : -length;
    // Opacity reaches its cap at a distance of 14.3, since 14.3 / 65 = 0.22.
    const double opacity = std::min(distance / 65.0, 0.22);
    if (length > 0.4)
        return {offset, length, opacity};
    return {};
}

} // namespace ov
