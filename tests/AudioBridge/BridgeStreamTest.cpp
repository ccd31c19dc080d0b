// The bridge over a simulated audio system with a manual clock: stream
// set-up and its refusals, capture with host times, backlog trims, device
// loss, and a minute of drifting audio through capture and render.

#include "BridgeHandles.h"
#include "BridgeRecords.h"
#include "CountingAllocator.h"
#include "CurrentAudioSystem.h"
#include "SimulatedAudioSystem.h"
#include "SimulatedDeviceSpecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace ov;

class BridgeStreams : public ::testing::Test {
protected:
    // Puts a new simulated system in place of the current one. With the manual clock, time moves
    // only when a test calls advance, so callback counts are exact. A test with its own devices
    // calls this again before it creates a bridge.
    void install(SimulatedFixture fixture)
    {
        system_ = std::make_shared<SimulatedAudioSystem>(
            std::move(fixture), SimulatedAudioSystem::Options { SimulatedAudioSystem::ClockMode::manual });
        setCurrentAudioSystem(system_);
    }
    void SetUp() override
    {
        SimulatedFixture fixture;
        fixture.devices = { simulatedDevice("mic", 1, 0), simulatedDevice("speaker", 0, 2), simulatedDevice("duplex", 2, 2) };
        install(std::move(fixture));
    }
    // Clears the global pointer so no simulated system reaches the next test. Bridges are locals
    // of the test bodies and are therefore gone before this runs.
    void TearDown() override { setCurrentAudioSystem(nullptr); }

    // An unknown uid becomes 0, which create takes as "no device on this side", so a misspelt name
    // would open nothing rather than fail by itself.
    AudioObjectID id(std::string_view uid) const { return system_->deviceID(uid).value_or(0); }

    BridgeHandle create(AudioObjectID input, AudioObjectID output, ov_status& status)
    {
        // A value no test expects, so a status of 0 afterwards proves that ov_bridge_create wrote
        // it.
        status = 12345;
        return BridgeHandle(ov_bridge_create(input, output, &status));
    }

    std::shared_ptr<SimulatedAudioSystem> system_;
};

TEST_F(BridgeStreams, WithoutAnAudioSystemThereIsNoUnitToOpen)
{
    setCurrentAudioSystem(nullptr);
    ov_status status = 0;
    // The id still resolves, because the fixture keeps its own reference to the system after the
    // global one is cleared. The refusal thus comes from the absent current system and not from a
    // zero id.
    EXPECT_FALSE(create(id("mic"), 0, status));
    EXPECT_EQ(status, -50);
}

