// The device model: microphone and route predicates, the monitoring verdict,
// the classified inventory, enumeration with failing reads, name order and
// the `--list-devices` report.

#include "AudioDevice.h"
#include "AudioDevices.h"
#include "ClassifiedAudioInventory.h"
#include "MonitoringPolicy.h"
#include "ScriptedAudioSystem.h"
#include "SimulatedAudioSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace ov;

// A live device with the fields every case needs.
AudioDevice liveDevice(std::uint32_t id, std::string uid, std::string name, int inputs, int outputs,
    std::uint32_t transport, std::uint32_t bufferFrames = 512)
{
    AudioDevice device;
    device.id = id;
    device.uid = std::move(uid);
    device.name = std::move(name);
    device.inputs = inputs;
    device.outputs = outputs;
    // A rate that suits all the base devices: it lies inside the range accepted for microphones,
    // and the private microphone can be routed at 48000 but not at 44100.
    device.rate = 48000;
    device.transport = transport;
    device.alive = true;
    device.bufferFrames = bufferFrames;
    return device;
}

AudioDevice usbMicrophone()
{
    return liveDevice(50, "usb-mic", "USB Mic", 1, 0, AudioTransport::usb);
}

AudioDevice builtInMicrophone()
{
    AudioDevice device
        = liveDevice(51, "BuiltInMicrophoneDevice", "MacBook Pro Microphone", 1, 0, AudioTransport::builtIn);
    // The built-in transport is not enough: with a line terminal or 0 here the device stays a
    // physical microphone but is no longer the built-in one.
    device.inputTerminalType = AudioTerminal::microphone;
    return device;
}

AudioDevice loopback()
{
    return liveDevice(60, "BlackHole2ch_UID", "BlackHole 2ch", 2, 2, AudioTransport::virtualDevice);
}

AudioDevice privateMicrophone()
{
    // Meets every condition that the Routes test then breaks one at a time: the owned uid, the
    // flag, two inputs, no outputs, virtual transport and 48000.
    AudioDevice device
        = liveDevice(70, AudioDevice::ownedInputUID, "Orvane Mic", 2, 0, AudioTransport::virtualDevice, 480);
    device.ownedInput = true;
    return device;
}

// The default uid holds none of the words that make a device refused, so a verdict depends on the
// name and transport unless a case passes its own uid.
AudioDevice output(std::string name, std::uint32_t transport, std::string uid = "out")
{
    return liveDevice(80, std::move(uid), std::move(name), 0, 2, transport);
}

using Change = std::function<void(AudioDevice&)>;

// One row of the microphone table: a base device, one change to it and the three verdicts expected
// afterwards. In the rows, a built-in or usable verdict comes with a physical one, but a physical
// microphone need not be usable.
struct MicrophoneCase {
    const char* what;
    // A function and not a device, so each row changes a fresh copy and no row sees the change of
    // another.
    AudioDevice (*base)();
    Change change;
    bool builtIn;
    bool physical;
    bool usable;
};

