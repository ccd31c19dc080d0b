// What the audio worker delivers: the processed voice on a loopback output
// and on the private microphone, compared with the captured input run
// offline through the same chain; push-to-process confirmation per route
// shape; the snapshot of a resampled route; quiet stops.

#include "WavWriter.h"
#include "WorkerRig.h"

#include "TempFolder.h"

#include "AudioSystem.h"
#include "AllocationCounter.h"
#include "PrivateMicrophoneFixture.h"
#include "RouteShape.h"
#include "SpeechLikeSignal.h"
#include "VoiceProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

namespace ov {
namespace {

using test::WorkerRig;

// Waits for `condition` on the real clock, at most 10 s.
template <class Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The default devices, with the microphone talking (speech-like signal
// in room noise) at `rate`.
SimulatedFixture talkingFixture(const TempFolder& folder, double rate = 48000)
{
    const auto talk = test::SpeechLikeSignal::make(4.0, 0.4f, 0.01f).mixed();
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    for (auto& device : fixture.devices) {
        if (device.uid == WorkerRig::microphone) {
            device.rate = rate;
            device.signal.kind = SimulatedSignal::Kind::wav;
            device.signal.path = folder.path() / "talk.wav";
            test::writeWav(device.signal.path, talk, 48000);
            device.signal.level = 1.0;
        }
    }
    return fixture;
}

std::vector<float> offline(const std::vector<float>& input)
{
    auto processor = VoiceProcessor::create();
    EXPECT_TRUE(processor);
    return processor ? processor->processFrames(input) : std::vector<float>{};
}

TEST(AudioWorkerDelivery, LoopbackOutputCarriesTheProcessedInput)
{
    const TempFolder folder("orvane-worker");
    WorkerRig rig(talkingFixture(folder));
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    test::InputTap tap(*rig.system, mic.id, 48000 * 3);
    ASSERT_TRUE(rig.system->recordOutput(WorkerRig::loopback, 48000 * 3));

    // Nothing runs between the two starts, so the tap and the route see the
    // same first period.
    ASSERT_EQ(rig.start(mic, rig.device(WorkerRig::loopback)), std::nullopt);
    tap.start();
    rig.play(2.5);

    const auto expected = offline(tap.samples());
    const auto delivered = rig.system->recordedOutput(WorkerRig::loopback);
    ASSERT_GT(expected.size(), 48000u * 2);
    // Capture period (512 samples), framing and the output's priming
    // target (1538 samples) put the copy 1000 to 3000 samples late.
    const auto start = test::align(expected, delivered, 9600, 4800);
    EXPECT_GT(start.lag, 1000);
    EXPECT_LT(start.lag, 3000);
    // The render's drift correction reads between samples and lets the lag
    // wander by a few samples, so every 50 ms window is matched on its own.
    constexpr std::size_t window = 2400;
    int windows = 0;
    for (std::size_t begin = 0; begin + window + 4800 < delivered.size() && begin + window < expected.size();
         begin += window) {
        const std::vector<float> reference(expected.begin() + std::ptrdiff_t(begin),
                                           expected.begin() + std::ptrdiff_t(begin + window));
        double energy = 0;
        for (float x : reference) {
            energy += double(x) * x;
        }
        if (energy < 1e-3) {
            continue; // a pause: nothing to match
        }
        const std::vector<float> near(delivered.begin() + std::ptrdiff_t(begin) + start.lag - 16,
                                      delivered.begin() + std::ptrdiff_t(begin + window) + start.lag + 16);
        const auto fit = test::align(reference, near, window, 32);
        EXPECT_GT(fit.correlation, 0.999) << "window at " << begin;
        ++windows;
    }
    EXPECT_GT(windows, 15);

    ASSERT_FALSE(rig.reports.empty());
    const WorkerSnapshot& s = rig.reports.back().snapshot;
    EXPECT_TRUE(s.rendering);
    EXPECT_TRUE(s.capturing);
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_EQ(s.drops, 0u);
    EXPECT_GT(s.queuedMS, 20.0); // mostly the 30 ms output target
    EXPECT_LT(s.queuedMS, 60.0);
    EXPECT_GT(s.probability, 0.0f);
}

// Between reports a tick allocates nothing, whatever it converts, processes,
// delivers and plays; a report tick allocates only its copy for the main
// queue.
TEST(AudioWorkerDelivery, TicksAllocateOnlyForReports)
{
    if (!test::AllocationCounter::available()) {
        GTEST_SKIP() << "needs the AddressSanitizer allocation hooks";
    }
    const TempFolder folder("orvane-worker");
    SimulatedFixture fixture = talkingFixture(folder, 44100);
    for (auto& device : fixture.devices) {
        if (device.uid == WorkerRig::headset) {
            device.rate = 44100; // Listen Live resamples too
        }
    }
    WorkerRig rig(std::move(fixture));
    ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), rig.device(WorkerRig::loopback)), std::nullopt);
    bool listening = false;
    rig.worker->setMonitoring(rig.device(WorkerRig::headset), false,
                              [&](const std::optional<std::string>& message) { listening = !message; });
    rig.worker->setMonitorVolume(1);
    rig.play(0.5);
    ASSERT_TRUE(listening);

