// The sound-server backend against a real server: the private one of
// scripts/pulse-test-server (skipped without it).

#include "PulseAudioSystem.h"

#include "PipeFeeder.h"
#include "PulseTestServer.h"
#include "StreamTaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace ov {
namespace {

using test::PipeFeeder;
using test::PulseTestServer;
using test::ScopedModule;
using test::StreamPlayer;
using test::StreamRecorder;
using test::TestLoopback;
using test::TestMicrophone;

// A signal whose every sample tells its frame number (mod 32768) exactly:
// multiples of 2^-15 survive 32-bit float untouched, so a gap, a repeat or
// a resampled sample shows at once.
float counter(std::uint64_t frame)
{
    return float(frame % 32768) / 32768.0f - 0.5f;
}
std::uint64_t counterFrame(float sample)
{
    return std::uint64_t(std::lround((double(sample) + 0.5) * 32768.0));
}

// Frames in `samples` from `from` on that do not follow their predecessor
// by one. PipeWire passes a stream through its resampler even between equal
// rates, and the resampler, band-limited, rings for a few dozen frames
// around each jump of the counter: with `ringing`, a frame that far from
// the counter's wrap counts only if the frames after the window do not
// follow on.
int counterBreaks(const std::vector<float>& samples, std::size_t from = 0, std::uint64_t ringing = 0)
{
    if (from >= samples.size())
        return 0;
    int breaks = 0;
    std::uint64_t expected = counterFrame(samples[from]);
    for (std::size_t i = from + 1; i < samples.size(); ++i) {
        expected = (expected + 1) % 32768;
        const std::uint64_t got = counterFrame(samples[i]);
        if (got == expected || expected < ringing || expected >= 32768 - ringing)
            continue;
        ++breaks;
        expected = got;
    }
    return breaks;
}

// Frames of ringing to pass over on PipeWire (see counterBreaks).
constexpr std::uint64_t kPipeWireRinging = 64;

std::optional<AudioObjectID> findDevice(AudioSystem& system, const std::string& uid)
{
    std::vector<AudioObjectID> ids;
    if (system.readObjectList(kAudioSystemObjectID, { AudioSelector::devices }, ids) != kOVStatusNoError)
        return std::nullopt;
    for (AudioObjectID id : ids) {
        std::string value;
        if (system.readString(id, { AudioSelector::deviceUID }, value) == kOVStatusNoError && value == uid)
            return id;
    }
    return std::nullopt;
}

// Waits until `done` holds (the server's events arrive on their own
// thread); false after 10 s.
bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits for the device list to catch up with the server: the device's id
// once listed, or (with `present` false) kAudioObjectUnknown once gone.
std::optional<AudioObjectID> awaitDevice(AudioSystem& system, const std::string& uid, bool present = true)
{
    std::optional<AudioObjectID> id;
    if (!eventually([&] { return (id = findDevice(system, uid)).has_value() == present; }))
        return std::nullopt;
    return present ? id : std::optional<AudioObjectID>(kAudioObjectUnknown);
}

// Opens a capture stream on the device and starts it.
std::unique_ptr<AudioStream> startCapture(AudioSystem& system, AudioObjectID device, StreamRecorder& recorder)
{
    ov_status status = kOVStatusNoError;
    auto stream = system.openStream(recorder.request(device), status);
    EXPECT_NE(stream, nullptr) << status;
    if (stream) {
        EXPECT_EQ(stream->start(), kOVStatusNoError);
    }
    return stream;
}

template <typename T> T read(AudioSystem& system, AudioObjectID object, PropertyAddress address)
{
    PropertyValue value;
    EXPECT_EQ(system.getProperty(object, address, {}, value), kOVStatusNoError) << address.selector;
    const T* typed = std::get_if<T>(&value);
    return typed ? *typed : T {};
}

std::uint32_t channels(AudioSystem& system, AudioObjectID device, std::uint32_t scope)
{
    std::uint32_t total = 0;
    for (std::uint32_t count :
        read<StreamConfiguration>(system, device, { AudioSelector::streamConfiguration, scope }).bufferChannels)
        total += count;
    return total;
}

std::uint32_t inputTerminal(AudioSystem& system, AudioObjectID device)
{
    const auto streams = read<AudioObjectList>(system, device, { AudioSelector::streams, AudioScope::input }).ids;
    return streams.empty() ? 0 : read<std::uint32_t>(system, streams[0], { AudioSelector::terminalType });
}

class PulseAudioSystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        server_ = PulseTestServer::testServer(whyNot);
        if (!server_)
            GTEST_SKIP() << "needs the sound server of scripts/pulse-test-server: " << whyNot;
        ov_status status = kOVStatusNoError;
        system_ = PulseAudioSystem::connect({}, status);
        ASSERT_NE(system_, nullptr) << status;
    }

    std::unique_ptr<PulseTestServer> server_;
    std::shared_ptr<PulseAudioSystem> system_;
};

