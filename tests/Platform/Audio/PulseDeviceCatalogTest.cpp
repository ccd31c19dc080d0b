/*
 * Feeds device lists built in memory to a PulseDeviceCatalog and checks what comes back. update()
 * takes the complete list and returns the changes grouped by object, so each step is a new list
 * followed by checks on those changes and on the property values now served. Object ids come from
 * the catalog, which is why a test looks them up only after an update() that lists the device. The
 * two builders give one-direction devices that agree on rate and buffer size, leaving a test to
 * alter just the fields it is about.
 */
#include "PulseDeviceCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {
namespace {

// One dB value stands for one input channel: the default makes a mono device, and { -10.0, -16.0 }
// makes a stereo one.
PulseDevice microphone(std::string uid, std::vector<double> volumeDb = { -10.0 })
{
    PulseDevice device;
    device.uid = std::move(uid);
    device.name = "Microphone";
    device.transport = AudioTransport::usb;
    device.rate = 48000;
    // Has to come before volumeDb is moved below. A moved-from vector has no size to rely on, and
    // the channel count must match the number of volumes.
    device.inputChannels = static_cast<std::uint32_t>(volumeDb.size());
    device.bufferFrames = 480;
    device.inputLatency = 480;
    device.inputTerminal = AudioTerminal::usbMicrophone;
    device.inputVolumeDb = std::move(volumeDb);
    // Read back from the device, because the uid parameter has already been moved from.
    device.sourceName = device.uid;
    return device;
}

// Output only: the input fields keep their defaults, which lets a test expect input properties
// such as the volume to be missing here.
PulseDevice headphones(std::string uid)
{
    PulseDevice device;
    device.uid = std::move(uid);
    device.name = "Headphones";
    device.transport = AudioTransport::usb;
    device.rate = 48000;
    device.outputChannels = 2;
    device.bufferFrames = 480;
    device.outputLatency = 960;
    device.outputDataSource = fourCharCode("hdpn");
    device.sinkName = device.uid;
    return device;
}

// The default output is not set here, so a catalog fed from this helper reports object 0 for it.
PulseDeviceList listOf(std::vector<PulseDevice> devices, std::string defaultInput = {})
{
    PulseDeviceList list;
    list.devices = std::move(devices);
    list.defaultInputUID = std::move(defaultInput);
    return list;
}

// The search ends at the first entry for the object, so it relies on update() gathering an
// object's addresses in a single Change. An object without an entry counts as unchanged.
bool changed(const std::vector<PulseDeviceCatalog::Change>& changes, AudioObjectID object, PropertyAddress address)
{
    for (const auto& change : changes)
        if (change.object == object)
            return std::find(change.addresses.begin(), change.addresses.end(), address) != change.addresses.end();
    return false;
}

// T must be the exact type the variant holds: reading a float property as double gives T {}
// instead of a conversion. A wrong status is recorded without ending the test, which then carries
// on with whatever value came back.
template <typename T> T read(const PulseDeviceCatalog& catalog, AudioObjectID object, PropertyAddress address)
{
    PropertyValue value;
    EXPECT_EQ(catalog.getProperty(object, address, value), kOVStatusNoError);
    const T* typed = std::get_if<T>(&value);
    return typed ? *typed : T {};
}

TEST(PulseDeviceCatalog, DevicesKeepTheirIdWhileListedAndReturnUnderANewOne)
{
    PulseDeviceCatalog catalog;
    auto changes = catalog.update(listOf({ microphone("mic"), headphones("phones") }, "mic"));
    // Dereferencing is valid only because the update above listed this uid; an unlisted one has no
    // id to dereference.
    const AudioObjectID mic = *catalog.deviceID("mic");
    const AudioObjectID phones = *catalog.deviceID("phones");
    EXPECT_TRUE(changed(changes, kAudioSystemObjectID, { AudioSelector::devices }));
    EXPECT_TRUE(changed(changes, kAudioSystemObjectID, { AudioSelector::defaultInputDevice }));
    EXPECT_EQ(read<std::uint32_t>(catalog, kAudioSystemObjectID, { AudioSelector::defaultInputDevice }), mic);
    EXPECT_EQ(read<std::uint32_t>(catalog, kAudioSystemObjectID, { AudioSelector::defaultOutputDevice }), 0u);

    // Same list again: nothing changes, nobody hears anything.
    EXPECT_TRUE(catalog.update(listOf({ microphone("mic"), headphones("phones") }, "mic")).empty());
    EXPECT_EQ(catalog.deviceID("mic"), mic);

    // The microphone vanishes: its 'livn' listeners hear, its id is dead.
    changes = catalog.update(listOf({ headphones("phones") }));
    EXPECT_TRUE(changed(changes, mic, { AudioSelector::deviceIsAlive }));
    EXPECT_TRUE(changed(changes, kAudioSystemObjectID, { AudioSelector::devices }));
    EXPECT_TRUE(changed(changes, kAudioSystemObjectID, { AudioSelector::defaultInputDevice }));
    PropertyValue value;
    // The status says that the object is gone, which differs from the unknown-property status a
    // live object gives for something it lacks.
    EXPECT_EQ(catalog.getProperty(mic, { AudioSelector::deviceUID }, value), kOVStatusBadObject);
    EXPECT_FALSE(catalog.isKnownObject(mic));
    EXPECT_EQ(catalog.deviceID("phones"), phones);

    // Back again: a new id, never one used before.
    catalog.update(listOf({ headphones("phones"), microphone("mic") }));
    const AudioObjectID returned = *catalog.deviceID("mic");
    EXPECT_NE(returned, mic);
    EXPECT_NE(returned, phones);
    // The order counts as well: the surviving device comes first and the returned one after it, as
    // in the list just passed.
    EXPECT_EQ(read<AudioObjectList>(catalog, kAudioSystemObjectID, { AudioSelector::devices }).ids,
        (std::vector<AudioObjectID> { phones, returned }));
}

TEST(PulseDeviceCatalog, ServesEachPropertyOnlyWhereTheDeviceHasIt)
{
    PulseDeviceCatalog catalog;
    catalog.update(listOf({ microphone("mic"), headphones("phones") }));
    const AudioObjectID mic = *catalog.deviceID("mic");
    const AudioObjectID phones = *catalog.deviceID("phones");
    const std::uint32_t in = AudioScope::input;
    const std::uint32_t out = AudioScope::output;

    EXPECT_EQ(read<std::string>(catalog, mic, { AudioSelector::deviceUID }), "mic");
    EXPECT_EQ(read<double>(catalog, mic, { AudioSelector::nominalSampleRate }), 48000.0);
    EXPECT_EQ(read<std::uint32_t>(catalog, mic, { AudioSelector::deviceIsAlive }), 1u);
    // One buffer holding one channel, since the microphone was built with a single volume.
    EXPECT_EQ(read<StreamConfiguration>(catalog, mic, { AudioSelector::streamConfiguration, in }).bufferChannels,
        (std::vector<std::uint32_t> { 1 }));
    // A direction without channels still answers for its stream configuration and stream list,
    // with empty values. Its latency is not served at all, as the first of the missing cases below
    // shows.
    EXPECT_TRUE(
        read<StreamConfiguration>(catalog, mic, { AudioSelector::streamConfiguration, out }).bufferChannels.empty());
    EXPECT_TRUE(read<AudioObjectList>(catalog, mic, { AudioSelector::streams, out }).ids.empty());
    EXPECT_EQ(read<std::uint32_t>(catalog, mic, { AudioSelector::latency, in }), 480u);
    EXPECT_EQ(read<std::uint32_t>(catalog, mic, { AudioSelector::safetyOffset, in }), 0u);
    EXPECT_EQ(read<std::uint32_t>(catalog, phones, { AudioSelector::dataSource, out }), fourCharCode("hdpn"));

    // The input stream is an object of its own carrying the terminal type.
    const auto streams = read<AudioObjectList>(catalog, mic, { AudioSelector::streams, in }).ids;
    // Fatal on purpose, because streams[0] below would read past the end of an empty list.
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(read<std::uint32_t>(catalog, streams[0], { AudioSelector::terminalType }), AudioTerminal::usbMicrophone);
    EXPECT_TRUE(catalog.isKnownObject(streams[0]));

    struct Missing {
        AudioObjectID object;
        PropertyAddress address;
    };
    // Each entry pairs a known object with an address it must refuse: a direction the device
    // lacks, a scope that does not apply, or a channel that does not exist. The microphone is
    // mono, so volume element 2 is one past its last channel. The system object is valid too, yet
    // has no device UID.
    for (const Missing& missing : {
             Missing { mic, { AudioSelector::latency, out } },
             Missing { mic, { AudioSelector::dataSource, in } },
             Missing { mic, { AudioSelector::streamConfiguration, AudioScope::global } },
             Missing { phones, { AudioSelector::volumeDecibels, in } },
             Missing { mic, { AudioSelector::volumeDecibels, in, 2 } },
             Missing { mic, { AudioSelector::volumeDecibels, out } },
             Missing { kAudioSystemObjectID, { AudioSelector::deviceUID } },
         }) {
        PropertyValue value;
        EXPECT_EQ(catalog.getProperty(missing.object, missing.address, value), kOVStatusUnknownProperty)
            << missing.object << " selector " << missing.address.selector;
        // Both queries have to agree, or a caller that asks first would be told of a property it
        // cannot read.
        EXPECT_FALSE(catalog.hasProperty(missing.object, missing.address));
    }
}

TEST(PulseDeviceCatalog, InputVolumeReadsAndPlansWritesPerElement)
{
    PulseDeviceCatalog catalog;
    catalog.update(listOf({ microphone("stereo", { -10.0, -16.0 }) }));
    const AudioObjectID id = *catalog.deviceID("stereo");
    // Element 0 is the main element and channels count from 1, so element 2 addresses the second
    // value, -16.
    const PropertyAddress main { AudioSelector::volumeDecibels, AudioScope::input, 0 };
    const PropertyAddress second { AudioSelector::volumeDecibels, AudioScope::input, 2 };

    EXPECT_FLOAT_EQ(read<float>(catalog, id, main), -10.0f); // the loudest channel
    EXPECT_FLOAT_EQ(read<float>(catalog, id, second), -16.0f);
    const ValueRange range = read<ValueRange>(catalog, id, { AudioSelector::volumeRangeDecibels, AudioScope::input });
    EXPECT_EQ(range.minimum, PulseDeviceCatalog::minimumVolumeDb);
    EXPECT_EQ(range.maximum, PulseDeviceCatalog::maximumVolumeDb);
    bool settable = false;
    ASSERT_EQ(catalog.isPropertySettable(id, main, settable), kOVStatusNoError);
    EXPECT_TRUE(settable);
    ASSERT_EQ(catalog.isPropertySettable(id, { AudioSelector::nominalSampleRate }, settable), kOVStatusNoError);
    EXPECT_FALSE(settable);

    // The main element moves both channels and keeps their balance.
    PulseDeviceCatalog::VolumeChange change;
    // The main element reads as the louder channel, -10, so asking for -13 is a shift of -3 dB
    // applied to both: -10 becomes -13 and -16 becomes -19.
    ASSERT_EQ(catalog.planVolumeChange(id, main, PropertyValue(-13.0f), change), kOVStatusNoError);
    EXPECT_EQ(change.sourceName, "stereo");
    EXPECT_EQ(change.channelDb, (std::vector<double> { -13.0, -19.0 }));
    // A channel element moves only its channel.
    ASSERT_EQ(catalog.planVolumeChange(id, second, PropertyValue(-20.0f), change), kOVStatusNoError);
    EXPECT_EQ(change.channelDb, (std::vector<double> { -10.0, -20.0 }));

    // Three refusals with different statuses: -13.0 is a double where the volume is a float,
    // infinity has the right type but no usable value, and the sample rate cannot be written at
    // all.
    EXPECT_EQ(catalog.planVolumeChange(id, main, PropertyValue(-13.0), change), kOVStatusBadPropertySize);
    EXPECT_EQ(catalog.planVolumeChange(id, main, PropertyValue(std::numeric_limits<float>::infinity()), change),
        kOVStatusParamErr);
    EXPECT_EQ(catalog.planVolumeChange(id, { AudioSelector::nominalSampleRate }, PropertyValue(44100.0), change),
        kOVStatusIllegalOperation);

    // The server applies it: listeners of the main element and of each
    // moved channel hear, nothing else does.
    const auto changes = catalog.update(listOf({ microphone("stereo", { -13.0, -16.0 }) }));
    EXPECT_TRUE(changed(changes, id, main));
    EXPECT_TRUE(changed(changes, id, { AudioSelector::volumeDecibels, AudioScope::input, 1 }));
    EXPECT_FALSE(changed(changes, id, second));
    EXPECT_FALSE(changed(changes, id, { AudioSelector::nominalSampleRate }));
}

TEST(PulseDeviceCatalog, FormatChangesReachTheListenersOfEachProperty)
{
    PulseDeviceCatalog catalog;
    catalog.update(listOf({ headphones("phones") }));
    const AudioObjectID id = *catalog.deviceID("phones");
    // Starts from an identical device with the same uid, so the differences set below are the only
    // ones the catalog can report and the object id has to survive.
    PulseDevice moved = headphones("phones");
    moved.rate = 44100;
    moved.bufferFrames = 441;
    moved.outputLatency = 882;
    // Losing a property counts as a change too: the data source is no longer served, yet its
    // listeners must be told.
    moved.outputDataSource.reset();
    moved.inputChannels = 1; // a profile with a microphone

    const auto changes = catalog.update(listOf({ moved }));
    for (PropertyAddress address : {
             PropertyAddress { AudioSelector::nominalSampleRate },
             PropertyAddress { AudioSelector::bufferFrameSize },
             PropertyAddress { AudioSelector::latency, AudioScope::output },
             PropertyAddress { AudioSelector::dataSource, AudioScope::output },
             PropertyAddress { AudioSelector::streamConfiguration, AudioScope::input },
             PropertyAddress { AudioSelector::streams, AudioScope::input },
         })
        EXPECT_TRUE(changed(changes, id, address)) << address.selector;
    // The output still has two channels, so a new input side must not wake listeners of the output
    // configuration.
    EXPECT_FALSE(changed(changes, id, { AudioSelector::streamConfiguration, AudioScope::output }));
    EXPECT_EQ(catalog.deviceID("phones"), id);
    EXPECT_EQ(read<AudioObjectList>(catalog, id, { AudioSelector::streams, AudioScope::input }).ids.size(), 1u);
}

} // namespace
} // namespace ov