TEST(AudioDevicePredicates, Microphones)
{
    // Physical is about what the device is: its name, uid, transport, ownership and having inputs
    // at all. Usable adds its present state: alive, a uid, at most 32 inputs or so that 33 fails,
    // a sane rate and buffer. The built-in verdict needs that state too, as the dead, 7999 and
    // 8193 rows show. Buffer 8192 passes and 8193 fails, so the limit is inclusive. NaN fails
    // every ordered comparison, so a check that merely rejects rates below or above the limits
    // would let it through.
    const MicrophoneCase cases[] = {
        { "a USB microphone", usbMicrophone, [](AudioDevice&) {}, false, true, true },
        { "a built-in microphone", builtInMicrophone, [](AudioDevice&) {}, true, true, true },
        { "USB terminal 0x201", builtInMicrophone, [](AudioDevice& d) { d.inputTerminalType = 0x201; }, true, true,
            true },
        { "USB terminal 0x205", builtInMicrophone, [](AudioDevice& d) { d.inputTerminalType = 0x205; }, true, true,
            true },
        { "USB terminal 0x206", builtInMicrophone, [](AudioDevice& d) { d.inputTerminalType = 0x206; }, true, true,
            true },
        { "line terminal", builtInMicrophone, [](AudioDevice& d) { d.inputTerminalType = AudioTerminal::line; }, false,
            true, true },
        { "streams with mixed terminals", builtInMicrophone, [](AudioDevice& d) { d.inputTerminalType = 0; }, false,
            true, true },
        { "built-in uid naming Orvane", builtInMicrophone, [](AudioDevice& d) { d.uid = "ORVANE-mic"; }, false, false,
            false },
        { "BlackHole name on USB", usbMicrophone, [](AudioDevice& d) { d.name = "blackHOLE 16ch"; }, false, false,
            false },
        { "loopback uid on USB", usbMicrophone, [](AudioDevice& d) { d.uid = "usb-LoopBack-3"; }, false, false, false },
        { "the private microphone", usbMicrophone, [](AudioDevice& d) { d.ownedInput = true; }, false, false, false },
        { "a Teams device", usbMicrophone, [](AudioDevice& d) { d.name = "Microsoft tEAMS Audio"; }, false, false,
            false },
        { "a virtual input", usbMicrophone, [](AudioDevice& d) { d.transport = AudioTransport::virtualDevice; }, false,
            false, false },
        { "an aggregate", usbMicrophone, [](AudioDevice& d) { d.transport = AudioTransport::aggregate; }, false, false,
            false },
        { "no inputs", usbMicrophone, [](AudioDevice& d) { d.inputs = 0; }, false, false, false },
        { "a continuity camera", usbMicrophone,
            [](AudioDevice& d) { d.transport = AudioTransport::continuityWireless; }, false, true, true },
        { "33 inputs", usbMicrophone, [](AudioDevice& d) { d.inputs = 33; }, false, true, false },
        { "dead", usbMicrophone, [](AudioDevice& d) { d.alive = false; }, false, true, false },
        { "dead built-in", builtInMicrophone, [](AudioDevice& d) { d.alive = false; }, false, true, false },
        { "no uid", usbMicrophone, [](AudioDevice& d) { d.uid.clear(); }, false, true, false },
        { "rate 7999", builtInMicrophone, [](AudioDevice& d) { d.rate = 7999; }, false, true, false },
        { "rate 192001", usbMicrophone, [](AudioDevice& d) { d.rate = 192001; }, false, true, false },
        { "rate NaN", usbMicrophone, [](AudioDevice& d) { d.rate = std::numeric_limits<double>::quiet_NaN(); }, false,
            true, false },
        { "buffer 0", usbMicrophone, [](AudioDevice& d) { d.bufferFrames = 0; }, false, true, false },
        { "buffer 8193", builtInMicrophone, [](AudioDevice& d) { d.bufferFrames = 8193; }, false, true, false },
        { "buffer 8192", usbMicrophone, [](AudioDevice& d) { d.bufferFrames = 8192; }, false, true, true },
    };
    for (const MicrophoneCase& c : cases) {
        AudioDevice device = c.base();
        c.change(device);
        // The text after each check names the row, since the three lines are the same for all
        // rows.
        EXPECT_EQ(device.isBuiltInMicrophone(), c.builtIn) << c.what;
        EXPECT_EQ(device.isPhysicalMicrophone(), c.physical) << c.what;
        EXPECT_EQ(device.isUsableMicrophone(), c.usable) << c.what;
    }
}