TEST_F(PulseAudioSystemTest, ListsTheTestServersDevicesWithTheirCodes)
{
    AudioSystem& system = *system_;
    const auto loopback = findDevice(system, "BlackHole2ch_UID");
    const auto headphones = findDevice(system, "test_usb_headphones");
    const auto microphone = findDevice(system, "test_usb_microphone");
    ASSERT_TRUE(loopback && headphones && microphone);

    EXPECT_EQ(read<std::string>(system, *loopback, { AudioSelector::name }), "BlackHole 2ch");
    EXPECT_EQ(channels(system, *loopback, AudioScope::input), 2u);
    EXPECT_EQ(channels(system, *loopback, AudioScope::output), 2u);
    EXPECT_EQ(read<std::uint32_t>(system, *loopback, { AudioSelector::transportType }), AudioTransport::virtualDevice);
    EXPECT_EQ(read<double>(system, *loopback, { AudioSelector::nominalSampleRate }), 48000.0);
    EXPECT_EQ(read<std::uint32_t>(system, *loopback, { AudioSelector::bufferFrameSize }), 480u);

    EXPECT_EQ(channels(system, *headphones, AudioScope::input), 0u);
    EXPECT_EQ(channels(system, *headphones, AudioScope::output), 2u);
    EXPECT_EQ(read<std::uint32_t>(system, *headphones, { AudioSelector::transportType }), AudioTransport::usb);
    EXPECT_EQ(read<std::string>(system, *headphones, { AudioSelector::modelUID }), "Test Headphones:1209:0001");
    EXPECT_EQ(read<std::string>(system, *headphones, { AudioSelector::manufacturer }), "Orvane Test");

    EXPECT_EQ(read<std::string>(system, *microphone, { AudioSelector::name }), "Test USB Microphone");
    EXPECT_EQ(channels(system, *microphone, AudioScope::input), 1u);
    EXPECT_EQ(read<std::uint32_t>(system, *microphone, { AudioSelector::transportType }), AudioTransport::usb);
    EXPECT_EQ(inputTerminal(system, *microphone), AudioTerminal::usbMicrophone);
    EXPECT_EQ(read<std::uint32_t>(system, kAudioSystemObjectID, { AudioSelector::defaultInputDevice }), *microphone);
    EXPECT_EQ(read<std::uint32_t>(system, kAudioSystemObjectID, { AudioSelector::defaultOutputDevice }), *headphones);

    // The signal bus is an output of class filter, not a loopback; no
    // monitor is a device of its own.
    const auto signal = findDevice(system, "test_signal_bus");
    ASSERT_TRUE(signal);
    EXPECT_EQ(channels(system, *signal, AudioScope::input), 0u);
    EXPECT_FALSE(findDevice(system, "BlackHole2ch_UID.monitor"));
    EXPECT_FALSE(findDevice(system, "test_usb_headphones.monitor"));
    EXPECT_NE(system_->serverDescription(), "");
}