TEST_F(BridgeStreams, RefusesDevicesItCannotOpen)
{
    SimulatedFixture fixture;
    fixture.devices = { simulatedDevice("fast", 1, 0, 200000), simulatedDevice("slow", 1, 0, 7999), simulatedDevice("wide", 33, 0),
        simulatedDevice("wideOut", 0, 33), simulatedDevice("mic", 1, 0) };
    install(std::move(fixture));
    struct Case {
        const char* input;
        const char* output;
        ov_status status;
    };
    // An empty name leaves that side out, so each case puts one device at fault: a rate too high
    // or too low, 33 channels on either side, an id that does not exist, or an output without
    // output channels.
    for (const Case c : { Case { "fast", "", kOVStatusUnitFormatNotSupported },
             Case { "slow", "", kOVStatusUnitFormatNotSupported }, Case { "wide", "", kOVStatusUnitFormatNotSupported },
             Case { "", "wideOut", kOVStatusUnitFormatNotSupported }, Case { "missing", "", kOVStatusBadDevice },
             Case { "", "mic", kOVStatusUnsupportedOperation } }) {
        SCOPED_TRACE(std::string(c.input) + "/" + c.output);
        const AudioObjectID input = *c.input ? id(c.input) : 0;
        const AudioObjectID output = *c.output ? id(c.output) : 0;
        ov_status status = 0;
        // id would turn the missing name into 0, meaning no input at all, so an id that no device
        // has is passed directly.
        EXPECT_FALSE(create(std::string_view(c.input) == "missing" ? 9999 : input, output, status));
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(BridgeStreams, AnOutputOnlyBridgeHasAnIdleCaptureRing)
{
    ov_status status = 0;
    BridgeHandle bridge = create(0, id("speaker"), status);
    ASSERT_TRUE(bridge) << status;
    EXPECT_EQ(status, 0);
    // Without an input device the input rate still reads 48000, and the capture ring gets its
    // usual quarter second, 12000 samples.
    EXPECT_EQ(ov_bridge_input_rate(bridge.get()), 48000);
    EXPECT_EQ(ov_bridge_output_rate(bridge.get()), 48000);
    EXPECT_EQ(bridge->captureRing->capacity, 12000u);
    EXPECT_EQ(bridge->outputRing->capacity, 12000u);
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);
    system_->advance(0.5);
    const ov_bridge_stats_record stats = ov_bridge_stats(bridge.get());
    EXPECT_EQ(stats.input_queued, 0u);
    EXPECT_EQ(stats.captured, 0u);
    // An empty ring without a callback error counts as drained, so a caller waiting for capture to
    // finish does not hang on a bridge that has no input.
    EXPECT_TRUE(ov_bridge_capture_drained(bridge.get()));
}

TEST_F(BridgeStreams, AnInputOnlyBridgeSwallowsWrites)
{
    ov_status status = 0;
    BridgeHandle bridge = create(id("mic"), 0, status);
    ASSERT_TRUE(bridge);
    EXPECT_EQ(ov_bridge_output_rate(bridge.get()), 0);
    const std::vector<float> samples(100, 0.5f);
    // The write reports all 100 samples as taken, yet they are neither queued nor counted as
    // dropped below. A caller can write without checking for an output.
    EXPECT_EQ(ov_bridge_write(bridge.get(), samples.data(), 100), 100u);
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);
    system_->advance(0.045); // 5 callbacks of 480, at 0...40 ms
    const ov_bridge_stats_record stats = ov_bridge_stats(bridge.get());
    EXPECT_EQ(stats.captured, 2400u);
    EXPECT_EQ(stats.input_queued, 2400u);
    EXPECT_EQ(stats.output_queued, 0u);
    EXPECT_EQ(stats.output_dropped, 0u);
    EXPECT_EQ(stats.rendered, 0u);
    EXPECT_EQ(stats.input_peak, 0.25f);
}

TEST_F(BridgeStreams, CaptureCarriesTheHostTimeOfEverySample)
{
    ov_status status = 0;
    BridgeHandle bridge = create(id("mic"), 0, status);
    ASSERT_TRUE(bridge);
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);
    const double started = system_->hostSeconds();
    system_->advance(0.015); // two callbacks: at 0 and 10 ms
    std::vector<float> samples(2000);
    double firstTime = 0;
    ASSERT_EQ(ov_bridge_read_timed(bridge.get(), samples.data(), 500, &firstTime), 500u);
    EXPECT_NEAR(firstTime, started, 1e-9);
    double next = 0;
    // Two callbacks delivered 960 samples, so 460 remain after the first read. Their first sample
    // is number 500, the 21st of the second callback, and its time must be 500 / 48000 = 10.4 ms
    // after the start.
    ASSERT_EQ(ov_bridge_read_timed(bridge.get(), samples.data(), 500, &next), 460u);
    EXPECT_NEAR(next, started + 500.0 / 48000, 1e-9);
    EXPECT_EQ(ov_bridge_read_timed(bridge.get(), samples.data(), 500, &next), 0u);
    // A read that returns nothing also resets the time to 0, so a stale one cannot be mistaken for
    // a new block.
    EXPECT_EQ(next, 0.0);
}

