// The whole delivery check in real time: the service and the engine on an
// audio system, the built receiver helper in a bundle, and the receiver
// check of the settings page, verifyRoute(8), from its first line to the
// status it ends with.

#include "LiveVerification.h"

#include "SpeechLikeSignal.h"
#include "AudioDeviceEvents.h"
#include "AudioDevices.h"
#include "AudioService.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "ManualTimers.h"
#include "PipeFeeder.h"
#include "ProgramFiles.h"
#include "PulseAudioSystem.h"
#include "PulseTestServer.h"
#include "RecordingEvents.h"
#include "SerialQueue.h"
#include "ServiceParameters.h"
#include "SimulatedAudioSystem.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <thread>

namespace ov {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path builtReceiver() { return fs::path(ORVANE_BINARY_DIR) / "bin/OrvaneReceiver"; }

// The service and the engine on `system`, ticking in real time; the test
// thread runs the main queue and the service's timers.
class DeliveryCheckRig {
public:
    DeliveryCheckRig(std::shared_ptr<AudioSystem> system, std::vector<std::string> receiverArguments)
        : system_(std::move(system))
        , bundle_("delivery-check", test::trustedTestParent())
    {
        setCurrentAudioSystem(system_);
        const fs::path helper =
            bundle_.path() / "Orvane.app/Contents/Helpers/OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver";
        fs::create_directories(helper.parent_path());
        fs::copy_file(builtReceiver(), helper);
        AudioWorker::Environment environment;
        environment.main = &queue;
        environment.events = &events;
        environment.bundlePath = bundle_.path() / "Orvane.app";
        environment.makeVerification = LiveVerification::factory(std::move(receiverArguments));
        worker = AudioWorker::create(std::move(environment));
    }
    ~DeliveryCheckRig() { testing::tearDown(service, worker, queue); }

    void makeService(const std::string& input)
    {
        store.setString("selectedInputUID", input);
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
        // The check compares the received audio with the captured input,
        // which RNNoise would reshape.
        store.setBool("noiseReduction", false);
        AudioService::Parameters p = testing::serviceParameters(CaptureSelectionMode::selectedDevice, worker, system_,
                                                                queue, store, events, timers, lines);
        service = std::make_unique<AudioService>(std::move(p));
    }

    // Runs the main queue every 5 ms, the settling timer every 0.25 s and
    // the refresh every second, until `done` or `seconds`.
    bool pump(double seconds, const std::function<bool()>& done)
    {
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::duration<double>(seconds);
        auto settle = start;
        auto refresh = start;
        while (!done() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            queue.runPending();
            const auto now = Clock::now();
            if (now - settle >= std::chrono::milliseconds(250)) {
                settle = now;
                timers.fire(AudioService::settlingSeconds);
            }
            if (now - refresh >= std::chrono::seconds(1)) {
                refresh = now;
                timers.fire(AudioService::refreshSeconds);
            }
            queue.runPending();
        }
        return done();
    }

    // Starts processing and runs one receiver check to its end; the status
    // it ends with.
    std::string check(const std::function<void()>& running = [] {})
    {
        service->start();
        EXPECT_TRUE(pump(15, [this] { return service->isRunning(); })) << service->status();
        running();
        // The route settles: the loopback's render starts late and its
        // output ring overflows meanwhile.
        pump(2.0, [] { return false; });
        service->verifyRoute(8);
        EXPECT_TRUE(service->isVerifying());
        // 8 s of capture, up to 3 s for the reference to end, the verdict.
        EXPECT_TRUE(pump(40, [this] { return !service->isVerifying(); })) << service->verificationStatus();
        return service->verificationStatus();
    }

    std::vector<std::string> verifyLines(std::string_view prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.starts_with("VERIFY ") && std::string_view(line).substr(7).starts_with(prefix))
                found.push_back(line.substr(7));
        return found;
    }

    ManualMainQueue queue;
    testing::RecordingEvents events;
    MemoryUserDefaults store;
    testing::ManualTimers timers;
    std::shared_ptr<AudioWorker> worker;
    std::unique_ptr<AudioService> service;
    std::vector<std::string> lines;

private:
    std::shared_ptr<AudioSystem> system_;
    TempFolder bundle_;
};

