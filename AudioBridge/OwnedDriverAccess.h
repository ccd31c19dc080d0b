#pragma once
// The device reads and writes the private-microphone session needs, served
// by an audio system: the identity properties of a device and the driver's
// custom data properties, as Core Audio would serve them.

#include "AudioSystem.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ov {

class OwnedDriverAccess {
public:
    // Over the process's installed audio system, looked up now; with none
    // installed it answers like a system without the device.
    static OwnedDriverAccess current();
    explicit OwnedDriverAccess(std::shared_ptr<AudioSystem> system) : system_(std::move(system)) {}

    // Device uid ('uid ', global); nothing when unreadable.
    std::optional<std::string> uid(AudioObjectID device) const;
    // Transport type ('tran', global); nothing when unreadable.
    std::optional<std::uint32_t> transport(AudioObjectID device) const;
    // Byte size of the stream list ('stm#') of one scope; nothing when
    // unreadable.
    std::optional<std::uint32_t> streamListBytes(AudioObjectID device, bool input) const;
    // Reads a custom data property (global scope, main element). A
    // successful read whose value is not a data object gives no bytes, so
    // the caller sees a record of the wrong size rather than an error.
    ov_status read(AudioObjectID device, std::uint32_t selector, std::vector<std::uint8_t>& bytes) const;
    // Writes a custom data property; may block inside the driver.
    ov_status write(AudioObjectID device, std::uint32_t selector, std::span<const std::uint8_t> bytes) const;

private:
    std::shared_ptr<AudioSystem> system_;
};

} // namespace ov