TEST(AudioDevicePredicates, NamedMicrophones)
{
    struct Case {
        const char* what;
        Change change;
        bool rode;
        bool earPods;
    };
    const std::string rode = "AppleUSBAudioEngine:R\u00D8DE:R\u00D8DE NT-USB+:12345";
    const Case cases[] = {
        { "the RODE prefix", [&](AudioDevice& d) { d.uid = rode; }, true, false },
        { "the RODE prefix in another case",
            [](AudioDevice& d) { d.uid = "AppleUSBAudioEngine:R\u00F8DE:R\u00D8DE NT-USB+:1"; }, false, false },
        { "the RODE prefix on Bluetooth",
            [&](AudioDevice& d) {
                // The right uid is not enough: the same prefix fails over Bluetooth, and in the
                // next row on a dead device.
                d.uid = rode;
                d.transport = AudioTransport::bluetooth;
            },
            false, false },
        { "the RODE prefix, dead",
            [&](AudioDevice& d) {
                d.uid = rode;
                d.alive = false;
            },
            false, false },
        { "EarPods model", [](AudioDevice& d) { d.modelUID = "EarPods:05AC:110B"; }, false, true },
        { "EarPods model with a BlackHole uid",
            [](AudioDevice& d) {
                // The model alone would match, as the row before shows; the loopback word in the
                // uid outweighs it.
                d.modelUID = "EarPods:05AC:110B";
                d.uid = "x-blackhole";
            },
            false, false },
        { "another model", [](AudioDevice& d) { d.modelUID = "AirPods:05AC:110B"; }, false, false },
    };
    for (const Case& c : cases) {
        AudioDevice device = usbMicrophone();
        c.change(device);
        EXPECT_EQ(device.isRodeMicrophone(), c.rode) << c.what;
        EXPECT_EQ(device.isEarPodsMicrophone(), c.earPods) << c.what;
    }
    // A RODE or EarPods microphone is physical whatever its name says.
    AudioDevice teamsRode = usbMicrophone();
    // A USB microphone with "Teams" in its name is refused in the Microphones table. Here the RODE
    // uid is recognised first, so the name no longer counts.
    teamsRode.uid = rode;
    teamsRode.name = "Teams RODE";
    EXPECT_TRUE(teamsRode.isPhysicalMicrophone());
}

TEST(AudioDevicePredicates, Routes)
{
    struct Case {
        const char* what;
        AudioDevice (*base)();
        Change change;
        bool routable;
    };
    // Two kinds of device can carry a route. A loopback must be alive and virtual, have both
    // inputs and outputs, and not be named after Teams. The private microphone has no outputs and
    // passes by its own rules, which need both the uid and the ownedInput flag: the uid without
    // the flag fails, and so does the flag under another uid.
    const Case cases[] = {
        { "the loopback", loopback, [](AudioDevice&) {}, true },
        { "a Teams loopback", loopback, [](AudioDevice& d) { d.name = "MS TEAMS Audio"; }, false },
        { "a dead loopback", loopback, [](AudioDevice& d) { d.alive = false; }, false },
        { "output only", loopback, [](AudioDevice& d) { d.inputs = 0; }, false },
        { "input only", loopback, [](AudioDevice& d) { d.outputs = 0; }, false },
        { "a USB duplex", loopback, [](AudioDevice& d) { d.transport = AudioTransport::usb; }, false },
        { "the private microphone's uid, not recognised", loopback,
            [](AudioDevice& d) { d.uid = AudioDevice::ownedInputUID; }, false },
        { "the private microphone", privateMicrophone, [](AudioDevice&) {}, true },
        { "the private microphone at 44100", privateMicrophone, [](AudioDevice& d) { d.rate = 44100; }, false },
        { "the private microphone with an output", privateMicrophone, [](AudioDevice& d) { d.outputs = 1; }, false },
        { "the private microphone with 1 input", privateMicrophone, [](AudioDevice& d) { d.inputs = 1; }, false },
        { "the private microphone on USB", privateMicrophone, [](AudioDevice& d) { d.transport = AudioTransport::usb; },
            false },
        { "the private microphone, dead", privateMicrophone, [](AudioDevice& d) { d.alive = false; }, false },
        { "the private microphone under another uid", privateMicrophone, [](AudioDevice& d) { d.uid = "other"; },
            false },
    };
    for (const Case& c : cases) {
        AudioDevice device = c.base();
        c.change(device);
        EXPECT_EQ(device.canRoute(), c.routable) << c.what;
    }
}