    int quietTicks = 0;
    for (int i = 0; i < 500; ++i) {
        const std::size_t reportsBefore = rig.reports.size();
        rig.system->advance(WorkerRig::step);
        std::size_t allocations = 0;
        ASSERT_TRUE(rig.ticks.fire(*rig.worker->queue(), [&](const std::function<void()>& tick) {
            const test::AllocationCounter counter;
            tick();
            allocations = counter.count();
        }));
        rig.main.runPending();
        if (rig.reports.size() == reportsBefore) {
            EXPECT_EQ(allocations, 0u) << "tick " << i;
            ++quietTicks;
        } else {
            // The snapshot's copy and its main-queue task; also proves the
            // counter sees this thread's allocations.
            EXPECT_GE(allocations, 1u) << "report tick " << i;
            EXPECT_LE(allocations, 6u) << "report tick " << i;
        }
    }
    EXPECT_GT(quietTicks, 490);
    EXPECT_TRUE(rig.reports.back().snapshot.monitoring);
}

// The shared fixture's producer key, and a private microphone whose
// simulated driver expects it, plugged into a rig's own system.
class PrivateMicrophoneRoute : public PrivateMicrophoneFixture {
protected:
    AudioDevice plugIn(WorkerRig& rig)
    {
        driver_ = std::make_shared<SimulatedPrivateMicrophone>(publicKey_);
        rig.system->addDevice(SimulatedPrivateMicrophone::deviceSpec(), driver_);
        AudioDevice device = rig.device(AudioDevice::ownedInputUID);
        EXPECT_TRUE(device.ownedInput);
        EXPECT_EQ(routeShape(device), RouteShape::privateMicrophone);
        return device;
    }
};

TEST_F(PrivateMicrophoneRoute, DriverReceivesExactlyTheProcessedFrames)
{
    const TempFolder folder("orvane-worker");
    WorkerRig rig(talkingFixture(folder));
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    test::InputTap tap(*rig.system, mic.id, 48000 * 2);
    ASSERT_EQ(rig.start(mic, plugIn(rig)), std::nullopt);
    tap.start();
    EXPECT_EQ(driver_->counters().opens, 1);
    rig.play(1.5);

    const auto expected = offline(tap.samples());
    ASSERT_GE(expected.size(), 480u * 140);
    // The producer drains on its own queue every 2 ms.
    ASSERT_TRUE(eventually([&] { return driver_->counters().framesAccepted * 480 >= expected.size() - 480 * 2; }));
    const auto received = driver_->receivedSamples();
    const std::size_t n = std::min(received.size(), expected.size());
    ASSERT_GT(n, 480u * 140);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mismatches += received[i] != expected[i] ? 1 : 0;
    }
    EXPECT_EQ(mismatches, 0u);

    ASSERT_FALSE(rig.reports.empty());
    const WorkerSnapshot& s = rig.reports.back().snapshot;
    EXPECT_TRUE(s.privateInputAccepted);
    EXPECT_FALSE(s.rendering);
    EXPECT_EQ(s.deliveryIssue, std::nullopt);
    EXPECT_EQ(s.deliveryRecoveries, 0u);

    rig.worker->stop({});
    rig.flush();
    EXPECT_TRUE(eventually([&] { return driver_->counters().closes == 1; }));
}

