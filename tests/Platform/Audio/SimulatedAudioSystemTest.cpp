// The simulated audio system: property values, settable controls, streams
// on the manual and the real-time clock, the loopback device, device loss
// and return, scripted events, listeners and custom-property providers.

#include "SimulatedAudioSystem.h"
#include "SimulatedDeviceSpecs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

using namespace ov;
using Clock = SimulatedAudioSystem::ClockMode;

// Records every input callback of a stream.
struct InputLog {
    // One callback as the test sees it afterwards. The samples are copied into vectors owned by
    // the log, so they can still be examined once the callback has returned.
    struct Call {
        std::uint32_t frames;
        AudioTimeStamp time;
        ov_status status;
        std::vector<float> first;
        std::vector<float> second;
    };
    std::vector<Call> calls;

    // Static, so that it can be passed as a plain function pointer in a StreamRequest. The context
    // must be the InputLog given in that same request, and it has to outlive the callbacks.
    // Nothing is locked here: the tests using it run on the manual clock and read the log between
    // calls to the system.
    static void callback(void* context, const AudioTimeStamp& time, std::uint32_t frames, const InputRenderer& renderer)
    {
        auto& log = *static_cast<InputLog*>(context);
        // Both channel vectors start zero-filled and are one callback long, whatever the device's
        // channel count. The status 0 is a placeholder until render has answered.
        Call call { frames, time, 0, std::vector<float>(frames), std::vector<float>(frames) };
        // Buffer sizes are in bytes, four per float sample: 512 frames make 2048 bytes. The
        // buffers point into the vectors of this call, so the call may be moved into the log only
        // after rendering.
        AudioChannelBuffer buffers[2] = { { call.first.data(), frames * 4 }, { call.second.data(), frames * 4 } };
        call.status = renderer.render(buffers, frames);
        // A call whose render failed is logged too. The device-loss tests depend on this, since
        // they look for kOVStatusBadDevice in the last entry.
        log.calls.push_back(std::move(call));
    }
};

// Plays a constant on every output callback.
struct OutputPlayer {
    float value = 0.3f;
    int calls = 0;
    static void callback(
        void* context, const AudioTimeStamp&, std::uint32_t frames, std::span<AudioChannelBuffer> buffers)
    {
        // The context must be the OutputPlayer named in the stream's request. Every channel buffer
        // gets the same constant, so a sum of several players is easy to predict.
        auto& player = *static_cast<OutputPlayer*>(context);
        ++player.calls;
        for (AudioChannelBuffer& buffer : buffers)
            std::fill(buffer.data, buffer.data + frames, player.value);
    }
};

// Gives each test a fresh system on the manual clock, where simulated time moves through
// advance(). Callbacks and notifications can therefore be counted exactly, without sleeping. Some
// of them also arrive from within other calls, such as removeDevice() or setProperty().
class SimulatedSystem : public ::testing::Test {
protected:
    // Replaces the whole system. IDs and streams obtained earlier belong to the previous one, so
    // tests call this before they look up a device or open a stream.
    void make(SimulatedFixture fixture)
    {
        system_ = std::make_unique<SimulatedAudioSystem>(std::move(fixture), Options { Clock::manual });
    }
    // Runs before each test body, so a test that never calls make() works on the built-in devices.
    void SetUp() override { make(SimulatedFixture::defaultFixture()); }

    // Gives 0 for a uid that is not listed, so a missing device shows up as a failed expectation
    // later on instead of an exception here.
    AudioObjectID id(std::string_view uid) const { return system_->deviceID(uid).value_or(0); }

    // The log must outlive the returned stream. Tests get this by declaring the log first, because
    // locals are destroyed in reverse order.
    std::unique_ptr<AudioStream> openInput(AudioObjectID device, InputLog& log)
    {
        StreamRequest request { device, StreamDirection::input, &log, InputLog::callback, nullptr };
        // Starts at a value other than success, so that the check below also proves that
        // openStream wrote a status.
        ov_status status = -1;
        auto stream = system_->openStream(request, status);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns a stream.
        EXPECT_EQ(status, 0);
        return stream;
    }
    std::unique_ptr<AudioStream> openOutput(AudioObjectID device, OutputPlayer& player)
    {
        // The mirror image of openInput: the input callback is null and the output callback is
        // set, matching the direction.
        StreamRequest request { device, StreamDirection::output, &player, nullptr, OutputPlayer::callback };
        ov_status status = -1;
        auto stream = system_->openStream(request, status);
        EXPECT_EQ(status, 0);
        return stream;
    }