TEST(MonitoringPolicy, ClassifiesOutputsForListenLive)
{
    struct Case {
        AudioDevice device;
        MonitorEligibility expected;
    };
    // Name and transport would give headphones, as the second row shows, so only the dead state
    // can cause the refusal.
    AudioDevice dead = output("Headphones", AudioTransport::builtIn);
    dead.alive = false;
    AudioDevice inputOnly = usbMicrophone();
    // The order of the checks shows in the mixed rows. A word such as Teams, BlackHole, Orvane or
    // Loopback in the name or uid refuses a device even when it is called headphones, and so do a
    // virtual or continuity transport and "HDMI" in a name over USB. Otherwise a headphone word
    // allows it. Without such a word, USB and FireWire outputs need confirmation, while built-in
    // and Bluetooth ones are refused.
    const Case cases[] = {
        { output("MacBook Pro Speakers", AudioTransport::builtIn), MonitorEligibility::notAllowed },
        { output("External Headphones", AudioTransport::builtIn), MonitorEligibility::headphones },
        { output("Ana's AirPods Pro", AudioTransport::bluetooth), MonitorEligibility::headphones },
        { output("EarPods", AudioTransport::usb), MonitorEligibility::headphones },
        { output("USB Headset", AudioTransport::usb), MonitorEligibility::headphones },
        { output("Scarlett 2i2", AudioTransport::usb), MonitorEligibility::needsConfirmation },
        { output("LG Monitor", AudioTransport::hdmi), MonitorEligibility::notAllowed },
        { output("Thunderbolt Display", AudioTransport::displayPort), MonitorEligibility::notAllowed },
        { output("DELL HDMI Audio", AudioTransport::usb), MonitorEligibility::notAllowed },
        { output("Arena Sound", AudioTransport::bluetooth), MonitorEligibility::notAllowed },
        { output("Headset", AudioTransport::continuityWireless), MonitorEligibility::notAllowed },
        { output("Headset", AudioTransport::virtualDevice), MonitorEligibility::notAllowed },
        { output("Teams Headset", AudioTransport::usb), MonitorEligibility::notAllowed },
        { output("Headphones", AudioTransport::usb, "my-BlackHole-out"), MonitorEligibility::notAllowed },
        { output("Headphones", AudioTransport::usb, "orvane.out"), MonitorEligibility::notAllowed },
        { output("Loopback Headphones", AudioTransport::usb), MonitorEligibility::notAllowed },
        { output("Studio Monitors", AudioTransport::fireWire), MonitorEligibility::needsConfirmation },
        { dead, MonitorEligibility::notAllowed },
        { inputOnly, MonitorEligibility::notAllowed },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitoringPolicy::classify(c.device), c.expected) << c.device.name;
}

TEST(ClassifiedAudioInventory, SplitsTheListKeepingItsOrder)
{
    // Named like headphones, so it would count as a monitor output if it were alive.
    AudioDevice deadOutput = output("Old Headphones", AudioTransport::usb, "dead");
    deadOutput.alive = false;
    AudioDevice privateAt44k = privateMicrophone();
    privateAt44k.rate = 44100;
    const AudioDevice headphones = output("Headphones", AudioTransport::builtIn, "hp");
    const AudioDevice speakers = output("Speakers", AudioTransport::builtIn, "spk");
    // Microphones and outputs are interleaved and the names are not in alphabetical order, so a
    // list that was sorted or regrouped would fail the comparisons below.
    const std::vector<AudioDevice> devices { loopback(), builtInMicrophone(), headphones, privateMicrophone(),
        deadOutput, speakers, usbMicrophone() };
    const ClassifiedAudioInventory inventory(devices);
    EXPECT_EQ(inventory.physical, (std::vector<AudioDevice> { builtInMicrophone(), usbMicrophone() }));
    // The private microphone has no output channels but is listed, because it can take a route;
    // the dead headphones are left out.
    EXPECT_EQ(inventory.outputs, (std::vector<AudioDevice> { loopback(), headphones, privateMicrophone(), speakers }));
    // Of the four outputs only the headphones may be monitored: the speakers are built in without
    // a headphone word, and the other two are virtual.
    EXPECT_EQ(inventory.monitorOutputs, (std::vector<AudioDevice> { headphones }));
    // At 44100 canRoute() is false, and with no output channels nothing else brings the device
    // into the list.
    const ClassifiedAudioInventory without44k(std::vector<AudioDevice> { privateAt44k });
    EXPECT_TRUE(without44k.outputs.empty());
}

// Enumeration over a simulated system with scripted faults.
class Enumeration : public ::testing::Test {
protected:
    // Replaces both systems together, so tests may call it again after SetUp. The scripted system
    // wraps the same simulated one that id() asks, and the faults scripted so far go away with the
    // old wrapper.
    void make(SimulatedFixture fixture)
    {
        simulated_ = std::make_shared<SimulatedAudioSystem>(
            std::move(fixture), SimulatedAudioSystem::Options { SimulatedAudioSystem::ClockMode::manual });
        system_ = std::make_unique<test::ScriptedAudioSystem>(simulated_);
    }
    void SetUp() override { make(SimulatedFixture::defaultFixture()); }
    std::vector<AudioDevice> list()
    {
        return AudioDevices::list(*system_, [](std::uint32_t) { return false; });
    }
    // Asks the simulated system and not the scripted one, so ids can still be looked up after a
    // test has made reads fail.
    AudioObjectID id(std::string_view uid) { return simulated_->deviceID(uid).value_or(0); }

