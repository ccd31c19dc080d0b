/*
 * Reads the properties of each device on the system's list into an AudioDevice value, sorts the
 * values by name and formats them as report lines. The small helpers turn a failed read into an
 * empty string or 0, so readDevice can fill a whole value without stopping at an error. The report
 * works on those finished snapshots and asks the system again only for the default input.
 */
#include "AudioDevices.h"

#include "AudioSystem.h"
#include "CurrentAudioSystem.h"
#include "DeviceText.h"
#include "LineWriter.h"
#include "NumberFormat.h"
#include "ShownText.h"
#include "ov_owned.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// More than 32 streams (128 bytes of ids) means the list is not to be trusted.
constexpr std::uint32_t kMaximumStreamListBytes = 128;

// Returns a fresh empty string on failure, so whatever a failed read may have left in the output
// is dropped.
std::string stringProperty(AudioSystem& system, std::uint32_t id, std::uint32_t selector)
{
    std::string value;
    if (system.readString(id, PropertyAddress { selector }, value) != kOVStatusNoError)
        return {};
    return value;
}

// A failed read and a real 0 look the same to the caller; a caller that must tell them apart has
// to check the status itself, as reportLines does for the default input.
std::uint32_t uint32Property(
    AudioSystem& system, std::uint32_t id, std::uint32_t selector, std::uint32_t scope = AudioScope::global)
{
    std::uint32_t value = 0;
    if (system.readUInt32(id, PropertyAddress { selector, scope }, value) != kOVStatusNoError)
        return 0;
    return value;
}

// Adds up the channels of all buffers in one scope, so a device with two stereo buffers counts 4.
int channelCount(AudioSystem& system, std::uint32_t id, std::uint32_t scope)
{
    StreamConfiguration configuration;
    if (system.readStreamConfiguration(id, PropertyAddress { AudioSelector::streamConfiguration, scope }, configuration)
        != kOVStatusNoError)
        return 0;
    long total = 0;
    for (std::uint32_t channels : configuration.bufferChannels)
        total += channels;
    // The cap is applied before narrowing to int, so an absurd total from a driver becomes 1048576
    // instead of a negative or wrapped count.
    return int(std::min<long>(total, 1 << 20));
}

// Each term falls back to 0 on its own: with a latency of 30 frames and an unreadable safety
// offset the result is 30.
std::uint32_t latency(AudioSystem& system, std::uint32_t id, std::uint32_t scope)
{
    return uint32Property(system, id, AudioSelector::latency, scope)
        + uint32Property(system, id, AudioSelector::safetyOffset, scope);
}

// Gives a type only when the input streams agree on it. One stream that differs, or whose type
// cannot be read while the others give a nonzero one, makes the result 0.
std::uint32_t inputTerminalType(AudioSystem& system, std::uint32_t id)
{
    const PropertyAddress streamsAddress { AudioSelector::streams, AudioScope::input };
    std::uint32_t size = 0;
    // The size is checked before the list is fetched, so an oversized list is never read: at 4
    // bytes per id, 32 streams (128 bytes) pass and 33 (132 bytes) give 0.
    if (system.readDataSize(id, streamsAddress, size) != kOVStatusNoError || size == 0
        || size > kMaximumStreamListBytes)
        return 0;
    std::vector<AudioObjectID> streams;
    if (system.readObjectList(id, streamsAddress, streams) != kOVStatusNoError || streams.empty())
        return 0;
    const std::uint32_t first = uint32Property(system, streams.front(), AudioSelector::terminalType);
    for (AudioObjectID stream : streams)
        if (uint32Property(system, stream, AudioSelector::terminalType) != first)
            return 0;
    return first;
}

