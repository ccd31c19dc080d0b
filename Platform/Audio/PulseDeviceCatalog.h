#pragma once
// The sound-server backend's cached device list as Core Audio objects: ids
// for the devices and their streams, the property values each serves, and
// what changed from one server snapshot to the next (for the listeners).
//
// Ids: 1 is the system object; devices and streams take ids from one
// counter that never goes back, so an id is never reused. A device keeps
// its id while it stays listed; one that vanishes and returns (a replugged
// card, a restarted server) comes back with a new id, as on Core Audio.
// A vanished id answers kOVStatusBadObject.
//
// Properties served (see AudioSystem.h for the table): the system object's
// 'dev#', 'dIn ', 'dOut' (0 when the default is no device); a device's
// 'uid ', 'lnam', 'muid', 'lmak', 'nsrt', 'tran', 'livn', 'fsiz' in any
// scope; 'slay' and 'stm#' in the input and output scopes (empty for a
// direction the device lacks); 'ltnc' and 'saft' only for a direction it
// has; 'ssrc' only where a data source is known; 'vcdb' and 'vdb#' in the
// input scope of an input with a volume in dB, element 0 (the loudest
// channel, which moves all channels together when set) and elements 1...n
// (one channel each); a stream's 'term'. Only 'vcdb' is settable.
//
// Not thread safe: PulseAudioSystem guards it.

#include "AudioSystem.h"
#include "PulseDevice.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ov {

class PulseDeviceCatalog {
public:
    // Volume range served by 'vdb#', dB. The server's volume runs from
    // silence to well above unity; -60 dB (10% on the server's cubic
    // slider) is the quietest setting that still means something, and
    // +11 dB is the top of the volume sliders of the desktop mixers
    // (the server's PA_VOLUME_UI_MAX).
    static constexpr double minimumVolumeDb = -60.0;
    static constexpr double maximumVolumeDb = 11.0;

    // One object's changed properties.
    struct Change {
        AudioObjectID object = kAudioObjectUnknown;
        std::vector<PropertyAddress> addresses;
        friend bool operator==(const Change&, const Change&) = default;
    };

    // A volume write turned into what the server must set.
    struct VolumeChange {
        std::string sourceName;
        std::vector<double> channelDb; // the new volume of every channel
    };

    // Replaces the list. Returns what changed: the system object first
    // ('dev#', 'dIn ', 'dOut'), then each vanished device ('livn'), then
    // each kept device whose values moved.
    std::vector<Change> update(const PulseDeviceList& list);

    bool isKnownObject(AudioObjectID object) const;
    bool hasProperty(AudioObjectID object, const PropertyAddress& address) const;
    ov_status getProperty(AudioObjectID object, const PropertyAddress& address, PropertyValue& value) const;
    ov_status isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) const;
    // Plans a write: only 'vcdb' in the input scope takes one, as a Float32
    // of finite dB.
    ov_status planVolumeChange(
        AudioObjectID object, const PropertyAddress& address, const PropertyValue& value, VolumeChange& change) const;

    // The listed device with this id (devices only, not streams).
    const PulseDevice* device(AudioObjectID object) const;
    std::optional<AudioObjectID> deviceID(std::string_view uid) const;
    std::vector<AudioObjectID> deviceIDs() const;

private:
    struct Entry {
        AudioObjectID id = kAudioObjectUnknown;
        AudioObjectID inputStream = kAudioObjectUnknown; // 0 without inputs
        AudioObjectID outputStream = kAudioObjectUnknown; // 0 without outputs
        PulseDevice device;
    };

    const Entry* entryForDevice(AudioObjectID object) const;
    const Entry* entryForStream(AudioObjectID object, bool& input) const;
    AudioObjectID idOf(const std::string& uid) const;
    AudioObjectID take() { return nextID_++; }
    ov_status deviceProperty(const Entry& entry, const PropertyAddress& address, PropertyValue& value) const;
    static std::vector<PropertyAddress> differences(const Entry& before, const Entry& after);

    std::vector<Entry> entries_;
    std::string defaultInputUID_;
    std::string defaultOutputUID_;
    AudioObjectID nextID_ = 2;
};

} // namespace ov