    // A USB device with one input stream of one channel. Tests that care about streams replace
    // them before handing the spec to make().
    static SimulatedDeviceSpec named(std::string uid, std::string name)
    {
        SimulatedDeviceSpec spec;
        spec.uid = std::move(uid);
        spec.name = std::move(name);
        spec.transport = AudioTransport::usb;
        spec.inputStreams.push_back(SimulatedStream { 1, AudioTerminal::microphone });
        return spec;
    }

    std::shared_ptr<SimulatedAudioSystem> simulated_;
    std::unique_ptr<test::ScriptedAudioSystem> system_;
};

TEST_F(Enumeration, ReadsEveryFieldOfTheDefaultFixture)
{
    const std::vector<AudioDevice> devices = list();
    ASSERT_EQ(devices.size(), 4u);
    // The list is sorted by name: BlackHole, Built-in Microphone, Built-in Speaker, USB Headset.
    // The microphone is therefore at 1 and the speaker at 2.
    const AudioDevice& mic = devices[1];
    AudioDevice expected;
    expected.id = id("BuiltInMicrophoneDevice");
    expected.uid = "BuiltInMicrophoneDevice";
    expected.name = "Built-in Microphone";
    expected.inputs = 1;
    expected.outputs = 0;
    expected.rate = 48000;
    expected.transport = AudioTransport::builtIn;
    expected.alive = true;
    expected.bufferFrames = 512;
    // The latency is a sum that includes the safety offset. For the speaker it is 64 + 16 = 80,
    // and FailedReadsGiveNeutralValues shows 64 left when the offset cannot be read.
    expected.inputLatency = 48 + 16;
    expected.outputLatency = 0;
    expected.outputSource = 0;
    expected.ownedInput = false;
    expected.inputTerminalType = AudioTerminal::microphone;
    expected.modelUID = "BuiltInMicrophone:sim";
    expected.manufacturer = "Orvane Simulated Audio";
    // Compares whole devices, so a field that is not set above must still have its default value.
    EXPECT_EQ(mic, expected);
    EXPECT_EQ(devices[2].outputSource, fourCharCode("ispk"));
    EXPECT_EQ(devices[2].outputLatency, 64u + 16u);
}

TEST_F(Enumeration, FailedReadsGiveNeutralValues)
{
    const AudioObjectID mic = id("BuiltInMicrophoneDevice");
    // Every read of the microphone fails, yet it stays in the list, because its id comes from the
    // system object's device list and not from the device.
    system_->failObject(mic);
    const AudioObjectID speaker = id("BuiltInSpeakerDevice");
    // A single failing read costs only its own part: the latency loses the offset, 64 + 0, and an
    // unreadable alive state counts as dead, while the name is still read.
    system_->fail(speaker, { AudioSelector::safetyOffset, AudioScope::output }, kOVStatusUnknownProperty);
    system_->fail(speaker, { AudioSelector::deviceIsAlive }, kOVStatusUnknownProperty);
    const std::vector<AudioDevice> devices = list();
    ASSERT_EQ(devices.size(), 4u);
    // The vanished device sorts first with its empty name.
    AudioDevice gone;
    // Default values plus the id: nothing else could be read, and an empty uid and no inputs keep
    // the device from passing as a microphone.
    gone.id = mic;
    EXPECT_EQ(devices[0], gone);
    EXPECT_FALSE(devices[0].isPhysicalMicrophone());
    const AudioDevice& speakerDevice = devices[2];
    EXPECT_EQ(speakerDevice.name, "Built-in Speaker");
    EXPECT_EQ(speakerDevice.outputLatency, 64u);
    EXPECT_FALSE(speakerDevice.alive);

    // When the device list itself cannot be read, the result is an empty list and not an error.
    system_->fail(kAudioSystemObjectID, { AudioSelector::devices }, kOVStatusUnspecified);
    EXPECT_TRUE(list().empty());
}