    // Counts notifications per (object, selector).
    void listen(AudioObjectID object, PropertyAddress address)
    {
        // The ID is dropped when the function returns, so a listener added here cannot be removed
        // by the test and stays registered.
        PropertyListenerID listener = 0;
        ASSERT_EQ(system_->addPropertyListener(
                      object, address,
                      [this](AudioObjectID changed, std::span<const PropertyAddress> addresses) {
                          // One notification may carry several addresses, and each gets its own
                          // entry. The size of heard_ thus counts changed addresses, not listener
                          // calls. Scope and element are not kept.
                          for (const PropertyAddress& a : addresses)
                              heard_.push_back({ changed, a.selector });
                      },
                      listener),
            0);
    }

    using Options = SimulatedAudioSystem::Options;
    std::unique_ptr<SimulatedAudioSystem> system_;
    // Entries stand in order of delivery, so a test can compare the whole list to check which
    // notification came first.
    std::vector<std::pair<AudioObjectID, std::uint32_t>> heard_;
};

TEST_F(SimulatedSystem, ServesCoreAudioStyleProperties)
{
    std::vector<AudioObjectID> devices;
    ASSERT_EQ(system_->readObjectList(kAudioSystemObjectID, { AudioSelector::devices }, devices), 0);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end()));
    const AudioObjectID mic = id("BuiltInMicrophoneDevice");
    std::uint32_t defaultInput = 0;
    ASSERT_EQ(system_->readUInt32(kAudioSystemObjectID, { AudioSelector::defaultInputDevice }, defaultInput), 0);
    EXPECT_EQ(defaultInput, mic);

    // One property read from the microphone. The value matters only where the expected status is
    // 0; the failing rows leave it empty.
    struct Case {
        std::uint32_t selector;
        std::uint32_t scope;
        ov_status status;
        PropertyValue value;
    };
    // The type of each value is part of the expectation, hence the explicit std::uint32_t and the
    // float suffix. The microphone has no output side, yet its output stream configuration is
    // still readable and simply empty, while output data source and output volume are unknown
    // properties.
    const Case cases[] = {
        { AudioSelector::deviceUID, AudioScope::global, 0, std::string("BuiltInMicrophoneDevice") },
        { AudioSelector::name, AudioScope::global, 0, std::string("Built-in Microphone") },
        { AudioSelector::nominalSampleRate, AudioScope::global, 0, 48000.0 },
        { AudioSelector::transportType, AudioScope::global, 0, AudioTransport::builtIn },
        { AudioSelector::deviceIsAlive, AudioScope::global, 0, std::uint32_t(1) },
        { AudioSelector::bufferFrameSize, AudioScope::global, 0, std::uint32_t(512) },
        { AudioSelector::streamConfiguration, AudioScope::input, 0, StreamConfiguration { { 1 } } },
        { AudioSelector::streamConfiguration, AudioScope::output, 0, StreamConfiguration {} },
        { AudioSelector::latency, AudioScope::input, 0, std::uint32_t(48) },
        { AudioSelector::safetyOffset, AudioScope::input, 0, std::uint32_t(16) },
        { AudioSelector::dataSource, AudioScope::input, 0, fourCharCode("imic") },
        { AudioSelector::dataSource, AudioScope::output, kOVStatusUnknownProperty, {} },
        { AudioSelector::volumeDecibels, AudioScope::input, 0, -12.0f },
        { AudioSelector::volumeRangeDecibels, AudioScope::input, 0, ValueRange { -40, 12 } },
        { AudioSelector::volumeDecibels, AudioScope::output, kOVStatusUnknownProperty, {} },
        { fourCharCode("ovIn"), AudioScope::global, kOVStatusUnknownProperty, {} },
    };
    for (const Case& c : cases) {
        PropertyValue value;
        const PropertyAddress address { c.selector, c.scope };
        EXPECT_EQ(system_->getProperty(mic, address, {}, value), c.status) << std::hex << c.selector;
        // hasProperty must agree with getProperty in every row: a property exists exactly when
        // reading it succeeds.
        EXPECT_EQ(system_->hasProperty(mic, address), c.status == 0) << std::hex << c.selector;
        if (c.status == 0) {
            EXPECT_EQ(value, c.value) << std::hex << c.selector;
        }
    }

    std::vector<AudioObjectID> streams;
    ASSERT_EQ(system_->readObjectList(mic, { AudioSelector::streams, AudioScope::input }, streams), 0);
    ASSERT_EQ(streams.size(), 1u);
    std::uint32_t size = 0;
    EXPECT_EQ(system_->readDataSize(mic, { AudioSelector::streams, AudioScope::input }, size), 0);
    // The size is in bytes: one stream ID of four bytes.
    EXPECT_EQ(size, 4u);
    // The terminal type is asked of the stream object, whose ID came from the device's stream
    // list, and not of the device itself.
    std::uint32_t terminal = 0;
    EXPECT_EQ(system_->readUInt32(streams[0], { AudioSelector::terminalType }, terminal), 0);
    EXPECT_EQ(terminal, AudioTerminal::microphone);

    PropertyValue value;
    // 9999 is the ID of no object here. That gives a different status from an unknown property on
    // an object that does exist.
    EXPECT_EQ(system_->getProperty(9999, { AudioSelector::name }, {}, value), kOVStatusBadObject);
    // The sample rate exists but is a number, so asking for a string reports a size mismatch and
    // not an unknown property.
    std::string wrongType;
    EXPECT_EQ(system_->readString(mic, { AudioSelector::nominalSampleRate }, wrongType), kOVStatusBadPropertySize);
}