TEST_F(BridgeStreams, ReadingTrimsABacklogToTheNewest20ms)
{
    ov_status status = 0;
    BridgeHandle bridge = create(id("mic"), 0, status);
    ASSERT_TRUE(bridge);
    // 3841 samples queued by hand: one above 80 ms.
    std::vector<float> backlog(3841);
    for (std::size_t i = 0; i < backlog.size(); ++i) {
        backlog[i] = float(i);
        // On a fresh ring, sample i lands in slot i, so the times can be filled in by index. They
        // are set before ov_ring_write makes the samples readable.
        bridge->captureRing->times[i] = 100.0 + double(i) / 48000;
    }
    ov_ring_write(bridge->captureRing, backlog.data(), 3841);
    std::vector<float> out(4000);
    double time = 0;
    // Sample 3841 crosses the limit, and only the newest 960 are returned. The first of them is
    // 3841 - 960 = 2881, and the reported time must be the time of that sample, not of the oldest
    // one queued.
    EXPECT_EQ(ov_bridge_read_timed(bridge.get(), out.data(), 4000, &time), 960u);
    EXPECT_EQ(out[0], 3841.0f - 960);
    EXPECT_DOUBLE_EQ(time, 100.0 + (3841.0 - 960) / 48000);
    EXPECT_EQ(ov_bridge_stats(bridge.get()).trims, 1u);
    ov_ring_write(bridge->captureRing, backlog.data(), 3840);
    EXPECT_EQ(ov_bridge_read(bridge.get(), out.data(), 4000), 3840u); // exactly 80 ms is kept
}

TEST_F(BridgeStreams, ACallbackLargerThan8192FramesIsAnErrorThatStays)
{
    SimulatedFixture fixture;
    // One frame more than the largest callback the bridge takes.
    fixture.devices = { simulatedDevice("huge", 1, 0, 48000, 8193) };
    install(std::move(fixture));
    ov_status status = 0;
    BridgeHandle bridge = create(id("huge"), 0, status);
    ASSERT_TRUE(bridge);
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);
    system_->advance(0.2);
    const ov_bridge_stats_record stats = ov_bridge_stats(bridge.get());
    EXPECT_EQ(stats.callback_status, -10874);
    EXPECT_EQ(stats.captured, 0u);
    EXPECT_EQ(stats.input_queued, 0u);
    // A callback error keeps capture from ever reading as drained, even with an empty ring, so a
    // failure is not confused with a normal end.
    EXPECT_FALSE(ov_bridge_capture_drained(bridge.get()));
}

TEST_F(BridgeStreams, ADeviceThatVanishesEndsCaptureWithACallbackError)
{
    ov_status status = 0;
    BridgeHandle bridge = create(id("duplex"), id("speaker"), status);
    ASSERT_TRUE(bridge);
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);
    system_->advance(0.1);
    std::vector<float> drained(8192);
    // Empties the ring, so that the drained check further down can only be false because of the
    // callback error and not because samples are left.
    ov_bridge_read(bridge.get(), drained.data(), 8192);
    const std::uint64_t captured = ov_bridge_stats(bridge.get()).captured;
    ASSERT_TRUE(system_->removeDevice("duplex"));
    system_->advance(0.1);
    const ov_bridge_stats_record stats = ov_bridge_stats(bridge.get());
    EXPECT_EQ(stats.callback_status, kOVStatusBadDevice);
    EXPECT_EQ(stats.captured, captured);
    EXPECT_FALSE(ov_bridge_capture_drained(bridge.get()));
    EXPECT_EQ(bridge->inputUnit->status(), kOVStatusBadDevice);
    EXPECT_FALSE(bridge->inputUnit->isRunning());
    // The other side plays on; stopping and destroying are clean.
    EXPECT_TRUE(bridge->outputUnit->isRunning());
    ov_bridge_stop(bridge.get());
    // Destroyed here, while the simulated system is still installed and after an explicit stop, to
    // show that both steps work with one device gone.
    bridge.reset();
}

TEST_F(BridgeStreams, StartFailsWithTheInputsStatusAndStopsTheOutput)
{
    ov_status status = 0;
    BridgeHandle bridge = create(id("mic"), id("speaker"), status);
    ASSERT_TRUE(bridge);
    // The device goes away after create has succeeded, so the failure can only show up in start. A
    // failed start must not leave the output side running.
    ASSERT_TRUE(system_->removeDevice("mic"));
    EXPECT_EQ(ov_bridge_start(bridge.get()), kOVStatusBadDevice);
    EXPECT_FALSE(bridge->outputUnit->isRunning());
}

