/*
 * Checks the uid as well as the routing ability, so a device record left from another selection
 * never supplies the label.
 */
#include "ProcessedInputIdentity.h"

namespace ov {

std::string ProcessedInputIdentity::systemSelectionLabel() const
{
    if (selectedUID.empty())
        return "No processed input selected";
    if (device && device->uid == selectedUID && device->canRoute())
        return device->name;
    return "Selected input unavailable";
}

} // namespace ov
