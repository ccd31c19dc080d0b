/*
 * Turns questions about a device into property calls on the audio system the object holds. The
 * three identity reads fold a missing system and a failed call into the same empty optional, while
 * the raw reads and writes hand back the status itself. The shared pointer keeps that system alive
 * for as long as the object exists, and nothing else is kept between calls, so they need no
 * particular order.
 */
#include "OwnedDriverAccess.h"

#include "CurrentAudioSystem.h"

namespace ov {

OwnedDriverAccess OwnedDriverAccess::current() { return OwnedDriverAccess(currentAudioSystem()); }

std::optional<std::string> OwnedDriverAccess::uid(AudioObjectID device) const
{
    std::string value;
    if (!system_ || system_->readString(device, {AudioSelector::deviceUID}, value) != kOVStatusNoError)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> OwnedDriverAccess::transport(AudioObjectID device) const
{
    std::uint32_t value = 0;
    if (!system_ || system_->readUInt32(device, {AudioSelector::transportType}, value) != kOVStatusNoError)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> OwnedDriverAccess::streamListBytes(AudioObjectID device, bool input) const
{
    // A size of 0 that was read successfully comes back as an optional holding 0, distinct from
    // the empty one.
    std::uint32_t size = 0;
    const PropertyAddress address{AudioSelector::streams, input ? AudioScope::input : AudioScope::output};
    if (!system_ || system_->readDataSize(device, address, size) != kOVStatusNoError)
        return std::nullopt;
    return size;
}

ov_status OwnedDriverAccess::read(AudioObjectID device, std::uint32_t selector, std::vector<std::uint8_t>& bytes) const
{
    // Cleared before anything can fail, so a reused vector never shows the bytes of an earlier
    // read.
    bytes.clear();
    if (!system_)
        return kOVStatusBadObject;
    PropertyValue value;
    const ov_status status = system_->getProperty(device, {selector}, {}, value);
    if (status == kOVStatusNoError) {
        if (auto* data = std::get_if<PropertyData>(&value))
            bytes = std::move(data->bytes);
    }
    return status;
}

ov_status OwnedDriverAccess::write(AudioObjectID device, std::uint32_t selector,
                                   std::span<const std::uint8_t> bytes) const
{
    if (!system_)
        return kOVStatusBadObject;
    // One copy per write: the property value owns its bytes. This runs on
    // the producer queue, never on an audio thread.
    return system_->setProperty(device, {selector}, PropertyData{{bytes.begin(), bytes.end()}});
}

} // namespace ov