TEST_F(BridgeStreams, AStoppedBridgeStartsAgainWithItsCounters)
{
    ov_status status = 0;
    BridgeHandle bridge = create(id("mic"), 0, status);
    ASSERT_TRUE(bridge);
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);
    system_->advance(0.025);
    ov_bridge_stop(bridge.get());
    const std::uint64_t captured = ov_bridge_stats(bridge.get()).captured;
    // Time passes while the bridge is stopped, and the captured count must stand still. After the
    // second start it continues from the old value instead of from zero.
    system_->advance(0.1);
    EXPECT_EQ(ov_bridge_stats(bridge.get()).captured, captured);
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);
    system_->advance(0.025);
    EXPECT_GT(ov_bridge_stats(bridge.get()).captured, captured);
}

// The capture callback driven directly, with two channels that differ.
class DirectCapture : public ::testing::Test, public InputRenderer {
protected:
    void SetUp() override
    {
        bridge_.inputRate = 48000;
        bridge_.inputChannels = 2;
        // Eight samples with a host time for each, small enough that two short callbacks overflow
        // it.
        bridge_.captureRing = bridge::makeRing(8, true);
        storage_.assign(2 * bridge::kMaximumFrames, 0.0f);
        // Both channels live in one block, the second starting kMaximumFrames in. The buffers only
        // point into storage_, which must not be resized while the record uses them.
        buffers_[0] = AudioChannelBuffer { storage_.data(), 0 };
        buffers_[1] = AudioChannelBuffer { storage_.data() + bridge::kMaximumFrames, 0 };
        bridge_.inputBuffers = buffers_;
    }
    void TearDown() override { ov_ring_destroy(bridge_.captureRing); }

    ov_status render(std::span<AudioChannelBuffer> buffers, std::uint32_t frames) const override
    {
        for (std::uint32_t i = 0; i < frames; ++i) {
            buffers[0].data[i] = first_[i % first_.size()];
            // A constant far above the first channel's values, so mixing the channels or reading
            // the wrong one would show in the samples and in the peak.
            buffers[1].data[i] = 0.9f;
        }
        // The samples are written even when a failure is returned, so a test can tell that capture
        // acts on the status and not on the buffer contents.
        return failure_;
    }

    void capture(std::uint32_t frames, AudioTimeStamp time = {}) { bridge::capture(&bridge_, time, frames, *this); }

    ov_bridge bridge_;
    std::vector<float> storage_;
    AudioChannelBuffer buffers_[2];
    std::vector<float> first_ { 0.1f, 0.2f, 0.3f };
    ov_status failure_ = kOVStatusNoError;
};

TEST_F(DirectCapture, KeepsTheFirstChannelAndDropsWhatDoesNotFit)
{
    first_ = { 0.1f, std::numeric_limits<float>::quiet_NaN(), 0.3f };
    // Six samples fit into the eight slots, and the next four leave two over. captured still
    // counts all ten, since it tells what the device delivered and not what was stored.
    capture(6, AudioTimeStamp { 50.0, true, 0 });
    capture(4, AudioTimeStamp { 50.5, true, 6 });
    EXPECT_EQ(ov_ring_dropped(bridge_.captureRing), 2u);
    EXPECT_EQ(bridge_.captured.load(), 10u);
    std::vector<float> out(8);
    double time = 0;
    ASSERT_EQ(ov_bridge_read_timed(&bridge_, out.data(), 8, &time), 8u);
    EXPECT_EQ(time, 50.0);
    // The pattern of three restarts with each callback, so the last two samples come from the
    // second one. The NaN is stored as 0, which keeps it away from later processing.
    EXPECT_EQ(out, (std::vector<float> { 0.1f, 0.0f, 0.3f, 0.1f, 0.0f, 0.3f, 0.1f, 0.0f }));
    EXPECT_EQ(bridge_.captureRing->times[6], 50.5);
    // Times advance by one sample period within a callback and jump to the new stamp at the next
    // one, here from slot 5 to slot 6.
    EXPECT_EQ(bridge_.captureRing->times[7], 50.5 + 1.0 / 48000);
    // The peak ignores the NaN; the dropped samples were still observed.
    EXPECT_EQ(ov_bridge_stats(&bridge_).input_peak, 0.3f);
}