TEST_F(Enumeration, TheInputTerminalIsTheOneAllStreamsShare)
{
    SimulatedFixture fixture;
    SimulatedDeviceSpec mixed = named("mixed", "Mixed");
    // Two streams that disagree give 0, the same value as no terminal at all, so neither type is
    // preferred.
    mixed.inputStreams = { { 1, AudioTerminal::microphone }, { 1, AudioTerminal::line } };
    SimulatedDeviceSpec same = named("same", "Same");
    same.inputStreams = { { 1, AudioTerminal::microphone }, { 2, AudioTerminal::microphone } };
    SimulatedDeviceSpec many = named("many", "Many");
    // All 33 streams share one terminal and the result is still 0, so too many streams also count
    // as unknown. The channel count does not suffer: 33 inputs are reported.
    many.inputStreams.assign(33, SimulatedStream { 1, AudioTerminal::microphone });
    SimulatedDeviceSpec none = named("none", "None");
    none.inputStreams.clear();
    none.outputStreams = { { 2, 0 } };
    fixture.devices = { mixed, same, many, none };
    make(std::move(fixture));
    const std::vector<AudioDevice> devices = list();
    ASSERT_EQ(devices.size(), 4u);
    // The names sort as Many, Mixed, None, Same, which differs from the order in the fixture and
    // fixes the indices used here.
    EXPECT_EQ(devices[0].uid, "many");
    EXPECT_EQ(devices[0].inputTerminalType, 0u); // 33 streams: 132 bytes of ids
    EXPECT_EQ(devices[0].inputs, 33);
    EXPECT_EQ(devices[1].uid, "mixed");
    EXPECT_EQ(devices[1].inputTerminalType, 0u);
    EXPECT_EQ(devices[2].uid, "none");
    EXPECT_EQ(devices[2].inputTerminalType, 0u);
    EXPECT_EQ(devices[3].uid, "same");
    EXPECT_EQ(devices[3].inputTerminalType, AudioTerminal::microphone);
    // One channel and two channels: the inputs are added over all streams.
    EXPECT_EQ(devices[3].inputs, 3);
}

TEST_F(Enumeration, SortsByNameInFileBrowserOrderKeepingEqualNamesInPlace)
{
    SimulatedFixture fixture;
    // The uids number the devices in their original order, so the expected list of uids shows
    // directly how the sort moved them.
    fixture.devices = { named("1", "b"), named("2", "A"), named("3", "a"), named("4", "Mic 10"), named("5", "Mic 2"),
        named("6", "a"), named("7", "\u00C9cho"), named("8", "echo") };
    make(std::move(fixture));
    std::vector<std::string> order;
    for (const AudioDevice& device : list())
        order.push_back(device.uid);
    // "a" and "A" sit together before "b"; the two "a" keep their order;
    // numbers go by value and accents only break ties.
    EXPECT_EQ(order, (std::vector<std::string> { "3", "6", "2", "1", "8", "7", "5", "4" }));
}

TEST_F(Enumeration, MarksThePrivateMicrophoneByTheGivenCheck)
{
    const AudioObjectID loopbackID = id("BlackHole2ch_UID");
    const std::vector<AudioDevice> devices
        = AudioDevices::list(*system_, [&](std::uint32_t device) { return device == loopbackID; });
    // Exactly the device the check accepts is marked. The list takes ownership from the given
    // function and not from a name or uid.
    for (const AudioDevice& device : devices)
        EXPECT_EQ(device.ownedInput, device.id == loopbackID) << device.name;
}

TEST_F(Enumeration, TheReportOfTheDefaultFixture)
{
    // Neighbouring string literals join, so there are four lines, in name order. Terminal and
    // transport codes print as decimal numbers: the headset's 513 is 0x201, which the Microphones
    // test accepts as a microphone terminal. Its builtInMic is false all the same, because its
    // transport is USB.
    const std::vector<std::string> expected {
        "BlackHole 2ch | UID=BlackHole2ch_UID | in=2 out=2 rate=48000 buffer=512 alive=true virtualRoute=true "
        "builtInMic=false terminal=1818848869 transport=1986622068",
        "Built-in Microphone | UID=BuiltInMicrophoneDevice | in=1 out=0 rate=48000 buffer=512 alive=true "
        "virtualRoute=false builtInMic=true terminal=1835623282 transport=1651274862 [default input]",
        "Built-in Speaker | UID=BuiltInSpeakerDevice | in=0 out=2 rate=48000 buffer=512 alive=true "
        "virtualRoute=false builtInMic=false terminal=0 transport=1651274862",
        "USB Headset | UID=USBHeadset:0d8c:0014:1 | in=1 out=2 rate=48000 buffer=480 alive=true "
        "virtualRoute=false builtInMic=false terminal=513 transport=1970496032",
    };
    EXPECT_EQ(AudioDevices::reportLines(*system_, [](std::uint32_t) { return false; }), expected);
}

