#pragma once
// The hardware input-volume control of one microphone.

#include <cstdint>
#include <ostream>
#include <string>

namespace ov {

struct InputGainCapability {
    std::string uid;
    std::uint32_t deviceID = 0;
    std::uint32_t element = 0; // 0 main, 1 first channel
    float decibels = 0; // current input volume, dB
    float minimum = 0; // lowest settable volume, dB
    float maximum = 0; // highest settable volume, dB
    bool writable = false;

    friend bool operator==(const InputGainCapability&, const InputGainCapability&) = default;
};

inline void PrintTo(const InputGainCapability& gain, std::ostream* out)
{
    *out << "InputGainCapability{uid=\"" << gain.uid << "\", device=" << gain.deviceID << ", element=" << gain.element
         << ", dB=" << gain.decibels << ", range=" << gain.minimum << "..." << gain.maximum
         << ", writable=" << gain.writable << "}";
}

} // namespace ov
