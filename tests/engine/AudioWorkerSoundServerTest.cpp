// The worker's whole chain on a real sound server (the private one of
// scripts/pulse-test-server; skipped without it): a pipe-source microphone
// fed in real time, through capture, RNNoise, the leveler and the limiter,
// to the BlackHole2ch_UID null sink, recorded back from its monitor and
// compared with the same input processed offline; then the microphone is
// unplugged mid-route and plugged back in.

#include "AudioDevices.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "MonitoringPolicy.h"
#include "PipeFeeder.h"
#include "PulseAudioSystem.h"
#include "PulseTestServer.h"
#include "RecordingEvents.h"
#include "RouteAlignment.h"
#include "SerialQueue.h"
#include "SpeechLikeSignal.h"
#include "StreamTaps.h"
#include "VoiceProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

namespace ov {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;

using test::bestMatch;
using test::Match;

class AudioWorkerSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        server_ = test::PulseTestServer::testServer(whyNot);
        if (!server_)
            GTEST_SKIP() << "needs the sound server of scripts/pulse-test-server: " << whyNot;
    }

    // Installs a backend on the server at `address` (the default server
    // without one) and makes the worker.
    void connect(PulseAudioSystem::Options options = {})
    {
        ov_status status = kOVStatusNoError;
        system_ = PulseAudioSystem::connect(std::move(options), status);
        ASSERT_NE(system_, nullptr) << status;
        setCurrentAudioSystem(system_);
        AudioWorker::Environment environment;
        environment.main = &main_;
        environment.events = &events_;
        worker_ = AudioWorker::create(std::move(environment));
        worker_->setReport([this](int session, const WorkerSnapshot& snapshot) {
            reports_.push_back({ session, snapshot });
        });
    }

    void TearDown() override
    {
        if (worker_) {
            worker_->stop({});
            worker_->queue()->sync([] {});
            main_.runPending();
            worker_.reset();
        }
        setCurrentAudioSystem(nullptr);
    }

    // Runs the main queue for `seconds`, or until `done` holds.
    bool pump(
        double seconds, const std::function<bool()>& done = [] { return false; })
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            main_.runPending();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        main_.runPending();
        return done();
    }

    std::optional<AudioDevice> device(const std::string& uid, double waitSeconds = 10)
    {
        std::optional<AudioDevice> found;
        pump(waitSeconds, [&] {
            for (const AudioDevice& d : AudioDevices::list(*system_))
                if (d.uid == uid)
                    found = d;
            return found.has_value();
        });
        return found;
    }

    std::optional<std::string> start(const AudioDevice& input, const AudioDevice& output, int session)
    {
        bool completed = false;
        std::optional<std::string> message;
        worker_->startRoute(input, output, false, session, false, [&](const std::optional<std::string>& result) {
            completed = true;
            message = result;
        });
        EXPECT_TRUE(pump(10, [&] { return completed; }));
        return message;
    }

    // True once a report of the session shows capture running past its
    // first half second (50 frames of 10 ms).
    bool capturing(int session) const
    {
        for (const auto& [s, snapshot] : reports_)
            if (s == session && snapshot.capturing && snapshot.frames > 50)
                return true;
        return false;
    }

    const WorkerSnapshot* failure(int session) const
    {
        for (const auto& [s, snapshot] : reports_)
            if (s == session && snapshot.failureCode)
                return &snapshot;
        return nullptr;
    }

    std::unique_ptr<test::PulseTestServer> server_;
    std::shared_ptr<PulseAudioSystem> system_;
    ManualMainQueue main_;
    testing::RecordingEvents events_;
    std::shared_ptr<AudioWorker> worker_;
    std::vector<std::pair<int, WorkerSnapshot>> reports_;
};

TEST_F(AudioWorkerSoundServerTest, TheServersDevicesClassifyAsTheirKindsAndReportSo)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    const auto microphone = device("test_usb_microphone");
    const auto headphones = device("test_usb_headphones");
    const auto loopback = device("BlackHole2ch_UID");
    const auto bus = device("test_signal_bus");
    ASSERT_TRUE(microphone && headphones && loopback && bus);

    EXPECT_TRUE(microphone->isUsableMicrophone());
    EXPECT_FALSE(microphone->canRoute());
    EXPECT_EQ(MonitoringPolicy::classify(*headphones), MonitorEligibility::headphones);
    EXPECT_FALSE(headphones->isPhysicalMicrophone());
    EXPECT_TRUE(loopback->canRoute());
    EXPECT_FALSE(loopback->isPhysicalMicrophone());
    EXPECT_EQ(MonitoringPolicy::classify(*loopback), MonitorEligibility::notAllowed);
    EXPECT_FALSE(bus->canRoute());

    const std::vector<std::string> lines = AudioDevices::reportLines(*system_);
    const auto line = std::find_if(lines.begin(), lines.end(),
        [](const std::string& l) { return l.starts_with("Test USB Microphone | UID=test_usb_microphone |"); });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(*line,
        "Test USB Microphone | UID=test_usb_microphone | in=1 out=0 rate=48000 buffer=480 alive=true "
        "virtualRoute=false builtInMic=false terminal=513 transport=1970496032 [default input]");
}

