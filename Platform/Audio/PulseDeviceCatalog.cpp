/*
 * Keeps the current device list and gives its devices and streams numeric object ids that stay the
 * same across updates. update() matches devices by uid, replaces the entries and returns the
 * addresses whose values changed. Property reads go through getProperty(), and the checks for
 * existence and settability are built on it, so they agree with what can be read.
 * planVolumeChange() works out new channel levels without changing the entries; new values arrive
 * with the next update(). There is no locking here, so callers must keep reads and updates apart.
 */
#include "PulseDeviceCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {

namespace {

bool isDirectional(std::uint32_t scope)
{
    return scope == AudioScope::input || scope == AudioScope::output;
}

// Negative infinity, meaning silence, is the result for an empty list as well, so callers that
// must tell the two apart check for emptiness themselves.
double loudest(const std::vector<double>& channels)
{
    double value = -std::numeric_limits<double>::infinity();
    for (double channel : channels)
        value = std::max(value, channel);
    return value;
}

// The device's properties that answer in every scope.
std::optional<PropertyValue> globalValue(const PulseDevice& device, std::uint32_t selector)
{
    // Scope and element are not looked at, so these selectors answer the same for input, output
    // and any channel.
    switch (selector) {
    case AudioSelector::deviceUID:
        return device.uid;
    case AudioSelector::name:
        return device.name;
    case AudioSelector::modelUID:
        return device.modelUID;
    case AudioSelector::manufacturer:
        return device.manufacturer;
    case AudioSelector::nominalSampleRate:
        return device.rate;
    case AudioSelector::transportType:
        return device.transport;
    case AudioSelector::deviceIsAlive:
        return std::uint32_t(1); // a listed device is alive
    case AudioSelector::bufferFrameSize:
        return device.bufferFrames;
    default:
        return std::nullopt;
    }
}

} // namespace

// Builds the new entries beside the old ones, compares the two and then swaps. If A and B become B
// and C, B keeps its ids, the system object reports a new device list, A reports its alive
// property, and C shows up through the list alone.
std::vector<PulseDeviceCatalog::Change> PulseDeviceCatalog::update(const PulseDeviceList& list)
{
    std::vector<Entry> next;
    next.reserve(list.devices.size());
    std::vector<Change> kept;
    for (const PulseDevice& device : list.devices) {
        if (std::any_of(next.begin(), next.end(), [&](const Entry& e) { return e.device.uid == device.uid; }))
            continue; // the server keeps names unique; never serve two objects under one uid
        Entry entry;
        const auto old = std::find_if(
            entries_.begin(), entries_.end(), [&](const Entry& e) { return e.device.uid == device.uid; });
        if (old != entries_.end()) {
            // Copying the old entry carries over its device id and stream ids; the fresh values
            // then replace the device part.
            entry = *old;
            entry.device = device;
        } else {
            entry.id = take();
            entry.device = device;
        }
        // A stream id exists as long as its direction has channels. A direction that loses its
        // channels gives up the id, and takes another one if they come back.
        if (device.inputChannels == 0)
            entry.inputStream = kAudioObjectUnknown;
        else if (entry.inputStream == kAudioObjectUnknown)
            entry.inputStream = take();
        if (device.outputChannels == 0)
            entry.outputStream = kAudioObjectUnknown;
        else if (entry.outputStream == kAudioObjectUnknown)
            entry.outputStream = take();
        if (old != entries_.end()) {
            // `old` points into entries_, which stays untouched until the swap below.
            Change change { entry.id, differences(*old, entry) };
            if (!change.addresses.empty())
                kept.push_back(std::move(change));
        }
        next.push_back(std::move(entry));
    }

    // Taken before the swap, because deviceIDs() and idOf() read the members that are about to be
    // replaced.
    const std::vector<AudioObjectID> before = deviceIDs();
    const AudioObjectID inputBefore = idOf(defaultInputUID_);
    const AudioObjectID outputBefore = idOf(defaultOutputUID_);
    std::vector<Change> vanished;
    for (const Entry& entry : entries_) {
        // Once the swap is done, a vanished id is no longer known: a listener told of this change
        // gets a bad-object status when it reads the property.
        if (std::none_of(next.begin(), next.end(), [&](const Entry& e) { return e.id == entry.id; }))
            vanished.push_back({ entry.id, { { AudioSelector::deviceIsAlive } } });
    }

    entries_ = std::move(next);
    defaultInputUID_ = list.defaultInputUID;
    defaultOutputUID_ = list.defaultOutputUID;

    Change system { kAudioSystemObjectID, {} };
    // Compares order as well as content, so devices listed in a different order also count as a
    // change.
    if (deviceIDs() != before)
        system.addresses.push_back({ AudioSelector::devices });
    // Compares ids, not uids: a default that moves between two unlisted uids is the unknown object
    // both times and is not reported.
    if (idOf(defaultInputUID_) != inputBefore)
        system.addresses.push_back({ AudioSelector::defaultInputDevice });
    if (idOf(defaultOutputUID_) != outputBefore)
        system.addresses.push_back({ AudioSelector::defaultOutputDevice });

    std::vector<Change> changes;
    // The system object's change goes first, then the vanished devices, then the ones that stayed.
    // notify() calls the listeners in this order.
    if (!system.addresses.empty())
        changes.push_back(std::move(system));
    changes.insert(changes.end(), vanished.begin(), vanished.end());
    changes.insert(changes.end(), kept.begin(), kept.end());
    return changes;
}