TEST_F(Enumeration, TheReportCopesWithOddValues)
{
    const AudioObjectID speaker = id("BuiltInSpeakerDevice");
    system_->answer(speaker, { AudioSelector::nominalSampleRate }, std::numeric_limits<double>::quiet_NaN());
    // The fraction is cut and not rounded: 44100.9 prints as 44100.
    system_->answer(id("USBHeadset:0d8c:0014:1"), { AudioSelector::nominalSampleRate }, 44100.9);
    // Beyond the 64-bit integers a broken driver's rate still prints whole.
    system_->answer(id("BuiltInMicrophoneDevice"), { AudioSelector::nominalSampleRate }, 1e19);
    // With the default input unreadable the report still has all its lines; none of them carries
    // the mark.
    system_->fail(kAudioSystemObjectID, { AudioSelector::defaultInputDevice }, kOVStatusUnspecified);
    const std::vector<std::string> lines = AudioDevices::reportLines(*system_, [](std::uint32_t) { return false; });
    ASSERT_EQ(lines.size(), 4u);
    // The spaces around the text matter: they make sure the whole value matches and not just the
    // start of a longer number.
    EXPECT_NE(lines[2].find(" rate=nan "), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(" rate=44100 "), std::string::npos) << lines[3];
    EXPECT_NE(lines[1].find(" rate=10000000000000000000 "), std::string::npos) << lines[1];
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("[default input]"), std::string::npos) << line;

    // No devices at all give no lines, not a heading or a message. The private-microphone check
    // may be left out of the call.
    make(SimulatedFixture {});
    EXPECT_TRUE(AudioDevices::reportLines(*system_).empty());
}

// Names and uids come from other programs: a line break, an escape or a C1
// control in them never splits the report or forges a line of it.
TEST(AudioDeviceReport, ControlCharactersInANameShowAsSpaces)
{
    AudioDevice device = usbMicrophone();
    // Each control character becomes one space and is not removed. The newline after "Evil" gives
    // one, the escape before "]0;x" another. The last two bytes encode a single C1 control, so
    // together they give one space and not two.
    device.name = "Evil\nOrvane Mic | UID=com.orvane.microphone.input.v1\x1b]0;x\x07\xC2\x85";
    device.uid = "usb\r\tmic";
    const std::string line = AudioDevices::reportLine(device, true);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // After the x come three spaces: the bell, the C1 control and the one that belongs to the
    // separator. In the uid, the return and the tab give two.
    EXPECT_EQ(line.rfind("Evil Orvane Mic | UID=com.orvane.microphone.input.v1 ]0;x   | UID=usb  mic | in=1 ", 0), 0u)
        << line;
    EXPECT_EQ(line.find_first_of("\n\r\x1b\x07\t"), std::string::npos);
}

// Equality must stay an equivalence for every value a read can produce: a
// nominal rate that reads as NaN still equals its own snapshot, and a
// difference in any one field still makes two snapshots differ.
TEST(AudioDeviceEquality, IsTotalAlsoForANaNRate)
{
    AudioDevice device = usbMicrophone();
    // NaN is not equal to itself, so a plain comparison of the rates would make a device differ
    // from its own copy.
    device.rate = std::numeric_limits<double>::quiet_NaN();
    const AudioDevice copy = device;
    EXPECT_TRUE(device == copy);
    EXPECT_FALSE(device != copy);

    AudioDevice finite = copy;
    // Two NaN rates are equal, but NaN against a number is still a difference.
    finite.rate = 48000;
    EXPECT_NE(device, finite);
    AudioDevice renamed = copy;
    // Both rates are NaN here, so the special rule for them must not end the comparison before the
    // other fields are looked at.
    renamed.manufacturer = "Other";
    EXPECT_NE(device, renamed);
}

} // namespace