TEST_F(SimulatedSystem, TheInputVolumeIsAClampedWritableControlThatScalesTheSignal)
{
    SimulatedFixture fixture;
    fixture.devices = { simulatedDevice("mic", 1, 0) };
    // A control on element 1, set to -6 dB within -20 to 0 dB and writable. Reads and writes must
    // name element 1 to reach it.
    fixture.devices[0].inputVolume = SimulatedInputVolume { 1, -6, -20, 0, true };
    make(std::move(fixture));
    const AudioObjectID mic = id("mic");
    const PropertyAddress volume { AudioSelector::volumeDecibels, AudioScope::input, 1 };
    bool settable = false;
    ASSERT_EQ(system_->isPropertySettable(mic, volume, settable), 0);
    EXPECT_TRUE(settable);
    ASSERT_EQ(system_->isPropertySettable(mic, { AudioSelector::deviceUID }, settable), 0);
    EXPECT_FALSE(settable);
    EXPECT_EQ(system_->setProperty(mic, { AudioSelector::deviceUID }, std::string("x")), kOVStatusIllegalOperation);
    // 1.0 is a double, while the control holds a 32-bit float. The type is refused outright,
    // whereas a float outside the range is accepted and clamped.
    EXPECT_EQ(system_->setProperty(mic, volume, 1.0), kOVStatusBadPropertySize);
    // The control sits on element 1 alone, so the same selector on element 0 does not exist.
    EXPECT_FALSE(system_->hasProperty(mic, { AudioSelector::volumeDecibels, AudioScope::input, 0 }));

    // Registered before the write, because the test counts the notification which that write
    // causes.
    listen(mic, volume);
    ASSERT_EQ(system_->setProperty(mic, volume, 6.0f), 0); // above the range: clamped to 0 dB
    // Starts outside the control's range, so a read that left the variable untouched would be
    // noticed.
    float decibels = 1;
    ASSERT_EQ(system_->readFloat32(mic, volume, decibels), 0);
    EXPECT_EQ(decibels, 0.0f);
    ASSERT_EQ(heard_.size(), 1u);

    InputLog log;
    auto stream = openInput(mic, log);
    ASSERT_EQ(stream->start(), 0);
    // Advancing by zero delivers what is due at the present moment. A stream's first period falls
    // at its start time, so exactly one callback arrives.
    system_->advance(0);
    // The control went from -6 to 0 dB, a gain of 10^(6/20) = 1.995, and 0.25 * 1.995 = 0.4988.
    ASSERT_EQ(log.calls.size(), 1u);
    // +6 dB over the fixture's level: 0.25 becomes about 0.5.
    EXPECT_NEAR(log.calls[0].first[0], 0.4988f, 1e-3f);
}