// Any client of the user's server can name a device: a line break, an
// escape sequence or a direction override in the name arrives visible, and
// a name of 300 characters arrives cut to 256.
TEST_F(PulseAudioSystemTest, DeviceNamesFromOtherClientsArriveVisibleAndCut)
{
    const std::string name = PulseTestServer::uniqueName("test_hostile");
    const std::string hostile = "Evil\nOrvane Mic \x1b[2J\u202E" + std::string(300, 'x');
    ScopedModule module(*server_, "module-null-sink",
        "sink_name=" + name + " rate=48000 channels=2 sink_properties='device.description=\"" + hostile + "\"'");
    ASSERT_TRUE(module.loaded());
    const auto id = awaitDevice(*system_, name);
    ASSERT_TRUE(id);
    const std::string shown = read<std::string>(*system_, *id, { AudioSelector::name });
    EXPECT_EQ(shown, "Evil\u240AOrvane Mic \u241B[2J\uFFFD" + std::string(235, 'x'));
}

TEST_F(PulseAudioSystemTest, ListenersHearDevicesComeAndGo)
{
    std::atomic<int> listChanges { 0 };
    PropertyListenerID listID = 0;
    ASSERT_EQ(system_->addPropertyListener(
                  kAudioSystemObjectID, { AudioSelector::devices },
                  [&](AudioObjectID, std::span<const PropertyAddress>) { ++listChanges; }, listID),
        kOVStatusNoError);

    auto loop = std::make_unique<TestLoopback>(*server_);
    ASSERT_TRUE(loop->module.loaded());
    const auto id = awaitDevice(*system_, loop->name);
    ASSERT_TRUE(id);
    EXPECT_GE(listChanges.load(), 1);
    EXPECT_EQ(channels(*system_, *id, AudioScope::input), 2u);
    EXPECT_EQ(read<std::uint32_t>(*system_, *id, { AudioSelector::transportType }), AudioTransport::virtualDevice);

    std::atomic<int> deaths { 0 };
    PropertyListenerID aliveID = 0;
    ASSERT_EQ(system_->addPropertyListener(
                  *id, { AudioSelector::deviceIsAlive },
                  [&](AudioObjectID object, std::span<const PropertyAddress>) {
                      if (object == *id)
                          ++deaths;
                  },
                  aliveID),
        kOVStatusNoError);
    const int before = listChanges.load();
    const std::string name = loop->name;
    loop.reset(); // unloads the module
    ASSERT_TRUE(awaitDevice(*system_, name, false));
    EXPECT_TRUE(eventually([&] { return deaths.load() > 0; }));
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_GT(listChanges.load(), before);
    PropertyValue value;
    EXPECT_EQ(system_->getProperty(*id, { AudioSelector::deviceUID }, {}, value), kOVStatusBadObject);
    PropertyListenerID late = 0;
    EXPECT_EQ(system_->addPropertyListener(
                  *id, { AudioSelector::deviceIsAlive }, [](AudioObjectID, std::span<const PropertyAddress>) {}, late),
        kOVStatusBadObject);

    // Removal works for a vanished device too, and only once.
    EXPECT_EQ(system_->removePropertyListener(*id, { AudioSelector::deviceIsAlive }, aliveID), kOVStatusNoError);
    EXPECT_EQ(system_->removePropertyListener(*id, { AudioSelector::deviceIsAlive }, aliveID), kOVStatusParamErr);
    EXPECT_EQ(
        system_->removePropertyListener(kAudioSystemObjectID, { AudioSelector::devices }, listID), kOVStatusNoError);
}