TEST_F(PrivateMicrophoneRoute, ProducerFailureLeavesNoRoute)
{
    WorkerRig rig;
    const AudioDevice output = plugIn(rig);
    driver_->withholdChallenge(true);
    const auto message = rig.start(rig.device(WorkerRig::microphone), output);
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("Orvane Mic could not open its private input"), std::string::npos);
    EXPECT_EQ(rig.worker->startFailureCode(), "private_input.open");
    EXPECT_FALSE(rig.ticks.running());
    // The failed start's teardown closed the capture bridge it had opened.
    const auto teardown = rig.events.last("WORKER_TEARDOWN");
    ASSERT_TRUE(teardown);
    EXPECT_EQ(teardown->fields.at("trigger"), "start.failed: " + *message);
    EXPECT_EQ(teardown->fields.at("hadCapture"), "true");
    rig.play(0.5);
    EXPECT_TRUE(rig.reports.empty());
}

// A press in push-to-process mode is confirmed once its first audio has
// left the engine: at once without an output, when the render has played
// it on a loopback output, when the driver accepted it on the private
// microphone.
TEST_F(PrivateMicrophoneRoute, HoldPressIsConfirmedWhenItsAudioLeavesTheEngine)
{
    enum class Shape { metersOnly, loopback, privateMicrophone };
    struct Case {
        const char* name;
        Shape shape;
        double minimumLagMS; // press confirmation after its first processed frame
    };
    const Case cases[] = {
        {"meters only", Shape::metersOnly, 0.0},
        {"loopback", Shape::loopback, 20.0},
        {"private microphone", Shape::privateMicrophone, 0.0},
    };
    const TempFolder folder("orvane-worker");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRig rig(talkingFixture(folder));
        std::optional<AudioDevice> output;
        if (c.shape == Shape::loopback) {
            output = rig.device(WorkerRig::loopback);
        } else if (c.shape == Shape::privateMicrophone) {
            output = plugIn(rig);
        }
        rig.worker->setProcessingGate(ProcessingMode::pushToProcess, false, false, 1);
        rig.worker->setProcessingMode(ProcessingMode::pushToProcess, false, false);
        ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), output, 3), std::nullopt);
        rig.play(0.6);
        ASSERT_FALSE(rig.reports.empty());
        EXPECT_TRUE(rig.reports.back().snapshot.pushStandby);
        EXPECT_EQ(rig.reports.back().snapshot.outputRMS, 0.0f);
        EXPECT_TRUE(rig.gateReports.empty());

        const double pressed = rig.system->hostSeconds();
        rig.worker->noteHoldEvent({true, false, pressed, pressed - 0.01});
        rig.worker->setProcessingGate(ProcessingMode::pushToProcess, true, false, 2);
        rig.worker->setProcessingMode(ProcessingMode::pushToProcess, true, false);
        for (int i = 0; i < 200 && rig.gateReports.empty(); ++i) {
            rig.play(WorkerRig::step);
            if (c.shape == Shape::privateMicrophone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the driver drains in real time
            }
        }
        ASSERT_EQ(rig.gateReports.size(), 1u);
        EXPECT_EQ(rig.gateReports[0].session, 3);
        EXPECT_EQ(rig.gateReports[0].token, 2u);
        EXPECT_TRUE(rig.gateReports[0].confirmed);

        rig.play(0.25);
        const WorkerSnapshot& held = rig.reports.back().snapshot;
        EXPECT_FALSE(held.pushStandby);
        EXPECT_TRUE(held.holdStartedInStandby);
        ASSERT_TRUE(held.holdToFirstDSPMS);
        ASSERT_TRUE(held.sourceToFirstDSPMS);
        ASSERT_TRUE(held.holdToFirstAcceptedMS);
        EXPECT_NEAR(*held.sourceToFirstDSPMS - *held.holdToFirstDSPMS, 10.0, 1e-6);
        EXPECT_GE(*held.holdToFirstAcceptedMS - *held.holdToFirstDSPMS, c.minimumLagMS);
        EXPECT_TRUE(held.onsetClockQualified);
        EXPECT_FALSE(held.onsetReserveExceeded);

        // Another press without a new gate state is not confirmed again.
        rig.worker->noteHoldEvent({true, false, rig.system->hostSeconds(), std::nullopt});
        rig.play(0.2);
        EXPECT_EQ(rig.gateReports.size(), 1u);

        // Release: the 250 ms tail plays out, then the gate is in standby.
        const double released = rig.system->hostSeconds();
        rig.worker->noteHoldEvent({false, false, released, std::nullopt});
        rig.worker->setProcessingGate(ProcessingMode::pushToProcess, false, false, 3);
        rig.worker->setProcessingMode(ProcessingMode::pushToProcess, false, false);
        rig.play(0.5);
        const WorkerSnapshot& idle = rig.reports.back().snapshot;
        ASSERT_TRUE(idle.releaseToStandbyMS);
        EXPECT_GE(*idle.releaseToStandbyMS, 250.0);
        EXPECT_LT(*idle.releaseToStandbyMS, 300.0);
        EXPECT_TRUE(idle.pushStandby);
    }
}