TEST_F(SimulatedSystem, StreamsRunInBufferSizedPeriodsWithHostTimes)
{
    SimulatedFixture fixture;
    // The two buffer sizes differ, so each stream must keep its own period: 256 / 48000 s = 5.333
    // ms and 480 / 48000 s = 10 ms before drift.
    fixture.devices = { simulatedDevice("mic", 2, 0, 48000, 256), simulatedDevice("drifting", 1, 0, 48000, 480) };
    // 1000 parts per million is 0.1 %, so this device's 48000 Hz clock really runs at 48048 Hz.
    // Its period is 480 / 48048 s = 9.990 ms instead of 10 ms.
    fixture.devices[1].clockDriftPpm = 1000;
    make(std::move(fixture));
    InputLog log;
    InputLog drifting;
    auto stream = openInput(id("mic"), log);
    auto second = openInput(id("drifting"), drifting);
    EXPECT_EQ(stream->format(), (StreamFormat { 48000, 2 }));
    EXPECT_FALSE(stream->isRunning());
    // Taken before the streams start. The manual clock stands still between calls, so this is also
    // the time of the first period.
    const double start = system_->hostSeconds();
    ASSERT_EQ(stream->start(), 0);
    ASSERT_EQ(second->start(), 0);
    EXPECT_TRUE(stream->isRunning());
    // One second holds 48000 / 256 = 187.5 periods. Callbacks number 0 to 187 fall within it, the
    // last at 0.9973 s, which makes 188; the next would be due at 1.0027 s.
    system_->advance(1.0);
    EXPECT_DOUBLE_EQ(system_->hostSeconds(), start + 1.0);
    // 256 frames every 5.333 ms: periods at 0...1 s.
    ASSERT_EQ(log.calls.size(), 188u);
    // Each expected time is worked out from the index and not from the previous callback, so a
    // rounding error that piled up over the 188 periods would exceed the tolerance.
    for (std::size_t i = 0; i < log.calls.size(); ++i) {
        const InputLog::Call& call = log.calls[i];
        ASSERT_EQ(call.frames, 256u);
        EXPECT_EQ(call.status, 0);
        EXPECT_TRUE(call.time.hostTimeValid);
        EXPECT_NEAR(call.time.hostSeconds, start + double(i) * 256 / 48000, 1e-9);
        // Sample time counts frames from the stream's own start, so it begins at 0 and grows by
        // 256 each period, unlike the host time.
        EXPECT_EQ(call.time.sampleTime, double(i) * 256);
        EXPECT_EQ(call.first, call.second);
    }
    // A clock 0.1 % fast delivers its periods 0.1 % sooner.
    EXPECT_NEAR(drifting.calls.back().time.hostSeconds - drifting.calls.front().time.hostSeconds,
        double(drifting.calls.size() - 1) * 480 / 48048, 1e-9);
    ASSERT_EQ(stream->stop(), 0);
    // A stopped stream stays silent while the clock runs on, so the count must not change.
    system_->advance(1.0);
    EXPECT_EQ(log.calls.size(), 188u);
}

TEST_F(SimulatedSystem, TheLoopbackDeviceHearsWhatItsOutputsPlay)
{
    const AudioObjectID loopback = id("BlackHole2ch_UID");
    OutputPlayer first;
    // Sets the level only; the call counter keeps its default of 0.
    OutputPlayer second { 0.2f };
    InputLog log;
    auto out1 = openOutput(loopback, first);
    auto out2 = openOutput(loopback, second);
    auto in = openInput(loopback, log);
    // Both outputs are running before the input starts, and the clock has not moved in between, so
    // all three streams share their first period.
    ASSERT_EQ(out1->start(), 0);
    ASSERT_EQ(out2->start(), 0);
    ASSERT_EQ(in->start(), 0);
    system_->advance(0.02);
    ASSERT_FALSE(log.calls.empty());
    // Every input callback has had one output callback from the first player, so no period is
    // skipped or rendered twice.
    EXPECT_EQ(first.calls, int(log.calls.size()));
    // The players are added together: 0.3 + 0.2 = 0.5, on both channels.
    for (float x : log.calls.back().first)
        EXPECT_FLOAT_EQ(x, 0.5f);
    for (float x : log.calls.back().second)
        EXPECT_FLOAT_EQ(x, 0.5f);
}