TEST_F(PulseAudioSystemTest, InputVolumeIsWrittenAndReadBackInDecibels)
{
    TestMicrophone microphone(*server_, 48000);
    ASSERT_TRUE(microphone.module.loaded());
    const auto id = awaitDevice(*system_, microphone.name);
    ASSERT_TRUE(id);
    const PropertyAddress main { AudioSelector::volumeDecibels, AudioScope::input, 0 };
    const PropertyAddress first { AudioSelector::volumeDecibels, AudioScope::input, 1 };

    EXPECT_NEAR(read<float>(*system_, *id, main), 0.0f, 0.01f);
    const ValueRange range = read<ValueRange>(*system_, *id, { AudioSelector::volumeRangeDecibels, AudioScope::input });
    EXPECT_LE(range.minimum, -13.0);
    EXPECT_GE(range.maximum, 0.0);
    bool settable = false;
    ASSERT_EQ(system_->isPropertySettable(*id, main, settable), kOVStatusNoError);
    EXPECT_TRUE(settable);

    // A write is on the server, and in the cache, when the call returns.
    ASSERT_EQ(system_->setProperty(*id, main, PropertyValue(-13.0f)), kOVStatusNoError);
    EXPECT_NEAR(read<float>(*system_, *id, main), -13.0f, 0.01f);
    EXPECT_NEAR(read<float>(*system_, *id, first), -13.0f, 0.01f);
    EXPECT_EQ(system_->setProperty(*id, main, PropertyValue(-13.0)), kOVStatusBadPropertySize);

    // A change made elsewhere (a mixer) reaches the volume's listeners.
    std::atomic<int> heard { 0 };
    PropertyListenerID listener = 0;
    ASSERT_EQ(system_->addPropertyListener(
                  *id, main, [&](AudioObjectID, std::span<const PropertyAddress>) { ++heard; }, listener),
        kOVStatusNoError);
    ASSERT_TRUE(server_->setSourceVolume(microphone.name, -20.0));
    EXPECT_TRUE(eventually([&] { return heard.load() > 0; }));
    EXPECT_NEAR(read<float>(*system_, *id, main), -20.0f, 0.01f);
    system_->removePropertyListener(*id, main, listener);
}

TEST_F(PulseAudioSystemTest, CaptureIsGaplessAtTheDevicesOwnRateWithHostTimesThatMoveForward)
{
    TestMicrophone microphone(*server_, 44100);
    ASSERT_TRUE(microphone.module.loaded());
    const auto id = awaitDevice(*system_, microphone.name);
    ASSERT_TRUE(id);

    StreamRecorder recorder;
    recorder.setRate(44100);
    ov_status status = kOVStatusNoError;
    auto stream = system_->openStream(recorder.request(*id), status);
    ASSERT_NE(stream, nullptr) << status;
    EXPECT_EQ(stream->format(), (StreamFormat { 44100, 1 }));
    ASSERT_EQ(stream->start(), kOVStatusNoError);
    EXPECT_TRUE(stream->isRunning());
    PipeFeeder feeder(microphone.fifo, 44100, counter, PipeFeeder::defaultChunkSeconds, microphone.primeSeconds);
    ASSERT_TRUE(feeder.start());

    ASSERT_TRUE(recorder.waitForSamples(44100)); // one second
    ASSERT_EQ(stream->stop(), kOVStatusNoError);
    const std::size_t stoppedAt = recorder.records().size();
    feeder.stop();

    // PipeWire's pipe source plays silence until its FIFO holds a quantum,
    // and its resampler rings at the step from that silence; PulseAudio's
    // passes the frames alone.
    const bool pipeWire = server_->kind() == test::SoundServerKind::pipeWire;
    const std::vector<float> samples = recorder.samples();
    const std::vector<test::CallbackRecord> records = recorder.records();
    const std::size_t first
        = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }) - samples.begin();
    EXPECT_TRUE(first == 0 || pipeWire) << first;
    const std::size_t settled = pipeWire ? first + kPipeWireRinging : first;
    ASSERT_LT(settled, samples.size());
    EXPECT_EQ(pipeWire ? counterBreaks(samples, settled, kPipeWireRinging) : counterBreaks(samples), 0);
    ASSERT_FALSE(records.empty());
    const double anchor = recorder.timeOf(settled);
    double previous = 0;
    for (const test::CallbackRecord& record : records) {
        EXPECT_LE(record.frames, 441u); // one 10 ms fragment at most
        EXPECT_EQ(record.render, kOVStatusNoError);
        EXPECT_TRUE(record.time.hostTimeValid);
        EXPECT_EQ(record.time.sampleTime, double(record.firstSample));
        // The host times follow the server's timing (settling in this first
        // second); they only ever move forward.
        EXPECT_GT(record.time.hostSeconds, previous);
        previous = record.time.hostSeconds;
    }
    // When a frame was captured, against when the feeder wrote it: the
    // anchor comes from the server's latency and must not be off by more
    // than the pipe's own buffering. Reported, not judged finely.
    const double written = feeder.writtenAt(counterFrame(samples[settled]));
    if (written > 0) {
        const double offsetMs = (anchor - written) * 1000.0;
        std::printf("MEASURED capture host time minus feeder write time: %.2f ms\n", offsetMs);
        EXPECT_LT(std::abs(offsetMs), 500.0);
    }
    // Stopped means stopped: no callback after stop() returned.
    EXPECT_EQ(recorder.records().size(), stoppedAt);
}

