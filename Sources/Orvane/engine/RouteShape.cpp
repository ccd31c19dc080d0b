/*
 * Classifies an output device from its reported properties alone and keeps no state.
 */
#include "RouteShape.h"

#include "AudioSystem.h"
#include "ov_owned.h"

#include <string_view>

namespace ov {

RouteShape routeShape(const std::optional<AudioDevice>& output)
{
    if (!output) {
        return RouteShape::metersOnly;
    }
    const AudioDevice& device = *output;
    // All six conditions must hold: the same device at 44100 Hz, for example, counts as loopback
    // and is not refused.
    const bool privateMicrophone = device.ownedInput && device.uid == std::string_view(OV_OWNED_DEVICE_UID) &&
                                   device.inputs == 2 && device.outputs == 0 && device.rate == 48000.0 &&
                                   device.transport == AudioTransport::virtualDevice;
    return privateMicrophone ? RouteShape::privateMicrophone : RouteShape::loopback;
}

} // namespace ov