TEST(AudioWorkerDelivery, LateHoldPressIsArmedLate)
{
    // The source time stays within the delay line's reach of the next
    // block; only how late the press was observed decides.
    struct Case {
        double observedAfterSourceMS;
        bool exceeded;
    };
    for (const Case c : {Case{50, true}, Case{30, false}}) {
        SCOPED_TRACE(c.observedAfterSourceMS);
        WorkerRig rig;
        rig.worker->setProcessingGate(ProcessingMode::pushToProcess, false, false, 1);
        rig.worker->setProcessingMode(ProcessingMode::pushToProcess, false, false);
        ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), std::nullopt), std::nullopt);
        rig.play(0.2);
        const double source = rig.system->hostSeconds() - 0.02;
        rig.worker->noteHoldEvent({true, false, source + c.observedAfterSourceMS / 1000.0, source});
        rig.worker->setProcessingGate(ProcessingMode::pushToProcess, true, false, 2);
        rig.worker->setProcessingMode(ProcessingMode::pushToProcess, true, false);
        rig.play(0.21);
        ASSERT_FALSE(rig.reports.empty());
        EXPECT_EQ(rig.reports.back().snapshot.onsetReserveExceeded, c.exceeded);
    }
}

// Waiting for a loopback press to play reads the bridge's statistics every
// tick, and each read resets the bridge's input peak; a clipping burst in
// that wait must still reach the next report.
TEST(AudioWorkerDelivery, InputPeakSurvivesStatisticsReadsBetweenReports)
{
    WorkerRig rig;
    rig.worker->setProcessingGate(ProcessingMode::pushToProcess, false, false, 1);
    rig.worker->setProcessingMode(ProcessingMode::pushToProcess, false, false);
    ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), rig.device(WorkerRig::loopback)), std::nullopt);
    rig.play(0.41);
    const std::size_t reports = rig.reports.size();
    ASSERT_EQ(reports, 2u);
    EXPECT_LT(rig.reports.back().snapshot.inputPeak, 0.2f);

    SimulatedSignal loud;
    loud.kind = SimulatedSignal::Kind::constant;
    loud.level = 0.99;
    rig.system->setSignal(WorkerRig::microphone, loud);
    const double pressed = rig.system->hostSeconds();
    rig.worker->noteHoldEvent({true, false, pressed, std::nullopt});
    rig.worker->setProcessingGate(ProcessingMode::pushToProcess, true, false, 2);
    rig.worker->setProcessingMode(ProcessingMode::pushToProcess, true, false);
    rig.play(0.03);
    rig.system->setSignal(WorkerRig::microphone, SimulatedSignal{});
    rig.play(0.17);
    ASSERT_EQ(rig.reports.size(), reports + 1);
    ASSERT_EQ(rig.gateReports.size(), 1u); // the wait did happen in between
    const WorkerSnapshot& s = rig.reports.back().snapshot;
    EXPECT_GE(s.inputPeak, 0.98f);
    EXPECT_TRUE(s.inputOverload);
    EXPECT_GT(s.inputNearRail, 0u);
}

