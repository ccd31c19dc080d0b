// Listen Live: which outputs may carry it, the silent start and the 30 ms
// volume ramp, the immediate mute from the main thread, and its end on
// every route change and when the headphones stop.

#include "WorkerRig.h"

#include "AudioSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {
namespace {

using test::WorkerRig;

// Drives the worker's headphone listening on a simulated rig and checks both what it reports and
// what the headset would hear. Each test starts a route from the microphone, turns listening on
// through listen(), moves simulated time forward, then reads the newest snapshot or the samples
// recorded at the headset. Order matters: listening is refused until a route runs, and
// recordOutput() has to precede the stretch being measured. Snapshots come about every 0.2 s,
// which is why 0.21 s is played before one is read.
constexpr const char* refused = "Choose headphones and start processing before listening.";

// A USB output whose name says nothing about its kind.
SimulatedFixture fixtureWithUnknownOutput()
{
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    SimulatedDeviceSpec out;
    out.uid = "USBAudioOut:1";
    out.name = "USB Audio Out";
    out.transport = AudioTransport::usb;
    out.rate = 44100;
    // 441 frames at 44100 Hz make a 10 ms buffer.
    out.bufferFrames = 441;
    out.outputStreams = {SimulatedStream{2, 0}};
    fixture.devices.push_back(out);
    return fixture;
}

std::optional<std::string> listen(WorkerRig& rig, const std::optional<AudioDevice>& device, bool confirmed = false)
{
    bool completed = false;
    std::optional<std::string> result;
    rig.worker->setMonitoring(device, confirmed, [&](const std::optional<std::string>& message) {
        completed = true;
        result = message;
    });
    // The callback writes to locals by reference, so it has to run before this function returns.
    // The check on completed matters because a callback that did not run would leave result empty,
    // which reads as success.
    rig.flush();
    EXPECT_TRUE(completed);
    return result;
}

// Largest absolute sample in the half-open range [from, to), with to cut to the recording's
// length. An empty range gives 0, the same as silence, so a caller that needs proof of silence
// must also check that samples exist. NaN samples are passed over, because std::max keeps p when
// the comparison is false.
float peak(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float p = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        p = std::max(p, std::fabs(samples[i]));
    }
    return p;
}

TEST(AudioWorkerMonitor, OnlyHeadphonesBesideARunningRoute)
{
    WorkerRig rig(fixtureWithUnknownOutput());
    const AudioDevice headset = rig.device(WorkerRig::headset);
    EXPECT_EQ(listen(rig, headset), refused); // no route yet
    ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), std::nullopt), std::nullopt);

    struct Case {
        const char* uid;
        bool confirmed;
        std::optional<std::string> result;
    };
    // Confirmation only helps the output of unknown kind: the speaker and the loopback stay
    // refused with it, and the headset needs none.
    const Case cases[] = {
        {WorkerRig::speaker, true, refused},
        {WorkerRig::loopback, true, refused},
        {"USBAudioOut:1", false, refused},
        {"USBAudioOut:1", true, std::nullopt},
        {WorkerRig::headset, false, std::nullopt},
    };
    // All cases share one route. The accepted ones come last, so listening is still on when the
    // empty device turns it off below.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + (c.confirmed ? " confirmed" : ""));
        EXPECT_EQ(listen(rig, rig.device(c.uid), c.confirmed), c.result);
        rig.play(0.21);
        ASSERT_FALSE(rig.reports.empty());
        EXPECT_EQ(rig.reports.back().snapshot.monitoring, !c.result.has_value());
        EXPECT_EQ(rig.reports.back().snapshot.monitorError, c.result);
    }
    // No device turns it off and clears nothing but the bridge.
    EXPECT_EQ(listen(rig, std::nullopt), std::nullopt);
    rig.play(0.21);
    EXPECT_FALSE(rig.reports.back().snapshot.monitoring);
}

// The microphone's 0.1 sine passes the bypassed chain unchanged, so the
// headphones' level shows the gain.
TEST(AudioWorkerMonitor, StartsSilentAndRampsToTheClampedVolumeIn30ms)
{
    struct Case {
        float volume;
        float level;
    };
    // The expected level is 0.1 times the volume clamped to 0..1: 2.0 counts as 1 and gives 0.1,
    // 0.5 gives 0.05, and both -1 and NaN give silence.
    const Case cases[] = {{1.0f, 0.1f}, {2.0f, 0.1f}, {0.5f, 0.05f}, {-1.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        // A new rig for each case, so that no volume set by an earlier case can end the initial
        // silence.
        WorkerRig rig;
        ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), std::nullopt, 1, false, true), std::nullopt);
        ASSERT_EQ(listen(rig, rig.device(WorkerRig::headset)), std::nullopt);
        ASSERT_TRUE(rig.system->recordOutput(WorkerRig::headset, 48000 * 2));
        rig.play(0.3);
        // Marks where the silent part of the recording ends; the search for the onset starts here.
        const std::size_t silentUntil = rig.system->recordedOutput(WorkerRig::headset).size();
        EXPECT_EQ(peak(rig.system->recordedOutput(WorkerRig::headset), 0, silentUntil), 0.0f);

        rig.worker->setMonitorVolume(c.volume);
        rig.play(0.3);
        const auto heard = rig.system->recordedOutput(WorkerRig::headset);
        const auto onset = std::find_if(heard.begin() + std::ptrdiff_t(silentUntil), heard.end(),
                                        [](float x) { return x != 0.0f; });
        // With a gain of zero there is no onset to measure from, so the case ends before
        // heard.end() could be used as a position.
        if (c.level == 0.0f) {
            EXPECT_EQ(onset, heard.end());
            continue;
        }
        ASSERT_NE(onset, heard.end());
        const auto first = std::size_t(onset - heard.begin());
        // The gain moves 1/1440 per sample: 480 samples in it is at most 1/3.
        EXPECT_LT(peak(heard, first, first + 480), 0.1f / 3 + 0.005f);
        // 1440 samples are 30 ms at 48 kHz, so the ramp is over and this window holds the steady
        // level.
        EXPECT_NEAR(peak(heard, first + 1440, first + 4800), c.level, 0.01f);
    }
}