TEST_F(AudioWorkerSoundServerTest, ARouteMatchesOfflineProcessingSurvivesAnUnplugAndStartsAgain)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    test::TestMicrophone microphone(*server_, 48000);
    ASSERT_TRUE(microphone.module.loaded());
    const auto input = device(microphone.name);
    const auto output = device("BlackHole2ch_UID");
    ASSERT_TRUE(input && output);
    ASSERT_TRUE(input->isUsableMicrophone());
    ASSERT_TRUE(output->canRoute());

    // Speech in a quiet room, repeated as long as the feeder runs.
    const test::SpeechLikeSignal talk = test::SpeechLikeSignal::make(12.0, 0.3f, 0.003f);
    const std::vector<float> mixed = talk.mixed();
    const auto signal = [&mixed](std::uint64_t frame) { return mixed[frame % mixed.size()]; };

    // What the microphone delivers, taken beside the worker: the offline
    // reference and the capture host times.
    test::StreamRecorder raw;
    ov_status status = kOVStatusNoError;
    auto rawStream = system_->openStream(raw.request(input->id), status);
    ASSERT_NE(rawStream, nullptr) << status;
    ASSERT_EQ(rawStream->start(), kOVStatusNoError);
    test::PipeFeeder feeder(microphone.fifo, kRate, signal, test::PipeFeeder::defaultChunkSeconds, microphone.primeSeconds);
    ASSERT_TRUE(feeder.start());

    ASSERT_EQ(start(*input, *output, 1), std::nullopt);
    // The null sink takes the route's latency at the end of its idle block
    // (up to 2 s); the loopback recording starts once it has, so that its
    // host times are anchored in the steady state.
    pump(2.5);
    test::StreamRecorder loopback;
    auto loopbackStream = system_->openStream(loopback.request(output->id), status);
    ASSERT_NE(loopbackStream, nullptr) << status;
    ASSERT_EQ(loopbackStream->start(), kOVStatusNoError);
    pump(6.0);
    EXPECT_EQ(failure(1), nullptr);

    // --- The route against the same input processed offline. ---
    const std::vector<float> reference = raw.samples();
    const std::vector<float> recorded = loopback.samples();
    ASSERT_GT(reference.size(), std::size_t(8 * kRate));
    ASSERT_GT(recorded.size(), std::size_t(5 * kRate));
    auto processor = VoiceProcessor::create();
    ASSERT_NE(processor, nullptr);
    const std::vector<float> offline = processor->processFrames(reference);

    const test::RouteAlignment alignment = test::alignRoute(raw, reference, loopback, recorded, offline, kRate);
    const std::size_t firstCompared = alignment.firstCompared;
    ASSERT_LT(firstCompared + std::size_t(kRate), offline.size());
    Match aligned = alignment.route;

    // The route against the offline chain in 100 ms windows, each aligned
    // on its own: while the bridge's drift correction settles the output
    // queue it plays up to 2000 ppm fast or slow, and a long window would
    // count that slow slide as a mismatch (at 800 ppm, 20 samples across
    // half a second, which costs a correlation of 0.95 about 0.05; across
    // 100 ms, 4 samples). Windows weigh by their energy, so the pauses,
    // where the two noise floors differ most, count least.
    const std::size_t window = std::size_t(kRate / 10);
    double weighted = 0, energy = 0, worst = 1;
    for (std::size_t at = firstCompared; at + window <= offline.size(); at += window) {
        if (std::ptrdiff_t(at) + aligned.lag + std::ptrdiff_t(window) + 32 > std::ptrdiff_t(recorded.size()))
            break;
        const Match match = bestMatch(offline, at, window, recorded, aligned.lag - 32, aligned.lag + 32);
        double e = 0;
        for (std::size_t i = at; i < at + window; ++i)
            e += double(offline[i]) * offline[i];
        weighted += e * match.correlation;
        energy += e;
        worst = std::min(worst, match.correlation);
        aligned.lag = match.lag;
    }
    ASSERT_GT(energy, 0);
    const double correlation = weighted / energy;
    std::printf("MEASURED route correlation with offline processing: %.4f (lowest window %.4f)\n", correlation, worst);
    EXPECT_GE(correlation, 0.9);

    // The delay from the microphone to the loopback's input on the host
    // clock: when a sample was captured, against when it came back
    // processed.
    const double delayMs = alignment.delaySeconds * 1000.0;
    double cpu = 0;
    int counted = 0;
    WorkerSnapshot last;
    for (const auto& [session, snapshot] : reports_)
        if (session == 1 && snapshot.frames > 0) {
            cpu += snapshot.cpuPercent;
            ++counted;
            last = snapshot;
        }
    std::printf("MEASURED microphone-to-loopback delay: %.1f ms (chain shift %td samples); worker CPU %.1f%% "
                "over %d reports; underruns %llu, drops %llu, trims %llu, drift %.0f ppm\n",
        delayMs, alignment.chainShift, counted ? cpu / counted : 0.0, counted, (unsigned long long)last.underruns,
        (unsigned long long)last.drops, (unsigned long long)last.trims, last.driftPPM);
    EXPECT_GT(delayMs, 0.0);
    EXPECT_LT(delayMs, 500.0);
    loopbackStream.reset();

    // --- Unplugged mid-route: the engine's input failure, no crash. ---
    ASSERT_TRUE(microphone.module.unload());
    ASSERT_TRUE(pump(10, [&] { return failure(1) != nullptr; }));
    const WorkerSnapshot& failed = *failure(1);
    EXPECT_EQ(failed.failureCode, "hal.callback_error");
    EXPECT_EQ(failed.error, "Audio callback failed (Core Audio " + std::to_string(kOVStatusBadDevice) + ")");
    EXPECT_TRUE(events_.last("WORKER_FAILURE").has_value());
    feeder.stop();
    rawStream.reset();

    // --- Plugged back in: a new route starts and captures. ---
    ASSERT_TRUE(microphone.module.reload());
    std::optional<AudioDevice> returned;
    ASSERT_TRUE(pump(10, [&] {
        for (const AudioDevice& d : AudioDevices::list(*system_))
            if (d.uid == microphone.name && d.id != input->id)
                returned = d;
        return returned.has_value();
    }));
    test::PipeFeeder refeed(microphone.fifo, kRate, signal, test::PipeFeeder::defaultChunkSeconds, microphone.primeSeconds);
    ASSERT_EQ(start(*returned, *output, 2), std::nullopt);
    ASSERT_TRUE(refeed.start());
    EXPECT_TRUE(pump(10, [&] { return capturing(2); }));
    EXPECT_EQ(failure(2), nullptr);
}