TEST_F(SimulatedSystem, AVanishingDeviceEndsItsStreamsAndReturnsWithANewID)
{
    const AudioObjectID headset = id("USBHeadset:0d8c:0014:1");
    // Two listeners on two objects: the system's device list, and the alive flag of the headset
    // under its present ID.
    listen(kAudioSystemObjectID, { AudioSelector::devices });
    listen(headset, { AudioSelector::deviceIsAlive });
    InputLog log;
    OutputPlayer player;
    auto in = openInput(headset, log);
    auto out = openOutput(headset, player);
    ASSERT_EQ(in->start(), 0);
    ASSERT_EQ(out->start(), 0);
    system_->advance(0.05);
    // Counted just before the removal, so that the single extra callback can be told apart from
    // the regular ones.
    const std::size_t before = log.calls.size();
    // On the manual clock the final callback is delivered before removeDevice returns, which is
    // why the count is checked without advancing.
    ASSERT_TRUE(system_->removeDevice("USBHeadset:0d8c:0014:1"));
    // One last callback whose render fails, then nothing.
    ASSERT_EQ(log.calls.size(), before + 1);
    EXPECT_EQ(log.calls.back().status, kOVStatusBadDevice);
    system_->advance(0.1);
    EXPECT_EQ(log.calls.size(), before + 1);
    // The error stays with the stream: both directions report the lost device, and starting again
    // is refused with the same status.
    EXPECT_EQ(in->status(), kOVStatusBadDevice);
    EXPECT_EQ(out->status(), kOVStatusBadDevice);
    EXPECT_FALSE(out->isRunning());
    EXPECT_EQ(in->start(), kOVStatusBadDevice);
    // The order is part of the check: listeners hear that the device died before they hear that
    // the list changed.
    EXPECT_EQ(heard_,
        (std::vector<std::pair<AudioObjectID, std::uint32_t>> {
            { headset, AudioSelector::deviceIsAlive }, { kAudioSystemObjectID, AudioSelector::devices } }));
    PropertyValue value;
    // The old ID is dead for good. Property reads call it a bad object, while opening a stream on
    // it reports a bad device.
    EXPECT_EQ(system_->getProperty(headset, { AudioSelector::name }, {}, value), kOVStatusBadObject);
    // Starts at success this time, so the failed openStream has to write the error itself.
    ov_status status = 0;
    EXPECT_FALSE(system_->openStream({ headset, StreamDirection::input, &log, InputLog::callback, nullptr }, status));
    EXPECT_EQ(status, kOVStatusBadDevice);

    // The uid survives the absence but the object ID does not, so code that kept the old ID must
    // look the device up again by uid.
    const std::optional<AudioObjectID> back = system_->restoreDevice("USBHeadset:0d8c:0014:1");
    ASSERT_TRUE(back);
    EXPECT_NE(*back, headset);
    EXPECT_EQ(id("USBHeadset:0d8c:0014:1"), *back);
    // Only the list listener hears the return, one entry on top of the earlier two. The alive
    // listener was tied to the old ID.
    EXPECT_EQ(heard_.size(), 3u);
    EXPECT_FALSE(system_->restoreDevice("USBHeadset:0d8c:0014:1")); // already listed
}

TEST_F(SimulatedSystem, RemovingTheDefaultInputPicksAnother)
{
    listen(kAudioSystemObjectID, { AudioSelector::defaultInputDevice });
    ASSERT_TRUE(system_->removeDevice("BuiltInMicrophoneDevice"));
    std::uint32_t defaultInput = 0;
    ASSERT_EQ(system_->readUInt32(kAudioSystemObjectID, { AudioSelector::defaultInputDevice }, defaultInput), 0);
    // The headset takes over as default input, and listeners are told of the switch once.
    EXPECT_EQ(defaultInput, id("USBHeadset:0d8c:0014:1"));
    EXPECT_EQ(heard_.size(), 1u);
}

TEST_F(SimulatedSystem, AFixtureScriptsLossReturnRateChangesAndStalls)
{
    // The return at 0.35 s is listed before the removal at 0.1 s, so the events have to be applied
    // by time and not by their place in the list.
    SimulatedFixture fixture = SimulatedFixture::parse(R"({
        "devices": [{"uid": "a", "name": "A", "transport": "usb ", "rate": 48000, "bufferFrames": 480,
                     "input": {"channels": 1}}],
        "events": [{"at": 0.35, "device": "a", "action": "return"},
                   {"at": 0.1, "device": "a", "action": "remove"},
                   {"at": 0.5, "device": "a", "action": "rate", "rate": 44100},
                   {"at": 0.6, "device": "a", "action": "stall", "seconds": 0.1}]})");
    make(std::move(fixture));
    const AudioObjectID first = id("a");
    InputLog log;
    auto stream = openInput(first, log);
    ASSERT_EQ(stream->start(), 0);
    // Now at 0.2 s, past the removal. The uid is no longer listed, and the stream's last logged
    // call is the one that failed.
    system_->advance(0.2);
    EXPECT_FALSE(system_->deviceID("a"));
    EXPECT_EQ(log.calls.back().status, kOVStatusBadDevice);
    // Now at 0.4 s, past the return at 0.35 s.
    system_->advance(0.2);
    ASSERT_TRUE(system_->deviceID("a"));
    const AudioObjectID second = id("a");
    EXPECT_NE(second, first);
    double rate = 0;
    // Now at 0.55 s, past the rate change at 0.5 s. Events name their device by uid, so this one
    // reaches the device under its new ID.
    system_->advance(0.15);
    ASSERT_EQ(system_->readFloat64(second, { AudioSelector::nominalSampleRate }, rate), 0);
    EXPECT_EQ(rate, 44100);

    // A stream opened now runs at the new rate; the stall silences it for 0.1 s.
    InputLog after;
    auto again = openInput(second, after);
    EXPECT_EQ(again->format().sampleRate, 44100);
    ASSERT_EQ(again->start(), 0);
    system_->advance(0.2); // 0.55...0.75 s
    // At least two callbacks are needed before there is a gap to measure.
    ASSERT_GE(after.calls.size(), 2u);
    double longestGap = 0;
    for (std::size_t i = 1; i < after.calls.size(); ++i)
        longestGap = std::max(longestGap, after.calls[i].time.hostSeconds - after.calls[i - 1].time.hostSeconds);
    // The stall lasts from 0.6 to 0.7 s, so the gap must exceed 0.1 s. The next callback may come
    // up to two periods late, each 480 / 44100 s = 10.9 ms, which puts the upper limit near 0.122
    // s.
    EXPECT_GT(longestGap, 0.1);
    EXPECT_LT(longestGap, 0.1 + 2 * 480 / 44100.0);
}