// Compares what two states of one device would answer and lists the addresses that differ.
// Directional values carry their scope, because a listener is matched on the whole address.
std::vector<PropertyAddress> PulseDeviceCatalog::differences(const Entry& before, const Entry& after)
{
    const PulseDevice& a = before.device;
    const PulseDevice& b = after.device;
    std::vector<PropertyAddress> changed;
    auto note = [&](bool differs, PropertyAddress address) {
        if (differs)
            changed.push_back(address);
    };
    note(a.name != b.name, { AudioSelector::name });
    note(a.modelUID != b.modelUID, { AudioSelector::modelUID });
    note(a.manufacturer != b.manufacturer, { AudioSelector::manufacturer });
    note(a.transport != b.transport, { AudioSelector::transportType });
    note(a.rate != b.rate, { AudioSelector::nominalSampleRate });
    note(a.bufferFrames != b.bufferFrames, { AudioSelector::bufferFrameSize });
    note(a.inputChannels != b.inputChannels, { AudioSelector::streamConfiguration, AudioScope::input });
    note(a.outputChannels != b.outputChannels, { AudioSelector::streamConfiguration, AudioScope::output });
    note(before.inputStream != after.inputStream, { AudioSelector::streams, AudioScope::input });
    note(before.outputStream != after.outputStream, { AudioSelector::streams, AudioScope::output });
    note(a.inputLatency != b.inputLatency, { AudioSelector::latency, AudioScope::input });
    note(a.outputLatency != b.outputLatency, { AudioSelector::latency, AudioScope::output });
    note(a.inputDataSource != b.inputDataSource, { AudioSelector::dataSource, AudioScope::input });
    note(a.outputDataSource != b.outputDataSource, { AudioSelector::dataSource, AudioScope::output });
    if (a.inputVolumeDb != b.inputVolumeDb) {
        // The main element reads as the loudest channel, so it changes only with that. From -6 and
        // -10 dB to -6 and -12 dB, channel 2 is reported and the main element is not. The
        // emptiness test covers a volume that appears or disappears while the loudest level is
        // silence in both states.
        note(loudest(a.inputVolumeDb) != loudest(b.inputVolumeDb) || a.inputVolumeDb.empty() != b.inputVolumeDb.empty(),
            { AudioSelector::volumeDecibels, AudioScope::input, kAudioElementMain });
        // Covers the longer list, so that a channel present on one side alone counts as changed.
        // Elements count from 1, so index 0 is reported as element 1.
        const std::size_t channels = std::max(a.inputVolumeDb.size(), b.inputVolumeDb.size());
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const bool differs = channel >= a.inputVolumeDb.size() || channel >= b.inputVolumeDb.size()
                || a.inputVolumeDb[channel] != b.inputVolumeDb[channel];
            note(differs, { AudioSelector::volumeDecibels, AudioScope::input, std::uint32_t(channel + 1) });
        }
    }
    return changed;
}

