#pragma once
// A device list split into the three lists the service and its pickers
// use, each in the order of the list it was made from.

#include "AudioDevice.h"

#include <vector>

namespace ov {

struct ClassifiedAudioInventory {
    std::vector<AudioDevice> physical; // usable microphones
    std::vector<AudioDevice> outputs; // live outputs, plus the exact private microphone
    std::vector<AudioDevice> monitorOutputs; // outputs that Listen Live may use

    ClassifiedAudioInventory() = default;
    explicit ClassifiedAudioInventory(const std::vector<AudioDevice>& devices);

    friend bool operator==(const ClassifiedAudioInventory&, const ClassifiedAudioInventory&) = default;
};

} // namespace ov
