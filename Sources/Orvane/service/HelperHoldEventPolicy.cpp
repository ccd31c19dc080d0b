/*
 * Recognises the helper's modifier events by requiring three things at once: a flags change, a
 * listed key code and the marker.
 */
#include "HelperHoldEventPolicy.h"

#include "HoldHelperMarker.h"

namespace ov {

bool HelperHoldEventPolicy::accepts(KeyboardEventType type, std::uint16_t keyCode, std::uint64_t userData)
{
    const bool leftModifier = keyCode == kKeyCodeCommand || keyCode == kKeyCodeOption || keyCode == kKeyCodeControl;
    return type == KeyboardEventType::flagsChanged && leftModifier && userData == holdHelperMarkerValue();
}

} // namespace ov