// Capture host times against CLOCK_MONOTONIC for a microphone whose clock
// runs 0.1 % fast, 0.1 % slow and exactly at 48 kHz: three pipe sources fed
// side by side for 20 s, each by a feeder that paces itself on the
// monotonic clock at the microphone's true rate. Counting frames at the
// nominal rate would be 20 ms off by the end; the stamps must stay within
// 2 ms of when the feeder wrote each frame, monotonic, and without steps.
TEST_F(PulseAudioSystemTest, CaptureTimesFollowAMicrophoneWhoseClockIsOff)
{
    // PipeWire's pipe source reads one quantum per cycle of its graph's
    // driver, a timer of the server's (on a loaded machine measured 0.2 to
    // 0.4 % slow), not the frames as they come: there the feeder's pace is
    // no microphone's clock, only how fast its FIFO fills.
    if (server_->kind() == test::SoundServerKind::pipeWire)
        GTEST_SKIP() << "PipeWire's pipe source keeps its graph's clock, not its feeder's";
    struct Case {
        const char* name;
        double trueRate;
    };
    const Case cases[] = { { "+0.1 %", 48048 }, { "-0.1 %", 47952 }, { "0 %", 48000 } };
    constexpr double nominal = 48000;
    constexpr double seconds = 20;
    constexpr double chunkSeconds = 0.001;
    struct Run {
        std::unique_ptr<TestMicrophone> microphone;
        std::unique_ptr<StreamRecorder> recorder;
        std::unique_ptr<AudioStream> stream;
        std::unique_ptr<PipeFeeder> feeder;
    };
    std::vector<Run> runs;
    for (const Case& c : cases) {
        Run run;
        run.microphone = std::make_unique<TestMicrophone>(*server_, int(nominal));
        ASSERT_TRUE(run.microphone->module.loaded()) << c.name;
        const auto id = awaitDevice(*system_, run.microphone->name);
        ASSERT_TRUE(id) << c.name;
        run.recorder = std::make_unique<StreamRecorder>();
        run.recorder->setRate(nominal);
        run.stream = startCapture(*system_, *id, *run.recorder);
        ASSERT_NE(run.stream, nullptr) << c.name;
        // 1 ms chunks: the pipe source can time a frame only by its
        // chunk's arrival.
        run.feeder = std::make_unique<PipeFeeder>(
            run.microphone->fifo, c.trueRate, counter, chunkSeconds, run.microphone->primeSeconds);
        runs.push_back(std::move(run));
    }
    for (Run& run : runs)
        ASSERT_TRUE(run.feeder->start());
    for (Run& run : runs)
        ASSERT_TRUE(run.recorder->waitForSamples(std::size_t(seconds * nominal), seconds + 10));
    for (Run& run : runs) {
        run.stream->stop();
        run.feeder->stop();
    }

    for (std::size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const Run& run = runs[k];
        const std::vector<float> samples = run.recorder->samples();
        const std::vector<test::CallbackRecord> records = run.recorder->records();
        ASSERT_FALSE(records.empty());
        const double start = records.front().time.hostSeconds;
        // The frame the feeder fed as `sample`: the one of its counter value
        // due nearest to the stamp (the counter repeats every 0.68 s, far
        // more than any error). The truth is the feeder's own timeline,
        // which a late write under load does not move; a chunk is handed
        // over whole when its first frame is due, so its frames meet the
        // source on average half a chunk before their due times.
        const auto error = [&](std::size_t index) {
            const double stamp = run.recorder->timeOf(index) + chunkSeconds / 2;
            const std::uint64_t residue = counterFrame(samples[index]);
            const auto approximate
                = std::uint64_t(std::max(0.0, (stamp - run.feeder->dueAt(0)) * cases[k].trueRate));
            double best = 1e9;
            for (std::int64_t turn = -1; turn <= 1; ++turn) {
                const std::int64_t candidate
                    = std::int64_t(approximate - approximate % 32768 + residue) + turn * 32768;
                if (candidate >= 0 && std::abs(stamp - run.feeder->dueAt(std::uint64_t(candidate))) < std::abs(best))
                    best = stamp - run.feeder->dueAt(std::uint64_t(candidate));
            }
            return best;
        };
        double worstAfterSettling = 0;
        double last = 0;
        for (std::size_t index = 0; index < samples.size(); index += 4800) {
            const double e = error(index);
            last = e;
            if (run.recorder->timeOf(index) - start >= 2.0)
                worstAfterSettling = std::max(worstAfterSettling, std::abs(e));
        }
        std::printf("MEASURED capture clock %s: error after %.0f s %+.3f ms, worst after 2 s %.3f ms\n",
            cases[k].name, seconds, last * 1000, worstAfterSettling * 1000);
        EXPECT_LT(std::abs(last), 0.002);
        EXPECT_LT(worstAfterSettling, 0.002);

        // Monotonic always; after the first second no stamp moves by more
        // than a fraction of a frame beyond what its frames at the device's
        // true rate say.
        double worstStep = 0;
        for (std::size_t i = 1; i < records.size(); ++i) {
            const double step = records[i].time.hostSeconds - records[i - 1].time.hostSeconds;
            ASSERT_GT(step, 0.0) << i;
            if (records[i].time.hostSeconds - start > 1.0)
                worstStep = std::max(worstStep, std::abs(step - double(records[i - 1].frames) / cases[k].trueRate));
        }
        EXPECT_LT(worstStep * nominal, 1.0) << "frames";
    }
}

