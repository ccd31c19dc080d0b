// Route lifecycle of the audio worker on the simulated audio system: start,
// validation and open failures, replacement, stop, the switch fade and its
// operation token, quiet stops and failures in the middle of a route.

#include "WorkerRig.h"

#include "AudioSystem.h"
#include "MeterMailbox.h"
#include "VoiceProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace ov {
namespace {

using test::WorkerRig;

// Follows routes of the audio worker from start to teardown through what they leave behind: the
// completion's message, the start failure code, the periodic reports and the recorded events. The
// tests start a route on a WorkerRig, move it forward with play(), disturb or replace it, then
// read the newest report and event, clearing the events first where older ones would mislead. An
// ended route shows in its teardown trigger, in stopped ticks and in reports that no longer
// arrive. field() turns a missing record or key into readable text, so a failed lookup shows up as
// a string mismatch instead of an invalid access.
std::string field(const std::optional<testing::RecordedEvent>& record, const std::string& key)
{
    if (!record) {
        return "<no record>";
    }
    const auto it = record->fields.find(key);
    return it == record->fields.end() ? "<no field>" : it->second;
}

TEST(AudioWorkerRoute, MetersOnlyRouteReportsEveryFifthOfASecond)
{
    WorkerRig rig;
    const auto mailbox = rig.worker->meterMailbox();
    ASSERT_TRUE(mailbox);
    // The number matches the session the route is started with below; the packets read from the
    // mailbox later must carry it.
    mailbox->arm(7);

    EXPECT_EQ(rig.start(rig.device(WorkerRig::microphone), std::nullopt, 7), std::nullopt);
    EXPECT_EQ(rig.worker->startFailureCode(), std::nullopt);
    const auto names = rig.events.names();
    ASSERT_GE(names.size(), 2u);
    // A start tears down first even when nothing is running, which is why hadCapture is false
    // here.
    EXPECT_EQ(names[0], "WORKER_TEARDOWN");
    EXPECT_EQ(field(rig.events.last("WORKER_TEARDOWN"), "trigger"), "start.replace_previous_route");
    EXPECT_EQ(field(rig.events.last("WORKER_TEARDOWN"), "hadCapture"), "false");
    const auto started = rig.events.last("WORKER_CAPTURE_STARTED");
    EXPECT_EQ(field(started, "outputUID"), "meters-only");
    EXPECT_EQ(field(started, "inputUID"), WorkerRig::microphone);
    EXPECT_EQ(field(started, "session"), "7");

    rig.play(1.01);
    // 1.01 s holds five intervals of 0.2 s, with 10 ms to spare.
    ASSERT_EQ(rig.reports.size(), 5u);
    for (std::size_t i = 1; i < rig.reports.size(); ++i) {
        const double gap = rig.reports[i].receivedAt - rig.reports[i - 1].receivedAt;
        // A report can only come on a step of the rig, so a gap may run over by up to one step but
        // must not fall short. The 1e-9 absorbs floating-point rounding.
        EXPECT_GE(gap, 0.2 - 1e-9);
        EXPECT_LE(gap, 0.2 + WorkerRig::step + 1e-9);
    }
    const test::Report& last = rig.reports.back();
    EXPECT_EQ(last.session, 7);
    const WorkerSnapshot& s = last.snapshot;
    EXPECT_TRUE(s.capturing);
    EXPECT_FALSE(s.rendering);
    EXPECT_FALSE(s.privateInputAccepted);
    EXPECT_EQ(s.failureCode, std::nullopt);
    EXPECT_EQ(s.error, std::nullopt);
    // Frames are 10 ms long, so about 100 fit in the second played; 90 allows for a slow start.
    EXPECT_GE(s.frames, 90);
    EXPECT_GT(s.inputRMS, 0.05f); // the 0.1 sine: RMS 0.071
    EXPECT_GT(s.cpuPercent, 0.0);
    EXPECT_GT(s.peakFrameMS, 0.0);
    EXPECT_DOUBLE_EQ(s.converterMS, 0.0);
    EXPECT_TRUE(std::isfinite(s.activityMeasuredAt));
    EXPECT_LE(rig.system->hostSeconds() - s.activityMeasuredAt, 0.02);
    EXPECT_NEAR(s.inputPeak, 0.1f, 0.005f);
    EXPECT_FALSE(s.inputOverload);
    EXPECT_FALSE(s.pushStandby);
    EXPECT_GE(s.queuedMS, 0.0);
    // At 48 kHz, 512 frames last 10.7 ms, just under this limit.
    EXPECT_LT(s.queuedMS, 12.0); // at most one 512-frame period waits
    // The first report of a route records the progress event; later ones
    // wait a minute.
    EXPECT_EQ(rig.events.count("AUDIO_PROGRESS"), 1u);

    const auto shown = mailbox->presentation(rig.system->hostSeconds(), false);
    EXPECT_TRUE(shown.armed);
    EXPECT_EQ(shown.packet.session, 7);
    EXPECT_GT(shown.packet.sequence, 90u);
    // A sine of amplitude 0.1 peaks at -20 dB and has an RMS of about -23 dB, so either measure
    // clears -30.
    EXPECT_GT(shown.packet.inputDB, -30.0);

    bool stopped = false;
    rig.worker->stop([&] { stopped = true; });
    rig.flush();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(field(rig.events.last("WORKER_TEARDOWN"), "trigger"), "owner.stop");
    EXPECT_EQ(field(rig.events.last("WORKER_TEARDOWN"), "hadCapture"), "true");
    EXPECT_FALSE(rig.ticks.running());
    // Half a second would bring two more reports if the route were still alive.
    const std::size_t reports = rig.reports.size();
    rig.play(0.5);
    EXPECT_EQ(rig.reports.size(), reports);
}

TEST(AudioWorkerRoute, RefusedRoutesOpenNothing)
{
    WorkerRig rig;
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    const AudioDevice loopback = rig.device(WorkerRig::loopback);
    const AudioDevice speaker = rig.device(WorkerRig::speaker);
    AudioDevice vanished = mic;
    // Only the id changes, so the copy still passes validation as a physical microphone and fails
    // later, when the device is opened.
    vanished.id = 999;
    struct Case {
        const char* name;
        AudioDevice input;
        std::optional<AudioDevice> output;
        std::string code;
        std::string message;
    };
    const std::string validation =
        "Choose a physical microphone and a compatible virtual input; feedback routes are blocked.";
    const std::string cannotOpen = "Cannot open selected devices (Core Audio 560227702)";
    // The last two cases fail with the same message; only the code tells whether the input was
    // being opened alone or together with an output.
    const Case cases[] = {
        {"loopback as microphone", loopback, std::nullopt, "route.validation", validation},
        {"output is the input", mic, mic, "route.validation", validation},
        {"output cannot take routed audio", mic, speaker, "route.validation", validation},
        {"microphone gone, meters only", vanished, std::nullopt, "input.open", cannotOpen},
        {"microphone gone, loopback output", vanished, loopback, "legacy_route.open", cannotOpen},
    };
    int session = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // last() and count() look at everything recorded so far, so events of the previous case
        // must go first.
        rig.events.clear();
        EXPECT_EQ(rig.start(c.input, c.output, session), c.message);
        EXPECT_EQ(rig.worker->startFailureCode(), c.code);
        const auto failed = rig.events.last("WORKER_START_FAILED");
        EXPECT_EQ(field(failed, "trigger"), c.code);
        EXPECT_EQ(field(failed, "reason"), c.message);
        EXPECT_EQ(field(failed, "session"), std::to_string(session));
        // A refused start is cleaned up by a teardown of its own, whose trigger carries the
        // message after a fixed prefix.
        EXPECT_EQ(field(rig.events.last("WORKER_TEARDOWN"), "trigger"), "start.failed: " + c.message);
        EXPECT_EQ(rig.events.count("WORKER_CAPTURE_STARTED"), 0u);
        EXPECT_FALSE(rig.ticks.running());
        ++session;
    }
    // A good start clears the code again.
    EXPECT_EQ(rig.start(mic, loopback, session), std::nullopt);
    EXPECT_EQ(rig.worker->startFailureCode(), std::nullopt);
}