TEST_F(SimulatedSystem, ADeadDeviceStaysListedButCallsNoOneBack)
{
    InputLog log;
    auto stream = openInput(id("BuiltInMicrophoneDevice"), log);
    ASSERT_EQ(stream->start(), 0);
    listen(id("BuiltInMicrophoneDevice"), { AudioSelector::deviceIsAlive });
    // Marked dead before the clock first moves, so even the callback due at the start time must
    // not arrive.
    ASSERT_TRUE(system_->setAlive("BuiltInMicrophoneDevice", false));
    system_->advance(0.1);
    EXPECT_TRUE(log.calls.empty());
    std::uint32_t alive = 1;
    ASSERT_EQ(system_->readUInt32(id("BuiltInMicrophoneDevice"), { AudioSelector::deviceIsAlive }, alive), 0);
    EXPECT_EQ(alive, 0u);
    EXPECT_EQ(heard_.size(), 1u);
    ASSERT_TRUE(system_->setAlive("BuiltInMicrophoneDevice", true));
    // The same stream resumes without another start(), so being dead pauses a stream, whereas
    // removal ends it.
    system_->advance(0.1);
    EXPECT_FALSE(log.calls.empty());
}

TEST_F(SimulatedSystem, ARemovedListenerIsNeverCalledAgainEvenFromInsideItself)
{
    const AudioObjectID mic = id("BuiltInMicrophoneDevice");
    const PropertyAddress rate { AudioSelector::nominalSampleRate };
    int calls = 0;
    // Captured by reference, because the ID is known only once addPropertyListener has filled it
    // in. The listener reads it later, at the first rate change.
    PropertyListenerID self = 0;
    ASSERT_EQ(system_->addPropertyListener(
                  mic, rate,
                  [&](AudioObjectID, std::span<const PropertyAddress>) {
                      ++calls;
                      // The system has to allow removal while it is delivering a notification to
                      // this very listener.
                      EXPECT_EQ(system_->removePropertyListener(mic, rate, self), 0);
                  },
                  self),
        0);
    ASSERT_TRUE(system_->setNominalRate("BuiltInMicrophoneDevice", 44100));
    // A second real change of rate. It would raise the count to 2 if the listener were still
    // registered.
    ASSERT_TRUE(system_->setNominalRate("BuiltInMicrophoneDevice", 32000));
    EXPECT_EQ(calls, 1);
    // An ID that has already been removed is a parameter error, not a silent success.
    EXPECT_EQ(system_->removePropertyListener(mic, rate, self), kOVStatusParamErr);
    PropertyListenerID ignored = 0;
    // The object is checked at registration, so a listener cannot be added ahead of the object it
    // is meant to watch.
    EXPECT_EQ(system_->addPropertyListener(
                  9999, rate, [](AudioObjectID, auto) {}, ignored),
        kOVStatusBadObject);
}

// A custom-property provider as a driver would be.
struct EchoProvider final : CustomPropertyProvider {
    static constexpr std::uint32_t readable = fourCharCode("tsRd");
    static constexpr std::uint32_t writable = fourCharCode("tsWr");
    // What read returns, and what write replaces in full.
    std::vector<std::uint8_t> stored { 1, 2, 3 };
    std::vector<std::uint8_t> lastQualifier;
    // Empty until attached() hands over the notifier. The provider calls it with a selector to
    // announce a change.
    ChangeNotifier notify;
    int detachedCalls = 0;