bool haveReceiver(std::string& whyNot)
{
    if (!fs::exists(builtReceiver())) {
        whyNot = "no OrvaneReceiver in this build";
        return false;
    }
    if (!CheckedExecutable::open(builtReceiver(), &whyNot))
        return false;
    return true;
}

TEST(DeliveryCheck, SoundServerVerifiesSpeechThroughTheLoopback)
{
    std::string whyNot;
    auto server = test::PulseTestServer::testServer(whyNot);
    if (!server || !haveReceiver(whyNot))
        GTEST_SKIP() << whyNot;
    test::TestMicrophone microphone(*server, 48000);
    ASSERT_TRUE(microphone.module.loaded());
    const test::SpeechLikeSignal speech = test::SpeechLikeSignal::make(20.0, 0.3f, 0.002f);
    const std::vector<float> signal = speech.mixed();
    test::PipeFeeder feeder(
        microphone.fifo, 48000, [&](std::uint64_t frame) { return signal[frame % signal.size()]; },
        test::PipeFeeder::defaultChunkSeconds, microphone.primeSeconds);

    ov_status status = kOVStatusNoError;
    auto system = PulseAudioSystem::connect({}, status);
    ASSERT_NE(system, nullptr) << status;
    DeliveryCheckRig rig(system, {});
    ASSERT_TRUE(rig.pump(10, [&] {
        for (const AudioDevice& device : AudioDevices::list(*system))
            if (device.uid == microphone.name)
                return true;
        return false;
    }));
    rig.makeService(microphone.name);
    // A pipe source has no clock: what waits in its FIFO when the recording
    // starts arrives at once, and the capture times, counted on from the
    // first frame, would run late by that much for good. So the talker
    // starts once the route records.
    const std::string ended = rig.check([&] { ASSERT_TRUE(feeder.start()); });
    std::smatch match;
    ASSERT_TRUE(std::regex_match(ended, match,
                                 std::regex("Receiver waveform verified · capture→receiver estimate (-?[0-9]+\\.[0-9]) "
                                            "ms\\. See diagnostics for scope\\.")))
        << ended << "\n" << (rig.verifyLines("RESULT ").empty() ? "no RESULT" : rig.verifyLines("RESULT ")[0]);
    const double estimate = std::stod(match[1]);
    RecordProperty("captureToReceiverMS", match[1].str());
    EXPECT_GE(estimate, 0);
    EXPECT_LT(estimate, 500);
    EXPECT_TRUE(rig.verifyLines("ERROR ").empty());
}

TEST(DeliveryCheck, SimulatedSystemsOfTwoProcessesShareNoAudio)
{
    // Each process has simulated devices of its own: the receiver records a
    // loopback that carries nothing of ours, so the check ends without a
    // match, but the reference itself arrives whole.
    std::string whyNot;
    if (!haveReceiver(whyNot))
        GTEST_SKIP() << whyNot;
    DeliveryCheckRig rig(std::make_shared<SimulatedAudioSystem>(SimulatedFixture::defaultFixture()),
                         {"--audio-system", "simulated"});
    rig.makeService("BuiltInMicrophoneDevice");
    EXPECT_EQ(rig.check(), "Not enough matching non-silent audio to verify delivery. See diagnostics.");
    EXPECT_TRUE(rig.verifyLines("ERROR ").empty());
    const auto results = rig.verifyLines("RESULT ");
    ASSERT_EQ(results.size(), 1u);
    const nlohmann::json result = nlohmann::json::parse(results[0].substr(7));
    EXPECT_TRUE(result.at("referenceError").is_null()) << result.dump();
    EXPECT_EQ(result.at("waveformVerified"), false);
    // At least 7 of the 8 s of both reference kinds reached the receiver.
    const auto& phase = result.at("phases").at("unlabeled_live");
    EXPECT_GE(phase.at("input").at("samples").get<double>(), 7 * 48000.0) << phase.dump();
    EXPECT_GE(phase.at("processedReference").at("samples").get<double>(), 7 * 48000.0) << phase.dump();
}

} // namespace
} // namespace ov
