/*
 * Splits a device list in one pass, then filters the resulting outputs by policy, so every monitor
 * output is also an output and one device may sit in several lists.
 */
#include "ClassifiedAudioInventory.h"

#include "MonitoringPolicy.h"

namespace ov {

ClassifiedAudioInventory::ClassifiedAudioInventory(const std::vector<AudioDevice>& devices)
{
    for (const AudioDevice& device : devices) {
        if (device.isUsableMicrophone())
            physical.push_back(device);
        if ((device.alive && device.outputs >= 1) || device.isExactOwnedInput())
            outputs.push_back(device);
    }
    for (const AudioDevice& device : outputs)
        if (MonitoringPolicy::classify(device) != MonitorEligibility::notAllowed)
            monitorOutputs.push_back(device);
}

} // namespace ov