TEST(AudioWorkerRoute, SecondStartTearsDownTheRunningRouteFirst)
{
    WorkerRig rig;
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    ASSERT_EQ(rig.start(mic, std::nullopt, 1), std::nullopt);
    rig.play(0.3);
    // Drops the first start's events, so that records[0] is the first thing the second start does.
    rig.events.clear();
    ASSERT_EQ(rig.start(mic, rig.device(WorkerRig::loopback), 2), std::nullopt);
    const auto records = rig.events.records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].event, "WORKER_TEARDOWN");
    EXPECT_EQ(records[0].fields.at("trigger"), "start.replace_previous_route");
    EXPECT_EQ(records[0].fields.at("hadCapture"), "true");
    // The teardown is recorded under the old route's session, and with its frame count not yet
    // reset, although the start that causes it belongs to session 2.
    EXPECT_EQ(records[0].fields.at("session"), "1");
    EXPECT_NE(records[0].fields.at("frames"), "0");
    EXPECT_EQ(records.back().event, "WORKER_CAPTURE_STARTED");
    EXPECT_EQ(records.back().fields.at("outputUID"), WorkerRig::loopback);
    rig.play(0.25);
    ASSERT_FALSE(rig.reports.empty());
    EXPECT_EQ(rig.reports.back().session, 2);
    EXPECT_TRUE(rig.reports.back().snapshot.rendering);
}