TEST(AudioWorkerDelivery, ResampledMicrophoneReportsItsConverterAndClock)
{
    const TempFolder folder("orvane-worker");
    WorkerRig rig(talkingFixture(folder, 44100));
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    ASSERT_EQ(mic.rate, 44100);
    ASSERT_EQ(rig.start(mic, rig.device(WorkerRig::loopback)), std::nullopt);
    const double pressed = rig.system->hostSeconds();
    rig.worker->noteHoldEvent({true, false, pressed, pressed});
    rig.play(1.0);
    ASSERT_FALSE(rig.reports.empty());
    const WorkerSnapshot& s = rig.reports.back().snapshot;
    EXPECT_GT(s.converterMS, 1.0);
    EXPECT_LT(s.converterMS, 40.0);
    // Resampled audio has no exact sample times.
    EXPECT_FALSE(s.onsetClockQualified);
    EXPECT_TRUE(s.rendering);
    EXPECT_GE(s.frames, 70); // as of the report at 0.8 s
    EXPECT_GT(s.outputRMS, 0.0f);
    EXPECT_EQ(s.failureCode, std::nullopt);
}

TEST(AudioWorkerDelivery, QuietStopNeedsFiveQuietSecondsOfFlowingFramesAndNothingProtecting)
{
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    fixture.devices[0].signal.kind = SimulatedSignal::Kind::silence;
    WorkerRig rig(std::move(fixture));
    ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), std::nullopt, 5), std::nullopt);
    rig.play(5.3);
    ASSERT_GT(rig.reports.back().snapshot.energyQuietSeconds, 5.0);

    auto ask = [&](double seconds, int session) {
        std::optional<bool> answer;
        rig.worker->stopIfQuiet(seconds, session, [&](bool stopped) { answer = stopped; });
        rig.flush();
        EXPECT_TRUE(answer);
        return answer.value_or(true);
    };
    EXPECT_FALSE(ask(4.9, 5));
    EXPECT_FALSE(ask(std::nan(""), 5));
    EXPECT_FALSE(ask(20, 5));
    EXPECT_FALSE(ask(5, 4));
    rig.worker->setAutomaticPauseProtected(true);
    EXPECT_FALSE(ask(5, 5));
    rig.worker->setAutomaticPauseProtected(false);
    rig.worker->setProcessingMode(ProcessingMode::pushToProcess, true, false);
    EXPECT_FALSE(ask(5, 5));
    rig.worker->setProcessingMode(ProcessingMode::alwaysOn, false, false);
    // Captured audio not yet read by a tick.
    rig.system->advance(0.011);
    EXPECT_FALSE(ask(5, 5));
    EXPECT_EQ(rig.events.count("WORKER_TEARDOWN"), 1u); // only the start's
    rig.play(0.01);

    EXPECT_TRUE(ask(5, 5));
    EXPECT_EQ(rig.events.last("WORKER_TEARDOWN")->fields.at("trigger"), "energy.worker_verified_quiet");
    EXPECT_FALSE(rig.ticks.running());
}

} // namespace
} // namespace ov
