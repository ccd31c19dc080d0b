// Push to process end to end: the service on the real engine and the
// simulated audio system, a hand-held shortcut on the fake keyboard, and
// what reaches the BlackHole loopback. Audio arrives only while the shortcut
// is held, plus the release tail; the rest is silence.

#include "FakeShortcutObserver.h"
#include "SimulatedServiceFixture.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace ov::testing {
namespace {

constexpr const char* loopbackUID = "BlackHole2ch_UID";
constexpr double sampleRate = 48000;
// Anything above this is sound: the sine under test peaks at 0.1.
constexpr float silence = 1e-4f;

class PushToProcessSimulatedTest : public SimulatedServiceRig {
public:
    PushToProcessSimulatedTest()
    {
        store.setString("selectedInputUID", "BuiltInMicrophoneDevice");
        store.setString("selectedOutputUID", loopbackUID);
        store.setString("processingMode", "pushToProcess");
        makeService(CaptureSelectionMode::selectedDevice,
                    [this](AudioService::Parameters& p) { p.makeShortcutObserver = keyboard.factory(); });
    }
    // The observer the service holds points at the keyboard.
    ~PushToProcessSimulatedTest() override { service.reset(); }

    FakeKeyboard keyboard;
};

TEST_F(PushToProcessSimulatedTest, AudioIsDeliveredOnlyWhileHeldAndDuringTheReleaseTail)
{
    // Without noise reduction and leveling the microphone's sine goes on
    // unchanged, so only the gate decides what is heard.
    service->setNoiseReduction(false);
    service->setAutomaticLeveling(false);
    service->start();
    play(1.0);
    ASSERT_TRUE(service->isRunning()) << service->status();
    ASSERT_TRUE(keyboard.live) << "push to process observes while requested";
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::standby);

    ASSERT_TRUE(system->recordOutput(loopbackUID, static_cast<std::size_t>(sampleRate * 4)));
    const double recordedFrom = system->hostSeconds();
    play(0.5);
    const double heldAt = system->hostSeconds();
    keyboard.live->hold({service->holdTriggers().front().id}, heldAt);
    play(1.0);
    EXPECT_TRUE(service->shortcutHeld());
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::processing) << "the engine confirmed";
    const double releasedAt = system->hostSeconds();
    keyboard.live->release(releasedAt);
    play(0.1);
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::releaseTail);
    play(1.4);
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::standby);

    const std::vector<float> heard = system->recordedOutput(loopbackUID);
    ASSERT_GT(heard.size(), static_cast<std::size_t>(sampleRate * 2.9));
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (std::fabs(heard[i]) > silence) {
            first = first.value_or(i);
            last = i;
        }
    }
    ASSERT_TRUE(first) << "nothing was delivered";
    const auto at = [recordedFrom](std::size_t index) { return recordedFrom + double(index) / sampleRate; };
    // One device period (512 frames, 11 ms) of slack on the recording's start.
    EXPECT_GE(at(*first), heldAt - 0.011) << "silence before the hold";
    EXPECT_LE(at(*first), heldAt + 0.15) << "the hold is heard at once";
    EXPECT_GE(at(last), releasedAt + 0.2) << "the release tail is delivered";
    EXPECT_LE(at(last), releasedAt + 0.45) << "and then silence";

    // Sound all through the hold, with no gap.
    double energy = 0;
    std::size_t quiet = 0;
    const auto from = static_cast<std::size_t>((heldAt + 0.2 - recordedFrom) * sampleRate);
    const auto to = static_cast<std::size_t>((releasedAt - recordedFrom) * sampleRate);
    for (std::size_t i = from; i < to; ++i) {
        energy += double(heard[i]) * heard[i];
        quiet += std::fabs(heard[i]) <= silence ? 1 : 0;
    }
    EXPECT_NEAR(std::sqrt(energy / double(to - from)), 0.1 / std::sqrt(2.0), 0.01) << "the sine at its level";
    EXPECT_LT(quiet, (to - from) / 50) << "only the sine's zero crossings are quiet";
}

} // namespace
} // namespace ov::testing