TEST(AudioWorkerRoute, SwitchFadeTearsDownAfterFortyMillisecondsUnlessSuperseded)
{
    WorkerRig rig;
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    const AudioDevice loopback = rig.device(WorkerRig::loopback);

    ASSERT_EQ(rig.start(mic, loopback, 1), std::nullopt);
    rig.play(0.3);
    bool switched = false;
    rig.worker->stopForSwitch([&] { switched = true; });
    // Up to 400 rounds of at least 1 ms each give the 40 ms fade ten times its length in real
    // time; the loop ends as soon as the completion has run.
    for (int i = 0; i < 400 && !switched; ++i) {
        rig.play(WorkerRig::step); // the delay runs on the real clock
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(switched);
    EXPECT_EQ(field(rig.events.last("WORKER_TEARDOWN"), "trigger"), "device.transition");
    EXPECT_FALSE(rig.ticks.running());

    // A start within the fade takes over: no delayed teardown, no completion.
    ASSERT_EQ(rig.start(mic, loopback, 2), std::nullopt);
    rig.events.clear();
    bool superseded = false;
    rig.worker->stopForSwitch([&] { superseded = true; });
    ASSERT_EQ(rig.start(mic, loopback, 3), std::nullopt);
    // Three times the fade in real time, so a delayed teardown that was still pending would have
    // come due. The flush then lets the worker run whatever the delay queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    rig.flush();
    rig.play(0.5);
    EXPECT_FALSE(superseded);
    // The third start makes a teardown of its own, so the check is on the trigger and not on the
    // absence of teardowns.
    for (const auto& record : rig.events.records()) {
        if (record.event == "WORKER_TEARDOWN") {
            EXPECT_NE(record.fields.at("trigger"), "device.transition");
        }
    }
    ASSERT_FALSE(rig.reports.empty());
    EXPECT_EQ(rig.reports.back().session, 3);
    EXPECT_EQ(rig.reports.back().snapshot.failureCode, std::nullopt);
}

TEST(AudioWorkerRoute, FailuresInTheMiddleOfARouteEndItWithOneReport)
{
    struct Case {
        const char* name;
        bool loopbackOutput;
        // Applied to the simulated system once the route has run for half a second.
        std::function<void(SimulatedAudioSystem&)> fault;
        std::string code;
        std::string message;
    };
    // The 5 s stalls outlast both the 2 s limit and the 2.6 s played after the fault, so the
    // device cannot recover before the worker gives up. The unplugged microphone fails through a
    // callback error instead.
    const Case cases[] = {
        {"microphone unplugged", false, [](SimulatedAudioSystem& s) { s.removeDevice(WorkerRig::microphone); },
         "hal.callback_error", "Audio callback failed (Core Audio 560227702)"},
        {"microphone stalls", false, [](SimulatedAudioSystem& s) { s.stall(WorkerRig::microphone, 5.0); },
         "input.no_callbacks_2s", "Selected microphone stopped delivering audio"},
        {"output stalls", true, [](SimulatedAudioSystem& s) { s.stall(WorkerRig::loopback, 5.0); },
         "legacy_output.no_callbacks_2s", "Selected output stopped requesting audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each fault ends its route and changes the simulated devices, so every case gets a rig of
        // its own.
        WorkerRig rig;
        const std::optional<AudioDevice> output =
            c.loopbackOutput ? std::optional(rig.device(WorkerRig::loopback)) : std::nullopt;
        ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), output, 4), std::nullopt);
        rig.play(0.5);
        // Reports from this index on were made after the fault.
        const std::size_t healthy = rig.reports.size();
        c.fault(*rig.system);
        rig.play(2.6);
        // 2.6 s hold at most 13 regular reports at 0.2 s each; the failure report makes 14.
        ASSERT_EQ(rig.reports.size() - healthy <= 14, true);
        const test::Report& failed = rig.reports.back();
        EXPECT_EQ(failed.session, 4);
        EXPECT_EQ(failed.snapshot.failureCode, c.code);
        EXPECT_EQ(failed.snapshot.error, c.message);
        // Stops before the last report: those between the fault and the failure must not carry a
        // failure code, which leaves exactly one that does.
        for (std::size_t i = healthy; i + 1 < rig.reports.size(); ++i) {
            EXPECT_EQ(rig.reports[i].snapshot.failureCode, std::nullopt);
        }
        const auto failure = rig.events.last("WORKER_FAILURE");
        EXPECT_EQ(field(failure, "trigger"), c.code);
        EXPECT_EQ(field(failure, "reason"), c.message);
        // The teardown is triggered by the failure's own code, which tells it apart from a stop by
        // the owner or a replacement.
        EXPECT_EQ(field(rig.events.last("WORKER_TEARDOWN"), "trigger"), c.code);
        EXPECT_FALSE(rig.ticks.running());
        // The failure report is the route's last.
        const std::size_t count = rig.reports.size();
        rig.play(0.5);
        EXPECT_EQ(rig.reports.size(), count);
    }
}

} // namespace
} // namespace ov
