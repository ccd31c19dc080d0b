/*
 * Compares each new peak with the held one; the held value falls only inside add(), so it stands
 * still between calls.
 */
#include "MeterPeakHold.h"

#include "MeterPacket.h"

#include <algorithm>

namespace ov {

void MeterPeakHold::add(float value, double time)
{
    const double current = meterDB(value);
    if (current >= db_) {
        db_ = current;
        until_ = time + 0.25;
    } else if (time > until_) {
        db_ = std::max(current, db_ - 20.0 * std::min(time - until_, 0.01));
    }
}

} // namespace ov