namespace ov::testing {
namespace {

// The energy rules in push to process: a standby that nobody uses is quiet
// (nothing is processed or delivered), so the sleep timer and the lock rule
// pause it like a quiet Always On stream would be paused if Always On did
// not hold them off; a hold protects processing; Always On never pauses.
class PushEnergyTest : public PushToProcessSimulatedTest {
public:
    // Starts processing and plays until the route runs; the clock's time
    // of the start.
    double startRunning()
    {
        const double at = system->hostSeconds();
        service->start();
        play(1.0);
        EXPECT_TRUE(service->isRunning()) << service->status();
        return at;
    }

    // Plays until `seconds` after `from`, second by second, and returns the
    // time at which processing stopped being requested (nothing if it did
    // not).
    std::optional<double> playUntilPaused(double from, double seconds)
    {
        while (system->hostSeconds() < from + seconds) {
            play(1.0);
            if (!service->requested())
                return system->hostSeconds() - from;
        }
        return std::nullopt;
    }

    bool paused(EnergyPauseReason reason) const
    {
        return !service->requested() && !service->isRunning() && service->energy().reason() == reason;
    }
};

TEST_F(PushEnergyTest, InStandbyTheSleepTimerPausesAfterItsQuietGrace)
{
    const double started = startRunning();
    ASSERT_TRUE(keyboard.live);
    ASSERT_EQ(service->processingPresentation(), ProcessingPresentation::standby);
    service->energy().startSleepTimer(1);
    const std::optional<double> pausedAfter = playUntilPaused(started, 70);
    ASSERT_TRUE(pausedAfter) << "the timer never paused the standby";
    // Due at 60 s with 60 s of quiet behind it: the next refresh asks, the
    // engine confirms the standby's quiet.
    EXPECT_GE(*pausedAfter, 60.0);
    EXPECT_LE(*pausedAfter, 63.0);
    EXPECT_TRUE(paused(EnergyPauseReason::timer));
    EXPECT_FALSE(keyboard.live) << "the pause ends observation";
}

TEST_F(PushEnergyTest, AHoldDuringTheGraceKeepsProcessing)
{
    const double started = startRunning();
    service->energy().startSleepTimer(1);
    ASSERT_FALSE(playUntilPaused(started, 50));
    keyboard.live->hold({service->holdTriggers().front().id}, system->hostSeconds());
    // Held past the timer's due time: processing goes on.
    ASSERT_FALSE(playUntilPaused(started, 75)) << "a hold was cut by the timer";
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::processing);
    keyboard.live->release(system->hostSeconds());
    // Released: the timer waits for its 20 s of quiet again, then pauses.
    const std::optional<double> pausedAfter = playUntilPaused(started, 100);
    ASSERT_TRUE(pausedAfter);
    EXPECT_GT(*pausedAfter, 75.0);
    EXPECT_TRUE(paused(EnergyPauseReason::timer));
}

TEST_F(PushEnergyTest, InStandbyLockingPausesAfterTheGraceAndUnlockingResumes)
{
    service->energy().configure([](EnergySettings& s) {
        s.pauseOnLock = true;
        s.resumeAfterUnlock = true;
        s.postSpeechGraceSeconds = 45;
    });
    const double started = startRunning();
    service->energy().setLocked(true);
    const std::optional<double> pausedAfter = playUntilPaused(started, 55);
    ASSERT_TRUE(pausedAfter) << "locking never paused the standby";
    EXPECT_GE(*pausedAfter, 45.0);
    EXPECT_LE(*pausedAfter, 48.0);
    EXPECT_TRUE(paused(EnergyPauseReason::lock));

    // The pause fades the route out; the worker tears it down 40 ms later
    // on its own queue's real clock.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service->busy() && std::chrono::steady_clock::now() < patience) {
        play(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(service->busy()) << service->status();
    service->energy().setLocked(false);
    play(2.0);
    EXPECT_TRUE(service->requested());
    EXPECT_TRUE(service->isRunning()) << service->status();
    EXPECT_TRUE(keyboard.live) << "observing again";
}

TEST_F(PushEnergyTest, AlwaysOnNeverPauses)
{
    service->setProcessingMode(ProcessingMode::alwaysOn);
    service->energy().configure([](EnergySettings& s) {
        s.pauseOnLock = true;
        s.postSpeechGraceSeconds = 15;
    });
    const double started = startRunning();
    service->energy().startSleepTimer(1);
    service->energy().setLocked(true);
    // Past the lock's grace and the timer's due time with its quiet grace.
    EXPECT_FALSE(playUntilPaused(started, 64));
    EXPECT_TRUE(service->isRunning());
}

} // namespace
} // namespace ov::testing