TEST_F(PulseAudioSystemTest, PlaybackIntoALoopbackComesBackOnItsInputSampleForSample)
{
    TestLoopback loop(*server_);
    ASSERT_TRUE(loop.module.loaded());
    const auto id = awaitDevice(*system_, loop.name);
    ASSERT_TRUE(id);

    StreamRecorder recorder;
    StreamPlayer player(48000, counter);
    ov_status status = kOVStatusNoError;
    auto input = system_->openStream(recorder.request(*id), status);
    ASSERT_NE(input, nullptr) << status;
    auto output = system_->openStream(player.request(*id), status);
    ASSERT_NE(output, nullptr) << status;
    EXPECT_EQ(output->format(), (StreamFormat { 48000, 2 }));
    // A new null sink sleeps in 2 s blocks until a stream's latency takes
    // hold; the first captured block says it has.
    ASSERT_EQ(input->start(), kOVStatusNoError);
    ASSERT_TRUE(recorder.waitForSamples(1));
    ASSERT_EQ(output->start(), kOVStatusNoError);

    // Two seconds of the counter after the first played sample arrives.
    ASSERT_TRUE(recorder.waitUntil(
        [](const auto&, const std::vector<float>& samples) {
            const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
            return samples.end() - first >= 96000;
        },
        15));
    output.reset();
    input.reset();

    const std::vector<float> samples = recorder.samples();
    const std::size_t start
        = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }) - samples.begin();
    ASSERT_LT(start, samples.size());
    const std::vector<float> heard(samples.begin() + start, samples.begin() + start + 96000);
    EXPECT_EQ(server_->kind() == test::SoundServerKind::pipeWire ? counterBreaks(heard, kPipeWireRinging, kPipeWireRinging)
                                                                 : counterBreaks(heard),
        0);

    // The delay from playing a frame to capturing it back, from the two
    // streams' host times. The counter repeats every 32768 frames: the
    // first frame captured is among the first played (the capture ran
    // before the playback started), so one second later comes the frame
    // played 48000 frames after it.
    const std::uint64_t frame = counterFrame(samples[start]) + 48000;
    const double played = player.playedAt(frame);
    const double captured = recorder.timeOf(start + 48000);
    ASSERT_GT(played, 0);
    ASSERT_GT(captured, 0);
    std::printf("MEASURED loopback play-to-capture host time delay: %.2f ms\n", (captured - played) * 1000.0);
    EXPECT_LT(std::abs(captured - played), 0.5);
}

