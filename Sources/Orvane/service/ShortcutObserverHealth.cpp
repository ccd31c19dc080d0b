/*
 * Reports the first unmet condition, from permission to tap to verification, so a later problem
 * stays hidden until the earlier ones clear.
 */
#include "ShortcutObserverHealth.h"

namespace ov {

std::string ShortcutObserverHealth::summary() const
{
    if (!permission)
        return "Input Monitoring not available";
    if (!tapEnabled)
        return "Keyboard observer not ready";
    // Skipped when Fn is required, because the Fn line below states its own readiness.
    if (!observationVerified && !fnRequired)
        return "Passive HID observer · hold and release a configured shortcut to arm standby";
    return "Passive HID observer · Fn " + std::to_string(fnDowns) + " down / " + std::to_string(fnUps) + " up"
        + (fnRequired && !fnVerified ? " · needs a press and release" : " · ready");
}

} // namespace ov