bool PulseDeviceCatalog::isKnownObject(AudioObjectID object) const
{
    bool input = false;
    return object == kAudioSystemObjectID || entryForDevice(object) || entryForStream(object, input);
}

// Tries a full read, so a property exists exactly when getProperty() would answer it.
bool PulseDeviceCatalog::hasProperty(AudioObjectID object, const PropertyAddress& address) const
{
    PropertyValue ignored;
    return getProperty(object, address, ignored) == kOVStatusNoError;
}

ov_status PulseDeviceCatalog::getProperty(
    AudioObjectID object, const PropertyAddress& address, PropertyValue& value) const
{
    // Scope and element are ignored for the system object.
    if (object == kAudioSystemObjectID) {
        switch (address.selector) {
        case AudioSelector::devices:
            value = AudioObjectList { deviceIDs() };
            return kOVStatusNoError;
        case AudioSelector::defaultInputDevice:
            // Without a listed default this is the unknown object, still with a success status.
            value = idOf(defaultInputUID_);
            return kOVStatusNoError;
        case AudioSelector::defaultOutputDevice:
            value = idOf(defaultOutputUID_);
            return kOVStatusNoError;
        default:
            return kOVStatusUnknownProperty;
        }
    }
    if (const Entry* entry = entryForDevice(object))
        return deviceProperty(*entry, address, value);
    bool input = false;
    if (const Entry* entry = entryForStream(object, input)) {
        if (address.selector != AudioSelector::terminalType)
            return kOVStatusUnknownProperty;
        // The direction comes from which of the entry's stream ids matched, not from the scope in
        // the address.
        value = input ? entry->device.inputTerminal : entry->device.outputTerminal;
        return kOVStatusNoError;
    }
    return kOVStatusBadObject;
}

ov_status PulseDeviceCatalog::deviceProperty(
    const Entry& entry, const PropertyAddress& address, PropertyValue& value) const
{
    const PulseDevice& device = entry.device;
    // Every scope other than input counts as output here, which is why the directional cases below
    // check the scope first.
    const bool input = address.scope == AudioScope::input;
    const std::uint32_t channels = input ? device.inputChannels : device.outputChannels;
    if (std::optional<PropertyValue> global = globalValue(device, address.selector)) {
        value = std::move(*global);
        return kOVStatusNoError;
    }
    switch (address.selector) {
    case AudioSelector::streamConfiguration:
        if (!isDirectional(address.scope))
            return kOVStatusUnknownProperty;
        // A direction without channels still answers, with an empty configuration; two channels
        // give one entry of 2. Latency, in contrast, is refused when there are no channels.
        value = channels ? StreamConfiguration { { channels } } : StreamConfiguration {};
        return kOVStatusNoError;
    case AudioSelector::streams: {
        if (!isDirectional(address.scope))
            return kOVStatusUnknownProperty;
        const AudioObjectID stream = input ? entry.inputStream : entry.outputStream;
        value = stream ? AudioObjectList { { stream } } : AudioObjectList {};
        return kOVStatusNoError;
    }
    case AudioSelector::latency:
    case AudioSelector::safetyOffset:
        if (!isDirectional(address.scope) || channels == 0)
            return kOVStatusUnknownProperty;
        value = address.selector == AudioSelector::safetyOffset ? 0u
                                                                : (input ? device.inputLatency : device.outputLatency);
        return kOVStatusNoError;
    case AudioSelector::dataSource: {
        if (!isDirectional(address.scope))
            return kOVStatusUnknownProperty;
        const auto& source = input ? device.inputDataSource : device.outputDataSource;
        if (!source)
            return kOVStatusUnknownProperty;
        value = *source;
        return kOVStatusNoError;
    }
    case AudioSelector::volumeDecibels:
    case AudioSelector::volumeRangeDecibels: {
        const auto& volume = device.inputVolumeDb;
        // Bounds the element for the read below: with two channels, elements 0 to 2 pass, and
        // element 2 reads index 1.
        if (!input || volume.empty() || address.element > volume.size())
            return kOVStatusUnknownProperty;
        if (address.selector == AudioSelector::volumeRangeDecibels) {
            value = ValueRange { minimumVolumeDb, maximumVolumeDb };
        } else {
            const double db = address.element == kAudioElementMain ? loudest(volume) : volume[address.element - 1];
            value = static_cast<float>(db);
        }
        return kOVStatusNoError;
    }
    default:
        return kOVStatusUnknownProperty;
    }
}