TEST_F(PulseAudioSystemTest, UnpluggingAMicrophoneFailsItsStreamWithOneLastFailingCallback)
{
    TestMicrophone microphone(*server_, 48000);
    ASSERT_TRUE(microphone.module.loaded());
    const auto id = awaitDevice(*system_, microphone.name);
    ASSERT_TRUE(id);
    StreamRecorder recorder;
    auto stream = startCapture(*system_, *id, recorder);
    ASSERT_TRUE(stream && stream->isRunning());
    PipeFeeder feeder(microphone.fifo, 48000, counter, PipeFeeder::defaultChunkSeconds, microphone.primeSeconds);
    ASSERT_TRUE(feeder.start());
    ASSERT_TRUE(recorder.waitForSamples(4800));

    ASSERT_TRUE(microphone.module.unload());
    ASSERT_TRUE(recorder.waitUntil([](const std::vector<test::CallbackRecord>& records, const auto&) {
        return !records.empty() && records.back().render != kOVStatusNoError;
    }));
    feeder.stop();
    EXPECT_EQ(stream->status(), kOVStatusBadDevice);
    EXPECT_FALSE(stream->isRunning());
    EXPECT_EQ(stream->start(), kOVStatusBadDevice);
    EXPECT_EQ(stream->stop(), kOVStatusNoError);
    const auto records = recorder.records();
    EXPECT_EQ(records.back().render, kOVStatusBadDevice);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.render != 0; }), 1);

    // The device is gone from the list; opening it again is refused.
    ASSERT_TRUE(awaitDevice(*system_, microphone.name, false));
    ov_status status = kOVStatusNoError;
    EXPECT_EQ(system_->openStream(recorder.request(*id), status), nullptr);
    EXPECT_EQ(status, kOVStatusBadDevice);

    // Plugged back in: a new id, and a new stream runs.
    ASSERT_TRUE(microphone.module.reload());
    const auto back = awaitDevice(*system_, microphone.name);
    ASSERT_TRUE(back);
    EXPECT_NE(*back, *id);
    StreamRecorder again;
    auto reopened = startCapture(*system_, *back, again);
    ASSERT_TRUE(reopened && reopened->isRunning());
    PipeFeeder refed(microphone.fifo, 48000, counter, PipeFeeder::defaultChunkSeconds, microphone.primeSeconds);
    ASSERT_TRUE(refed.start());
    EXPECT_TRUE(again.waitForSamples(4800));
}