TEST_F(AudioWorkerSoundServerTest, ARouteFailsWhenTheServerGoesAndANewOneRunsWhenItIsBack)
{
    // A server of this test's own and of the same kind (its microphone
    // plays the script's 440 Hz tone), so that stopping it disturbs no
    // other test.
    test::PrivatePulseServer server(server_->kind());
    ASSERT_TRUE(server.start());
    PulseAudioSystem::Options options;
    options.server = server.address();
    options.retryIntervalSeconds = 0.2;
    ASSERT_NO_FATAL_FAILURE(connect(options));
    const auto input = device("test_usb_microphone");
    const auto output = device("BlackHole2ch_UID");
    ASSERT_TRUE(input && output);
    ASSERT_EQ(start(*input, *output, 1), std::nullopt);
    ASSERT_TRUE(pump(10, [&] { return capturing(1); }));

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(pump(10, [&] { return failure(1) != nullptr; }));
    EXPECT_EQ(failure(1)->failureCode, "hal.callback_error");
    EXPECT_TRUE(pump(10, [&] { return AudioDevices::list(*system_).empty(); }));
    // With the devices gone, a start fails at the bridge with the device's
    // own status.
    EXPECT_EQ(start(*input, *output, 2),
        "Cannot open selected devices (Core Audio " + std::to_string(kOVStatusBadDevice) + ")");
    EXPECT_EQ(worker_->startFailureCode(), "legacy_route.open");

    ASSERT_TRUE(server.start());
    const auto returnedInput = device("test_usb_microphone");
    const auto returnedOutput = device("BlackHole2ch_UID");
    ASSERT_TRUE(returnedInput && returnedOutput);
    EXPECT_NE(returnedInput->id, input->id);
    ASSERT_EQ(start(*returnedInput, *returnedOutput, 3), std::nullopt);
    EXPECT_TRUE(pump(10, [&] { return capturing(3); }));
    EXPECT_EQ(failure(3), nullptr);
    worker_->stop({});
    worker_->queue()->sync([] {});
}

} // namespace
} // namespace ov