TEST_F(DirectCapture, WithoutAValidHostTimeEveryTimeIsZero)
{
    capture(4, AudioTimeStamp { 77.0, false, 0 });
    std::vector<float> out(4);
    // Starts at -1, so the 0 below is known to have been written by the read. The 77.0 in the
    // stamp must be ignored because its valid flag is false.
    double time = -1;
    ASSERT_EQ(ov_bridge_read_timed(&bridge_, out.data(), 4, &time), 4u);
    EXPECT_EQ(time, 0.0);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(bridge_.captureRing->times[i], 0.0);
}

TEST_F(DirectCapture, EveryTimedReadCarriesTheTimeOfItsFirstSampleWhileCaptureRuns)
{
    // The eight-sample ring from SetUp is replaced before the producer thread starts, and TearDown
    // frees the new one after the thread has been joined.
    ov_ring_destroy(bridge_.captureRing);
    bridge_.captureRing = bridge::makeRing(4800, true);
    // Samples arrive while the consumer reads: a read must never return
    // samples that came after it looked up the first one's time.
    std::atomic<bool> stop { false };
    std::thread producer([&] {
        // Starts at 1.0 so that each real stamp is above zero; a time of 0 can then only mean that
        // the ring looked empty when the time was fetched.
        double time = 1.0;
        while (!stop.load()) {
            capture(3, AudioTimeStamp { time, true, 0 });
            time += 3.0 / 48000;
        }
    });
    std::vector<float> out(8192);
    int untimed = 0;
    int reads = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
         std::chrono::steady_clock::now() < until;) {
        double time = -1;
        if (ov_bridge_read_timed(&bridge_, out.data(), std::uint32_t(out.size()), &time) > 0) {
            ++reads;
            // A read that returned samples without a time found the ring empty at the lookup and
            // then took samples that arrived in between.
            untimed += time > 0 ? 0 : 1;
        }
    }
    stop = true;
    // The thread uses this fixture and the locals above, so it has to end before they go away.
    // Nothing in the loop returns early, so this line is reached.
    producer.join();
    // Without at least one successful read the check below would pass without having tested
    // anything.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(untimed, 0) << "of " << reads << " reads";
}

TEST_F(DirectCapture, AFailingRenderCapturesNothingAndIsRemembered)
{
    failure_ = kOVStatusBadDevice;
    capture(4, AudioTimeStamp { 1.0, true, 0 });
    EXPECT_EQ(bridge_.callbackStatus.load(), kOVStatusBadDevice);
    EXPECT_EQ(bridge_.captured.load(), 0u);
    EXPECT_EQ(ov_ring_count(bridge_.captureRing), 0u);
    failure_ = kOVStatusNoError;
    capture(4, AudioTimeStamp { 1.0, true, 0 });
    EXPECT_FALSE(ov_bridge_capture_drained(&bridge_));
}

// A minute of audio from a microphone to an output whose clocks disagree by
// 0.1 %, with a 2 ms consumer loop like the engine's: no underrun, trim or
// drop, a continuous signal, and no allocation in any callback.
struct DriftCase {
    // Parts per million by which the device's clock is off; a positive input value means that
    // samples arrive faster than nominal.
    double inputPpm;
    double outputPpm;
};

// BridgeStreams is already a gtest Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class DriftingRoute : public BridgeStreams, public ::testing::WithParamInterface<DriftCase> { };

