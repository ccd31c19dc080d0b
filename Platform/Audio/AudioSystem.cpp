/*
 * Turns the variant-valued getProperty and setProperty of a backend into typed calls. The typed
 * reads go through one template that accepts a value only if it holds exactly the requested type,
 * and the output argument is written only on success. A backend's failure status is handed on
 * unchanged, so a caller can tell a missing property from one of the wrong type.
 */
#include "AudioSystem.h"

namespace ov {

namespace {

template <typename T>
ov_status readAs(AudioSystem& system, AudioObjectID object, const PropertyAddress& address, T& out)
{
    PropertyValue value;
    const ov_status status = system.getProperty(object, address, {}, value);
    if (status != kOVStatusNoError)
        return status;
    // get_if matches the exact alternative and converts nothing: a property served as float and
    // read through readFloat64 answers kOVStatusBadPropertySize, not a widened number.
    const T* typed = std::get_if<T>(&value);
    if (!typed)
        return kOVStatusBadPropertySize;
    out = *typed;
    return kOVStatusNoError;
}

} // namespace

// std::visit picks the overload for the held alternative, so a type added to PropertyValue needs
// an overload here too.
std::uint32_t propertyDataSize(const PropertyValue& value)
{
    struct Size {
        std::uint32_t operator()(std::uint32_t) const { return 4; }
        std::uint32_t operator()(float) const { return 4; }
        std::uint32_t operator()(double) const { return 8; }
        // Strings and data travel as one 8-byte object reference.
        std::uint32_t operator()(const std::string&) const { return 8; }
        std::uint32_t operator()(const PropertyData&) const { return 8; }
        // Three ids give 12 bytes; an empty list gives 0, which is a valid size and not a failure.
        std::uint32_t operator()(const AudioObjectList& list) const { return std::uint32_t(4 * list.ids.size()); }
        // An AudioBufferList: a 4-byte count padded to 8, then 16 bytes per buffer.
        std::uint32_t operator()(const StreamConfiguration& configuration) const
        {
            // Counts buffers, not channels: two buffers give 8 + 16 * 2 = 40 whatever their
            // channel counts, and no buffers still give 8.
            return std::uint32_t(8 + 16 * configuration.bufferChannels.size());
        }
        std::uint32_t operator()(const ValueRange&) const { return 16; }
    };
    return std::visit(Size {}, value);
}

ov_status AudioSystem::readUInt32(AudioObjectID object, const PropertyAddress& address, std::uint32_t& out)
{
    return readAs(*this, object, address, out);
}

ov_status AudioSystem::readFloat32(AudioObjectID object, const PropertyAddress& address, float& out)
{
    return readAs(*this, object, address, out);
}

ov_status AudioSystem::readFloat64(AudioObjectID object, const PropertyAddress& address, double& out)
{
    return readAs(*this, object, address, out);
}

ov_status AudioSystem::readString(AudioObjectID object, const PropertyAddress& address, std::string& out)
{
    return readAs(*this, object, address, out);
}

ov_status AudioSystem::readObjectList(
    AudioObjectID object, const PropertyAddress& address, std::vector<AudioObjectID>& out)
{
    AudioObjectList list;
    const ov_status status = readAs(*this, object, address, list);
    // The ids are moved out of the local list only after a successful read, so on failure the
    // caller's vector keeps its old content.
    if (status == kOVStatusNoError)
        out = std::move(list.ids);
    return status;
}

ov_status AudioSystem::readStreamConfiguration(
    AudioObjectID object, const PropertyAddress& address, StreamConfiguration& out)
{
    return readAs(*this, object, address, out);
}

ov_status AudioSystem::readRange(AudioObjectID object, const PropertyAddress& address, ValueRange& out)
{
    return readAs(*this, object, address, out);
}

ov_status AudioSystem::readDataSize(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size)
{
    // The size is computed from a full read of the value, so this call costs as much, and may
    // block as long, as reading the property itself.
    PropertyValue value;
    const ov_status status = getProperty(object, address, {}, value);
    if (status == kOVStatusNoError)
        size = propertyDataSize(value);
    return status;
}

ov_status AudioSystem::readData(AudioObjectID object, std::uint32_t selector, std::vector<std::uint8_t>& bytes,
    std::span<const std::uint8_t> qualifier)
{
    PropertyValue value;
    // Naming only the selector leaves scope and element at their defaults, global and main. readAs
    // is not used here because it always passes an empty qualifier.
    const ov_status status = getProperty(object, PropertyAddress { selector }, qualifier, value);
    if (status != kOVStatusNoError)
        return status;
    PropertyData* data = std::get_if<PropertyData>(&value);
    if (!data)
        return kOVStatusBadPropertySize;
    bytes = std::move(data->bytes);
    return kOVStatusNoError;
}

ov_status AudioSystem::writeData(AudioObjectID object, std::uint32_t selector, std::span<const std::uint8_t> bytes)
{
    // The bytes are copied into a PropertyData that owns them, since the variant cannot hold a
    // borrowed span.
    return setProperty(object, PropertyAddress { selector },
        PropertyValue { PropertyData { std::vector<std::uint8_t>(bytes.begin(), bytes.end()) } });
}

} // namespace ov
