/*
 * Keeps one process-wide flag; toggle() flips it before emitting, so slots that call legacy() read
 * the new value.
 */
#include "MeterMotionMode.h"

namespace ov {

MeterMotionMode& MeterMotionMode::notifier()
{
    static MeterMotionMode mode;
    return mode;
}

bool MeterMotionMode::legacy()
{
    return notifier().legacy_;
}

void MeterMotionMode::toggle()
{
    MeterMotionMode& mode = notifier();
    mode.legacy_ = !mode.legacy_;
    emit mode.changed();
}

} // namespace ov