TEST_P(DriftingRoute, PlaysAMinuteWithoutUnderrunTrimOrDrop)
{
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    for (SimulatedDeviceSpec& spec : fixture.devices) {
        if (spec.uid == "BuiltInMicrophoneDevice")
            spec.clockDriftPpm = GetParam().inputPpm;
        if (spec.uid == "BuiltInSpeakerDevice")
            spec.clockDriftPpm = GetParam().outputPpm;
    }
    // Replaces the system that SetUp installed; the drift has to be in the specs before the
    // simulated system is built from them.
    install(std::move(fixture));
    // 61 seconds cover the whole run: 500 ticks of 2 ms to prime and 30000 more to measure.
    ASSERT_TRUE(system_->recordOutput("BuiltInSpeakerDevice", 61 * 48000));
    ov_status status = 0;
    BridgeHandle bridge = create(id("BuiltInMicrophoneDevice"), id("BuiltInSpeakerDevice"), status);
    ASSERT_TRUE(bridge) << status;
    ASSERT_EQ(ov_bridge_start(bridge.get()), 0);

    std::vector<float> block(8192);
    // One pass of the consumer: let the callbacks that fall due run, then pass on what was
    // captured. An empty read gives n = 0 and a write of nothing.
    auto tick = [&] {
        system_->advance(0.002);
        const std::uint32_t n = ov_bridge_read(bridge.get(), block.data(), std::uint32_t(block.size()));
        ov_bridge_write(bridge.get(), block.data(), n);
    };
    for (int i = 0; i < 500; ++i) // the first second primes the route
        tick();
    const ov_bridge_stats_record primed = ov_bridge_stats(bridge.get());
    // Taken after priming, so whatever creation and start-up allocate is not counted. From here
    // on, the ticks must not allocate at all, including the bridge's reads and writes.
    const std::uint64_t allocations = test::allocationCount();
    for (int i = 0; i < 30'000; ++i) // 60 s
        tick();
    EXPECT_EQ(test::allocationCount(), allocations);
    const ov_bridge_stats_record stats = ov_bridge_stats(bridge.get());

    EXPECT_EQ(stats.underruns, primed.underruns);
    EXPECT_EQ(stats.underruns, 0u);
    EXPECT_EQ(stats.trims, 0u);
    EXPECT_EQ(stats.input_dropped, 0u);
    EXPECT_EQ(stats.output_dropped, 0u);
    EXPECT_EQ(stats.callback_status, 0);
    EXPECT_LT(stats.output_queued, 3840u);
    // 61 seconds were played, so a full second of slack covers an output clock that runs slow by
    // 500 ppm, which costs only about 1460 frames.
    EXPECT_GT(stats.rendered, std::uint64_t(60 * 48000));

    // The 220 Hz, 0.1 sine of the microphone arrives without a seam: no
    // adjacent step beyond the sine's own slope (0.0029 per sample).
    const std::vector<float> heard = system_->recordedOutput("BuiltInSpeakerDevice");
    std::size_t start = 0;
    // Skips the silence before the queue reached its target. Playback must begin within the first
    // second, or the assertion below stops the test.
    while (start < heard.size() && heard[start] == 0.0f)
        ++start;
    ASSERT_LT(start, std::size_t(48000));
    float largest = 0;
    for (std::size_t i = start + 1; i < heard.size(); ++i)
        largest = std::max(largest, std::fabs(heard[i] - heard[i - 1]));
    // The sine's steepest step is 2 * pi * 220 / 48000 * 0.1 = 0.00288. The margin above it is too
    // small for a dropped block or a hard restart near full slope to go unnoticed.
    EXPECT_LT(largest, 0.0031f);
}

TEST(CountingAllocator, SeesAnAllocation)
{
    const std::uint64_t before = test::allocationCount();
    auto held = std::make_unique<std::vector<int>>(16);
    // One allocation for the vector object and one for its 16 integers. This shows that the
    // counter does move, without which the equal counts in the route test would prove nothing.
    EXPECT_GE(test::allocationCount(), before + 2);
}

// In each case the two clocks are 1000 ppm apart, either through the input alone or split evenly
// between both sides. Over a minute that is about 2880 samples, 60 ms at 48 kHz.
INSTANTIATE_TEST_SUITE_P(BothWays, DriftingRoute,
    ::testing::Values(
        DriftCase { +1000, 0 }, DriftCase { -1000, 0 }, DriftCase { +500, -500 }, DriftCase { -500, +500 }),
    [](const auto& info) {
        // gtest needs unique names of letters, digits and underscores. The sign of the input and
        // whether the output drifts too are enough to tell the four cases apart.
        return std::string(info.param.inputPpm > 0 ? "InputFast" : "InputSlow")
            + (info.param.outputPpm == 0 ? "" : "OutputOpposite");
    });

} // namespace