    bool hasProperty(std::uint32_t selector) const override { return selector == readable || selector == writable; }
    bool isSettable(std::uint32_t selector) const override { return selector == writable; }
    ov_status read(
        std::uint32_t selector, std::span<const std::uint8_t> qualifier, std::vector<std::uint8_t>& bytes) override
    {
        // The two selectors are kept strictly apart: one can only be read, the other only written,
        // so each refusal can be tested.
        if (selector != readable)
            return kOVStatusIllegalOperation;
        // Copied, because the span merely refers to memory owned by the caller.
        lastQualifier.assign(qualifier.begin(), qualifier.end());
        bytes = stored;
        return 0;
    }
    ov_status write(std::uint32_t selector, std::span<const std::uint8_t> bytes) override
    {
        if (selector != writable)
            return kOVStatusIllegalOperation;
        stored.assign(bytes.begin(), bytes.end());
        return 0;
    }
    void attached(ChangeNotifier notifier) override { notify = std::move(notifier); }
    void detached() override { ++detachedCalls; }
};

TEST_F(SimulatedSystem, AProviderServesADevicesCustomProperties)
{
    // Shared, so the test can still inspect the provider after the system has been destroyed.
    auto provider = std::make_shared<EchoProvider>();
    SimulatedDeviceSpec spec = simulatedDevice(std::string("com.example.custom"), 2, 0);
    spec.transport = AudioTransport::virtualDevice;
    const AudioObjectID mic = system_->addDevice(spec, provider);
    EXPECT_EQ(id(std::string("com.example.custom")), mic);

    EXPECT_TRUE(system_->hasProperty(mic, { EchoProvider::readable }));
    // Custom properties answer in the global scope; the same selector in the input scope does not
    // exist.
    EXPECT_FALSE(system_->hasProperty(mic, { EchoProvider::readable, AudioScope::input }));
    EXPECT_FALSE(system_->hasProperty(mic, { fourCharCode("none") }));
    std::vector<std::uint8_t> bytes;
    // The qualifier must reach the provider byte for byte, which is why it records the last one it
    // saw.
    const std::uint8_t qualifier[] = { 9, 8 };
    ASSERT_EQ(system_->readData(mic, EchoProvider::readable, bytes, qualifier), 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(provider->lastQualifier, (std::vector<std::uint8_t> { 9, 8 }));
    const std::uint8_t written[] = { 7, 7 };
    ASSERT_EQ(system_->writeData(mic, EchoProvider::writable, written), 0);
    EXPECT_EQ(provider->stored, (std::vector<std::uint8_t> { 7, 7 }));
    // A known but read-only selector is an illegal operation, whereas a selector the provider does
    // not know is an unknown property.
    EXPECT_EQ(system_->writeData(mic, EchoProvider::readable, written), kOVStatusIllegalOperation);
    // Custom properties take raw bytes through writeData. A typed value is refused, even for the
    // writable selector.
    EXPECT_EQ(system_->setProperty(mic, { EchoProvider::writable }, std::uint32_t(1)), kOVStatusBadPropertySize);
    EXPECT_EQ(system_->readData(mic, fourCharCode("none"), bytes), kOVStatusUnknownProperty);
    bool settable = false;
    ASSERT_EQ(system_->isPropertySettable(mic, { EchoProvider::writable }, settable), 0);
    EXPECT_TRUE(settable);

    listen(mic, { EchoProvider::readable });
    ASSERT_TRUE(provider->notify);
    // The provider knows only its selector; the system adds the ID of the device, as the recorded
    // entry shows.
    provider->notify(EchoProvider::readable);
    EXPECT_EQ(heard_, (std::vector<std::pair<AudioObjectID, std::uint32_t>> { { mic, EchoProvider::readable } }));

    ASSERT_TRUE(system_->removeDevice(std::string("com.example.custom")));
    EXPECT_EQ(system_->readData(mic, EchoProvider::readable, bytes), kOVStatusBadObject);
    // Destroying the system after the removal must not detach the provider a second time: the
    // count is exactly 1 once both have happened.
    system_.reset();
    EXPECT_EQ(provider->detachedCalls, 1);
}

TEST_F(SimulatedSystem, InputsPlayWavFilesAtTheDeviceRate)
{
    // A 16-bit mono WAV at 24 kHz: 0, 1000, 2000, ... written by hand.
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "ov-sim-ramp.wav";
    {
        // 64 frames of two bytes make 128 bytes of data. The RIFF size is then 36 + 128 = 164, the
        // file's length without its first eight bytes.
        constexpr std::uint32_t frames = 64;
        std::ofstream out(file, std::ios::binary);
        // Writes the number in the host's byte order, which matches the WAV format on a
        // little-endian machine.
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        // The format chunk: 16 bytes long, PCM, one channel, 24000 frames per second, 48000 bytes
        // per second, two bytes per frame and 16 bits per sample. The 48000 is a byte rate and
        // only happens to equal the device's sample rate.
        u32(16);
        u16(1);
        u16(1);
        u32(24000);
        u32(48000);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(frames * 2);
        // The ramp climbs by 200 per frame up to 63 * 200 = 12600, well within a signed 16-bit
        // sample. The enclosing block then closes the file, so it is complete before the system
        // reads it.
        for (std::uint32_t i = 0; i < frames; ++i)
            u16(std::uint16_t(i * 200));
    }
    SimulatedFixture fixture;
    fixture.devices = { simulatedDevice("mic", 1, 0, 48000, 100) };
    fixture.devices[0].signal = SimulatedSignal { SimulatedSignal::Kind::wav, 0, 1.0, 1, file, "devices[0].signal.path" };
    make(std::move(fixture));
    InputLog log;
    auto stream = openInput(id("mic"), log);
    ASSERT_EQ(stream->start(), 0);
    system_->advance(0);
    ASSERT_EQ(log.calls.size(), 1u);
    // Device frame i lies at file position i / 2. Frame 3 falls halfway between 200 and 400, so it
    // should be 300 / 32768 = 0.00916. The loop's limits keep a following sample available in both
    // the buffer and the file.
    const std::vector<float>& heard = log.calls[0].first;
    // Twice the file's rate: every other sample lies halfway between two.
    for (std::size_t i = 0; i + 1 < 100 && i / 2 + 1 < 64; ++i)
        EXPECT_NEAR(heard[i], float(i) * 100 / 32768.0f, 1e-4f) << i;
    std::filesystem::remove(file);
}

TEST(SimulatedSystemRealTime, RunsCallbacksAndListenersOnItsOwnThreads)
{
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    // The second option is the clock's speed: simulated time runs 20 times as fast as real time.
    SimulatedAudioSystem system(std::move(fixture), { SimulatedAudioSystem::ClockMode::realTime, 20.0 });
    // Guards the counter, the flag and the thread ID, which are written on the system's threads
    // and read by the test.
    std::mutex lock;
    std::condition_variable changed;
    int callbacks = 0;
    bool told = false;
    const std::thread::id testThread = std::this_thread::get_id();
    std::thread::id listenerThread;

    // A lambda that captures nothing converts to the plain function pointer a StreamRequest needs,
    // so the shared state travels through this struct as the context.
    struct Context {
        std::mutex* lock;
        std::condition_variable* changed;
        int* callbacks;
    } context { &lock, &changed, &callbacks };
    StreamRequest request;
    request.device = system.deviceID("BuiltInMicrophoneDevice").value();
    request.direction = StreamDirection::input;
    request.context = &context;
    request.onInput = [](void* raw, const AudioTimeStamp&, std::uint32_t, const InputRenderer&) {
        auto& c = *static_cast<Context*>(raw);
        std::lock_guard guard(*c.lock);
        ++*c.callbacks;
        c.changed->notify_all();
    };
    ov_status status = -1;
    auto stream = system.openStream(request, status);
    ASSERT_TRUE(stream);
    PropertyListenerID listener = 0;
    ASSERT_EQ(system.addPropertyListener(
                  kAudioSystemObjectID, { AudioSelector::devices },
                  [&](AudioObjectID, std::span<const PropertyAddress>) {
                      std::lock_guard guard(lock);
                      told = true;
                      listenerThread = std::this_thread::get_id();
                      changed.notify_all();
                  },
                  listener),
        0);
    const double hostStart = system.hostSeconds();
    ASSERT_EQ(stream->start(), 0);
    // Removes a device other than the one being recorded, so the list listener is called while the
    // microphone's stream keeps running.
    ASSERT_TRUE(system.removeDevice("BuiltInSpeakerDevice"));
    // Locked only after the calls that set off callbacks. The wait releases the mutex while it
    // sleeps, so the callbacks can get in; its 20 seconds are just a limit for a slow machine.
    std::unique_lock guard(lock);
    // 20 callbacks of 512 frames take 0.21 s simulated, about 11 ms real.
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return callbacks >= 20 && told; }));
    EXPECT_TRUE(listenerThread != testThread);
    // Released before the stream is torn down, because a callback still under way needs this mutex
    // to finish.
    guard.unlock();
    EXPECT_GT(system.hostSeconds(), hostStart);
    stream.reset();
}

} // namespace