TEST_F(PulseAudioSystemTest, OpeningStreamsRefusesWhatTheDeviceCannotDo)
{
    const auto headphones = findDevice(*system_, "test_usb_headphones");
    ASSERT_TRUE(headphones);
    StreamRecorder recorder;
    ov_status status = kOVStatusNoError;
    EXPECT_EQ(system_->openStream(recorder.request(*headphones), status), nullptr);
    EXPECT_EQ(status, kOVStatusUnsupportedOperation);
    StreamRequest noCallback = recorder.request(*headphones);
    noCallback.onInput = nullptr;
    EXPECT_EQ(system_->openStream(noCallback, status), nullptr);
    EXPECT_EQ(status, kOVStatusParamErr);
    EXPECT_EQ(system_->openStream(recorder.request(9'999'999), status), nullptr);
    EXPECT_EQ(status, kOVStatusBadDevice);
}

TEST(PulseAudioSystemRestart, ASoundServerRestartIsSurvived)
{
    std::string whyNot;
    const auto testServer = PulseTestServer::testServer(whyNot);
    if (!testServer)
        GTEST_SKIP() << "needs the sound server of scripts/pulse-test-server: " << whyNot;
    // A server of this test's own and of the same kind, so that stopping it
    // disturbs no other test.
    test::PrivatePulseServer server(testServer->kind());
    ASSERT_TRUE(server.start());

    std::mutex logLock;
    std::vector<std::string> lines;
    PulseAudioSystem::Options options;
    options.server = server.address();
    options.retryIntervalSeconds = 0.2;
    options.log = [&](std::string_view line) {
        std::lock_guard guard(logLock);
        lines.emplace_back(line);
    };
    ov_status status = kOVStatusNoError;
    auto system = PulseAudioSystem::connect(options, status);
    ASSERT_NE(system, nullptr) << status;
    const auto microphone = findDevice(*system, "test_usb_microphone");
    ASSERT_TRUE(microphone);
    std::atomic<int> listChanges { 0 };
    PropertyListenerID listener = 0;
    ASSERT_EQ(system->addPropertyListener(
                  kAudioSystemObjectID, { AudioSelector::devices },
                  [&](AudioObjectID, std::span<const PropertyAddress>) { ++listChanges; }, listener),
        kOVStatusNoError);

    StreamRecorder recorder;
    auto stream = startCapture(*system, *microphone, recorder);
    ASSERT_TRUE(stream && stream->isRunning());
    ASSERT_TRUE(recorder.waitForSamples(4800)); // the script's tone feeds it

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(recorder.waitUntil([](const std::vector<test::CallbackRecord>& records, const auto&) {
        return !records.empty() && records.back().render != kOVStatusNoError;
    }));
    EXPECT_EQ(stream->status(), kOVStatusBadDevice);
    ASSERT_TRUE(awaitDevice(*system, "test_usb_microphone", false));
    EXPECT_FALSE(system->isConnected());
    EXPECT_GE(listChanges.load(), 1);
    std::vector<AudioObjectID> ids { 1 };
    ASSERT_EQ(system->readObjectList(kAudioSystemObjectID, { AudioSelector::devices }, ids), kOVStatusNoError);
    EXPECT_TRUE(ids.empty());

    const int beforeReturn = listChanges.load();
    ASSERT_TRUE(server.start());
    const auto back = awaitDevice(*system, "test_usb_microphone");
    ASSERT_TRUE(back);
    EXPECT_NE(*back, *microphone);
    EXPECT_TRUE(system->isConnected());
    EXPECT_GT(listChanges.load(), beforeReturn);
    StreamRecorder again;
    auto reopened = startCapture(*system, *back, again);
    ASSERT_TRUE(reopened && reopened->isRunning());
    EXPECT_TRUE(again.waitForSamples(4800));
    reopened.reset();
    stream.reset();
    system->removePropertyListener(kAudioSystemObjectID, { AudioSelector::devices }, listener);

    std::lock_guard guard(logLock);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Sound server lost; its devices are gone until it answers again");
    EXPECT_EQ(lines[1].rfind("Sound server back: ", 0), 0u) << lines[1];
}

} // namespace
} // namespace ov