ov_status PulseDeviceCatalog::isPropertySettable(
    AudioObjectID object, const PropertyAddress& address, bool& settable) const
{
    // An address that cannot be read returns its error here and leaves `settable` unwritten. Since
    // volume can be read in the input scope alone, no further scope check is needed.
    PropertyValue ignored;
    const ov_status status = getProperty(object, address, ignored);
    if (status != kOVStatusNoError)
        return status;
    settable
        = object != kAudioSystemObjectID && entryForDevice(object) && address.selector == AudioSelector::volumeDecibels;
    return kOVStatusNoError;
}

// Turns a request for one element into levels for the whole source, as the server is sent all
// channels together. The checks run from the address to the value's type and then its range of
// finite numbers.
ov_status PulseDeviceCatalog::planVolumeChange(
    AudioObjectID object, const PropertyAddress& address, const PropertyValue& value, VolumeChange& change) const
{
    bool settable = false;
    const ov_status status = isPropertySettable(object, address, settable);
    if (status != kOVStatusNoError)
        return status;
    if (!settable)
        return kOVStatusIllegalOperation;
    const float* db = std::get_if<float>(&value);
    if (!db)
        return kOVStatusBadPropertySize;
    if (!std::isfinite(*db))
        return kOVStatusParamErr;
    // Never null here: a settable address belongs to a listed device. The same check has shown
    // that the volume list is not empty and that the element fits it.
    const PulseDevice& device = entryForDevice(object)->device;
    change.sourceName = device.sourceName;
    change.channelDb = device.inputVolumeDb;
    if (address.element == kAudioElementMain) {
        // The channels move together, so their balance stays; a silent
        // channel stays silent.
        const double shift = double(*db) - loudest(device.inputVolumeDb);
        for (double& channel : change.channelDb)
            channel = std::isfinite(shift) ? channel + shift : double(*db);
    } else {
        change.channelDb[address.element - 1] = *db;
    }
    return kOVStatusNoError;
}

// The pointer is valid until the next update() replaces the entries.
const PulseDevice* PulseDeviceCatalog::device(AudioObjectID object) const
{
    const Entry* entry = entryForDevice(object);
    return entry ? &entry->device : nullptr;
}

std::optional<AudioObjectID> PulseDeviceCatalog::deviceID(std::string_view uid) const
{
    for (const Entry& entry : entries_)
        if (entry.device.uid == uid)
            return entry.id;
    return std::nullopt;
}

// Follows the order of the last list; update() relies on this when it compares before and after.
std::vector<AudioObjectID> PulseDeviceCatalog::deviceIDs() const
{
    std::vector<AudioObjectID> ids;
    ids.reserve(entries_.size());
    for (const Entry& entry : entries_)
        ids.push_back(entry.id);
    return ids;
}

const PulseDeviceCatalog::Entry* PulseDeviceCatalog::entryForDevice(AudioObjectID object) const
{
    for (const Entry& entry : entries_)
        if (entry.id == object)
            return &entry;
    return nullptr;
}

const PulseDeviceCatalog::Entry* PulseDeviceCatalog::entryForStream(AudioObjectID object, bool& input) const
{
    // A direction without channels stores the unknown id. Without this check, a lookup of that id
    // would match the first device that lacks a direction.
    if (object == kAudioObjectUnknown)
        return nullptr;
    for (const Entry& entry : entries_) {
        if (entry.inputStream == object || entry.outputStream == object) {
            // Written on a match alone; callers must not read it after a null result.
            input = entry.inputStream == object;
            return &entry;
        }
    }
    return nullptr;
}

// An empty uid stands for no default, and a uid that is not listed is treated the same way.
AudioObjectID PulseDeviceCatalog::idOf(const std::string& uid) const
{
    if (uid.empty())
        return kAudioObjectUnknown;
    return deviceID(uid).value_or(kAudioObjectUnknown);
}

} // namespace ov
