/*
 * Builds AudioDevice values from one base, usbMicrophone(); the other builders call it and then
 * set only what makes their kind different. A changed base value therefore reaches all of them
 * unless they overwrite it. The default ids differ per builder, so one device of each kind can
 * share a list, but two of the same kind need explicit ids.
 */
#pragma once
// Device snapshots for the microphone tests, made the way the enumeration
// would report them.

#include "AudioDevice.h"

#include <cstdint>
#include <string>

namespace ov::testing {

// Packs four characters with the first in the highest byte: "usb " gives 0x75736220. The array
// size of 5 counts the terminator, so a literal of another length does not compile, and short
// codes need their trailing space.
constexpr std::uint32_t code(const char (&text)[5])
{
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16)
        | (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// A live USB microphone that passes every capture check.
inline AudioDevice usbMicrophone(std::string uid, std::string name, std::uint32_t id = 40)
{
    AudioDevice device;
    device.id = id;
    device.uid = std::move(uid);
    device.name = std::move(name);
    device.inputs = 1;
    device.rate = 48000;
    device.transport = code("usb ");
    device.alive = true;
    device.bufferFrames = 512;
    return device;
}

// The serial ends the uid, so two units share a name and differ by uid.
inline AudioDevice rodeMicrophone(const std::string& serial, std::uint32_t id = 41)
{
    return usbMicrophone("AppleUSBAudioEngine:RØDE:RØDE NT-USB+:" + serial, "RØDE NT-USB+", id);
}

inline AudioDevice earPods(std::string uid, std::uint32_t id = 42)
{
    AudioDevice device = usbMicrophone(std::move(uid), "EarPods", id);
    device.modelUID = "EarPods:05AC:0001";
    return device;
}

inline AudioDevice builtInMicrophone(std::string uid, std::uint32_t id = 43)
{
    AudioDevice device = usbMicrophone(std::move(uid), "Built-in Microphone", id);
    device.transport = code("bltn");
    device.inputTerminalType = code("micr");
    return device;
}

// A loopback device: never a physical microphone.
inline AudioDevice loopback(std::string uid, std::uint32_t id = 44)
{
    AudioDevice device = usbMicrophone(std::move(uid), "BlackHole 2ch", id);
    // Keeps the base's one input, so the device has both directions.
    device.outputs = 2;
    device.transport = code("virt");
    return device;
}

} // namespace ov::testing