TEST(AudioWorkerMonitor, MuteSilencesAtOnceThenTheQueueClosesListening)
{
    WorkerRig rig;
    ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), std::nullopt, 1, false, true), std::nullopt);
    ASSERT_EQ(listen(rig, rig.device(WorkerRig::headset)), std::nullopt);
    rig.worker->setMonitorVolume(1);
    rig.play(0.3);
    // Recording starts only after the volume has had 0.3 s to ramp up, so it holds nothing from
    // before the mute.
    ASSERT_TRUE(rig.system->recordOutput(WorkerRig::headset, 48000));

    // On the calling thread, before the worker queue runs anything: the
    // next render callback of the headphones is silent.
    rig.worker->muteMonitor();
    rig.system->advance(0.1);
    const auto muted = rig.system->recordedOutput(WorkerRig::headset);
    // An empty recording would also have a peak of 0. At 48 kHz, 0.1 s is 4800 samples, so 4000
    // leaves some slack.
    ASSERT_GE(muted.size(), 4000u);
    EXPECT_EQ(peak(muted, 0, muted.size()), 0.0f);

    EXPECT_EQ(listen(rig, std::nullopt), std::nullopt);
    rig.play(0.21);
    ASSERT_FALSE(rig.reports.empty());
    EXPECT_FALSE(rig.reports.back().snapshot.monitoring);
    EXPECT_EQ(rig.reports.back().snapshot.monitorError, std::nullopt);
}

TEST(AudioWorkerMonitor, EveryRouteChangeTurnsListeningOff)
{
    WorkerRig rig;
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    const AudioDevice loopback = rig.device(WorkerRig::loopback);
    // Plays past one report interval first; otherwise the newest report could still describe the
    // state before the change under test.
    auto listening = [&] {
        rig.play(0.21);
        return !rig.reports.empty() && rig.reports.back().snapshot.monitoring;
    };

    ASSERT_EQ(rig.start(mic, std::nullopt, 1), std::nullopt);
    ASSERT_EQ(listen(rig, rig.device(WorkerRig::headset)), std::nullopt);
    ASSERT_TRUE(listening());
    ASSERT_EQ(rig.start(mic, loopback, 2), std::nullopt);
    EXPECT_FALSE(listening());

    ASSERT_EQ(listen(rig, rig.device(WorkerRig::headset)), std::nullopt);
    rig.worker->setMonitorVolume(1);
    ASSERT_TRUE(listening());
    // A switch mutes at once, then its teardown closes Listen Live.
    ASSERT_TRUE(rig.system->recordOutput(WorkerRig::headset, 48000));
    rig.worker->stopForSwitch({});
    rig.system->advance(0.03);
    // The recording is far shorter than 48000 samples; peak() cuts the range to what is there.
    EXPECT_EQ(peak(rig.system->recordedOutput(WorkerRig::headset), 0, 48000), 0.0f);
    ASSERT_EQ(rig.start(mic, loopback, 3), std::nullopt);
    EXPECT_FALSE(listening());
    EXPECT_EQ(listen(rig, rig.device(WorkerRig::headset)), std::nullopt);
    rig.worker->stop({});
    // The stop has to finish before recording begins, or the tail of the old route could be
    // recorded.
    rig.flush();
    // After the stop nothing listens: the headphones only hear silence.
    ASSERT_TRUE(rig.system->recordOutput(WorkerRig::headset, 48000));
    rig.system->advance(0.2);
    EXPECT_EQ(peak(rig.system->recordedOutput(WorkerRig::headset), 0, 48000), 0.0f);
}

TEST(AudioWorkerMonitor, HeadphonesThatStopEndListeningButNotTheRoute)
{
    WorkerRig rig;
    ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), std::nullopt), std::nullopt);
    ASSERT_EQ(listen(rig, rig.device(WorkerRig::headset)), std::nullopt);
    rig.play(0.5);
    ASSERT_TRUE(rig.reports.back().snapshot.monitoring);
    rig.system->removeDevice(WorkerRig::headset);
    rig.play(2.5);
    const WorkerSnapshot& s = rig.reports.back().snapshot;
    EXPECT_FALSE(s.monitoring);
    EXPECT_EQ(s.monitorError, "Headphones stopped responding. Listening is off; reconnect and enable it again.");
    // Losing the headphones is a listening error, not a route failure: the message goes to
    // monitorError while capture and the ticks carry on.
    EXPECT_EQ(s.failureCode, std::nullopt);
    EXPECT_TRUE(s.capturing);
    EXPECT_TRUE(rig.ticks.running());
}

} // namespace
} // namespace ov