AudioDevice readDevice(AudioSystem& system, std::uint32_t id, const AudioDevices::OwnedInputCheck& isOwnedInput)
{
    AudioDevice device;
    device.id = id;
    device.uid = stringProperty(system, id, AudioSelector::deviceUID);
    device.name = stringProperty(system, id, AudioSelector::name);
    device.inputs = channelCount(system, id, AudioScope::input);
    device.outputs = channelCount(system, id, AudioScope::output);
    // The read writes straight into the field, so a failure has to put 0 back explicitly.
    if (system.readFloat64(id, PropertyAddress { AudioSelector::nominalSampleRate }, device.rate) != kOVStatusNoError)
        device.rate = 0;
    device.transport = uint32Property(system, id, AudioSelector::transportType);
    std::uint32_t alive = 0;
    // Both conditions count: a device whose state cannot be read is treated as dead, not as alive.
    device.alive = system.readUInt32(id, PropertyAddress { AudioSelector::deviceIsAlive }, alive) == kOVStatusNoError
        && alive != 0;
    device.bufferFrames = uint32Property(system, id, AudioSelector::bufferFrameSize);
    device.inputLatency = latency(system, id, AudioScope::input);
    device.outputLatency = latency(system, id, AudioScope::output);
    device.outputSource = uint32Property(system, id, AudioSelector::dataSource, AudioScope::output);
    // An empty function means that the caller gave no check of its own, and the built-in
    // recognition decides.
    device.ownedInput = isOwnedInput ? isOwnedInput(id) : ov_owned_input_available(id);
    device.inputTerminalType = inputTerminalType(system, id);
    device.modelUID = stringProperty(system, id, AudioSelector::modelUID);
    device.manufacturer = stringProperty(system, id, AudioSelector::manufacturer);
    return device;
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// The report's rate as a whole number; a rate that is not finite (a broken
// driver) prints as the formatter spells it.
std::string wholeRate(double rate)
{
    if (!std::isfinite(rate))
        return describe(rate);
    // Drops the fraction toward zero without rounding, so 44100.9 prints as 44100.
    const double whole = std::trunc(rate);
    // Converting a value at or beyond 2^63 to a 64-bit integer is undefined;
    // the fixed form prints every integral digit instead.
    if (std::fabs(whole) >= 0x1p63)
        return fixed(whole, 0);
    return decimal(std::int64_t(whole));
}

} // namespace

// No device is filtered out: each id on the system's list gives one entry, even if its reads fail.
// A failed list read and an empty list both give an empty result.
std::vector<AudioDevice> AudioDevices::list(AudioSystem& system, const OwnedInputCheck& isOwnedInput)
{
    std::vector<AudioObjectID> ids;
    if (system.readObjectList(kAudioSystemObjectID, PropertyAddress { AudioSelector::devices }, ids) != kOVStatusNoError
        || ids.empty())
        return {};
    std::vector<AudioDevice> devices;
    devices.reserve(ids.size());
    for (AudioObjectID id : ids)
        devices.push_back(readDevice(system, id, isOwnedInput));
    // Sorting has to wait until the names are read. Devices with equal names, including several
    // unreadable ones with "", keep the system's order.
    std::stable_sort(devices.begin(), devices.end(),
        [](const AudioDevice& a, const AudioDevice& b) { return localizedStandardCompare(a.name, b.name) < 0; });
    return devices;
}

std::vector<AudioDevice> AudioDevices::list()
{
    // The local shared pointer keeps the system alive while list works through a plain reference
    // to it.
    const std::shared_ptr<AudioSystem> system = currentAudioSystem();
    return system ? list(*system) : std::vector<AudioDevice> {};
}

// Uses only the snapshot and reads nothing from the system. Codes print as plain decimal numbers,
// so a transport code of 'usb ' shows as 1970496032.
std::string AudioDevices::reportLine(const AudioDevice& device, bool isDefaultInput)
{
    // A device's name and uid are other programs' text: a line break or
    // escape in them would forge a line of the report or drive the
    // terminal, so every control character shows as a space.
    std::string line = singleLine(device.name) + " | UID=" + singleLine(device.uid) + " | in=" + decimal(device.inputs)
        + " out=" + decimal(device.outputs) + " rate=" + wholeRate(device.rate)
        + " buffer=" + decimal(std::uint64_t(device.bufferFrames)) + " alive=" + boolText(device.alive)
        + " virtualRoute=" + boolText(device.canRoute()) + " builtInMic=" + boolText(device.isBuiltInMicrophone())
        + " terminal=" + decimal(std::uint64_t(device.inputTerminalType))
        + " transport=" + decimal(std::uint64_t(device.transport));
    if (isDefaultInput)
        line += " [default input]";
    return line;
}

std::vector<std::string> AudioDevices::reportLines(AudioSystem& system, const OwnedInputCheck& isOwnedInput)
{
    std::vector<std::string> lines;
    for (const AudioDevice& device : list(system, isOwnedInput)) {
        // Read once per line, so a default that changes mid-report shows.
        std::uint32_t defaultInput = 0;
        const bool known = system.readUInt32(kAudioSystemObjectID,
                               PropertyAddress { AudioSelector::defaultInputDevice }, defaultInput)
            == kOVStatusNoError;
        // Without the status test, a failed read would leave 0 and could match a device with id 0.
        // As the default is read again for each device, a change midway can mark two lines or
        // none.
        lines.push_back(reportLine(device, known && defaultInput == device.id));
    }
    return lines;
}

void AudioDevices::report()
{
    const std::shared_ptr<AudioSystem> system = currentAudioSystem();
    if (!system)
        return;
    // All lines are collected before the first is printed, so the output does not interleave with
    // the property reads.
    for (const std::string& line : reportLines(*system))
        writeStdoutLine(line);
}

} // namespace ov
