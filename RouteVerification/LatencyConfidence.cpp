/*
 * Joins the delivery flag and both range checks into one verdict that refuses NaN and infinity.
 */
#include "LatencyConfidence.h"

#include <cmath>

namespace ov::LatencyConfidence {

bool accepts(double correlation, double delayMS, bool deliveryVerified)
{
    return deliveryVerified && std::isfinite(correlation) && correlation >= minimumCorrelation &&
           correlation <= maximumCorrelation && std::isfinite(delayMS) && delayMS >= 0 && delayMS < delayLimitMS;
}

} // namespace ov::LatencyConfidence
