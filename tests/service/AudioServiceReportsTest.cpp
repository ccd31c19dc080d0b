// Engine reports, the report watchdog, recovery back-off, the metrics line
// and the settling timer.

#include "AudioServiceFixture.h"

namespace ov::testing {
namespace {

// The watchdog runs inside the periodic refresh and compares the age of the last evidence with a
// limit of 2.5 s.
TEST_F(AudioServiceTest, TheWatchdogMarksSilenceOnceAndAReportClearsIt)
{
    make();
    startLive();
    advance(2.5);
    fire(AudioService::refreshSeconds);
    EXPECT_FALSE(service->workerReportStale()) << "2.5 s is not yet more than 2.5 s";
    advance(0.1);
    fire(AudioService::refreshSeconds);
    // The second tick finds the engine already marked stale. The event belongs to the transition,
    // so the count stays at one.
    fire(AudioService::refreshSeconds);
    EXPECT_TRUE(service->workerReportStale());
    EXPECT_EQ(events.count("WORKER_REPORT_STALE"), 1u);
    EXPECT_EQ(events.last("WORKER_REPORT_STALE")->fields.at("trigger"), "refresh()");
    EXPECT_EQ(service->energyStatusTitle(), "Audio engine unresponsive");
    EXPECT_EQ(service->routeNotice(), "Audio engine health updates stopped. Delivery is unverified; waiting for the "
                                      "existing engine. Stop remains available.");
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::unavailable);

    // One fresh report clears the mark and restores the presentation. The route is not reopened
    // for this.
    worker->report(worker->lastSession(), liveSnapshot());
    EXPECT_FALSE(service->workerReportStale());
    EXPECT_EQ(events.last("WORKER_REPORT_RESUMED")->fields.at("reason"), "Existing engine resumed health reports");
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::processing);
}

// The watchdog needs a first capturing report to measure from. Ten seconds is four times its
// limit, yet a route that is still waiting for audio is not called stale.
TEST_F(AudioServiceTest, TheWatchdogWaitsForTheFirstAudio)
{
    make();
    service->start();
    worker->completeStart(); // started, no capturing report yet
    advance(10);
    fire(AudioService::refreshSeconds);
    EXPECT_FALSE(service->workerReportStale());
    EXPECT_EQ(events.count("WORKER_REPORT_STALE"), 0u);
}

TEST_F(AudioServiceTest, AQueuedReportWithOldEvidenceOnlyMarksTheEngineStale)
{
    make();
    startLive();
    WorkerSnapshot old = liveSnapshot();
    // The report arrives now, but its evidence is 2.6 s old and so beyond the 2.5 s limit. Age is
    // taken from the measurement time, so a queue that drains late cannot make the engine look
    // healthy.
    old.activityMeasuredAt = uptime - 2.6;
    // A recognizable frame count, used below to show that the old report did not replace the
    // telemetry.
    old.frames = 999;
    worker->report(worker->lastSession(), old);
    EXPECT_TRUE(service->workerReportStale());
    EXPECT_EQ(events.last("WORKER_REPORT_STALE")->fields.at("reason"),
              "Queued report contains stale capture evidence");
    EXPECT_NE(service->telemetry().value().frames, 999) << "not shown";
}

// Two separate filters are tested with the same marked snapshot: first a wrong session number,
// then the right session while the service is busy.
TEST_F(AudioServiceTest, ReportsOfAnotherSessionOrDuringAnOperationAreIgnored)
{
    make();
    startLive();
    const int session = worker->lastSession();
    WorkerSnapshot other = liveSnapshot();
    other.frames = 7;
    worker->report(session - 1, other);
    EXPECT_NE(service->telemetry().value().frames, 7);
    service->prepareForSleep(); // busy: only failures would count
    worker->report(session, other);
    EXPECT_NE(service->telemetry().value().frames, 7);
}

// Consecutive failures wait 3, 6, 12, 24 s, then 30 s for good.
TEST_F(AudioServiceTest, RecoveryBacksOffAndReopensWhenTheDelayHasPassed)
{
    // On the built-in microphone: a failing external one would move to the
    // built-in safety fallback instead of waiting for its own retry.
    store.setString("selectedInputUID", builtIn.uid);
    make();
    service->start();
    // Each wait doubles the one before, and the next doubling after 24 would give 48, which is cut
    // to 30. The repeated 30s show that the limit holds on later failures.
    const std::vector<int> delays{3, 6, 12, 24, 30, 30, 30};
    for (const int delay : delays) {
        SCOPED_TRACE(delay);
        // Answers the pending start with a failure. Each pass uses up one start, and the assertion
        // at the end of the pass guarantees that recovery has queued exactly one more for the next
        // pass.
        worker->completeStart("Selected microphone stopped delivering audio", "input.open");
        EXPECT_EQ(service->status(), "Selected microphone stopped delivering audio. Reconnecting selected devices in " +
                                         std::to_string(delay) + " seconds. Stop cancels recovery.");
        EXPECT_EQ(service->lastRouteError(), "Selected microphone stopped delivering audio");
        EXPECT_TRUE(service->requested());
        EXPECT_EQ(service->energyStatusTitle(), "Reconnecting");
        EXPECT_EQ(service->routeNotice(), service->status());
        // Stops half a second short of the deadline, for example at 2.5 s of 3. The refresh tick
        // is what looks at the deadline, so it has to be fired on both sides of it.
        advance(delay - 0.5);
        fire(AudioService::refreshSeconds);
        EXPECT_TRUE(worker->starts.empty()) << "not before the delay";
        advance(0.5);
        fire(AudioService::refreshSeconds);
        ASSERT_EQ(worker->starts.size(), 1u);
    }
    // One event for each failed start, seven in all.
    EXPECT_EQ(events.count("ROUTE_RECOVERY_SCHEDULED"), delays.size());

    // A live report restarts the count.
    worker->completeStart();
    // A completed start is followed here by live audio. This report clears the route error and
    // puts the back-off at its beginning again.
    worker->report(worker->lastSession(), liveSnapshot());
    EXPECT_FALSE(service->lastRouteError());
    WorkerSnapshot failed = liveSnapshot();
    // This failure comes in a report of a running route rather than as the answer to a start. It
    // uses the same back-off, and without the reset the text would name 30 seconds.
    failed.error = "Selected microphone stopped delivering audio";
    failed.failureCode = "input.no_callbacks_2s";
    worker->report(worker->lastSession(), failed);
    EXPECT_NE(service->status().find(" in 3 seconds."), std::string::npos);

    service->stop("menu.processing_action"); // stop cancels recovery
    worker->completeStop();
    // Sixty seconds is longer than the longest delay, so an empty start list means that recovery
    // was cancelled and not merely still waiting.
    advance(60);
    fire(AudioService::refreshSeconds);
    EXPECT_TRUE(worker->starts.empty());
}

// An engine failure in priority mode: which failures count against the
// microphone, so that the saved order moves on to the next one.
TEST_F(AudioServiceTest, PriorityModeBlamesTheMicrophoneOnlyForInputFailures)
{
    // The output matters as well as the code: the same callback error counts against the
    // microphone with the private output but not with the loopback.
    struct Case {
        const char* code;
        bool privateOutput;
        bool blamesMicrophone;
    };
    const std::vector<Case> cases{
        {"input.no_callbacks_2s", false, true},
        {"hal.callback_error", true, true},
        {"hal.callback_error", false, false},
        {"legacy_output.no_callbacks_2s", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.privateOutput ? " private" : " loopback"));
        restart();
        devices = {desk, builtIn, c.privateOutput ? privateMicrophone() : loopbackDevice()};
        store.setString("selectedOutputUID", c.privateOutput ? AudioDevice::ownedInputUID : "BlackHole2ch_UID");
        // The override makes the desk microphone the first choice, so a failure that is blamed on
        // the input is counted under its UID.
        store.setString("manualInputOverrideUID", desk.uid);
        make(CaptureSelectionMode::priority);
        service->start();
        advance(1.5); // the microphone has been present long enough
        fire(AudioService::settlingSeconds);
        ASSERT_EQ(worker->starts.size(), 1u);
        worker->completeStart();
        worker->report(worker->lastSession(), liveSnapshot());
        // The settling timer has to be gone before the failure is reported. Only then does the
        // single live timer checked below prove that the failure started a new one.
        fire(AudioService::settlingSeconds); // settled on the live microphone
        ASSERT_EQ(timers.live(AudioService::settlingSeconds), 0);

        WorkerSnapshot failed = liveSnapshot();
        // The text is the same in all rows. Only the failure code and the output differ, so the
        // blame cannot have come from the wording.
        failed.error = "Audio callback failed (Core Audio -1)";
        failed.failureCode = c.code;
        worker->report(worker->lastSession(), failed);
        EXPECT_EQ(events.last("WORKER_FAILED")->fields.at("trigger"), c.code);
        EXPECT_FALSE(service->isRunning());
        EXPECT_EQ(service->monitorMessage(),
                  "Listening paused because processing stopped. Enable it again after the route recovers.");
        EXPECT_EQ(service->priorityFailures().count(desk.uid), c.blamesMicrophone ? 1u : 0u);
        EXPECT_EQ(timers.live(AudioService::settlingSeconds), 1) << "every priority failure settles again";
        // The telemetry returns to a default snapshot, so the levels of the failed route do not
        // stay on display.
        EXPECT_EQ(service->telemetry().value(), WorkerSnapshot{});
    }
}

// The status names the destination and depends on its own evidence of delivery: rendering for the
// loopback, acceptance for the private microphone, and neither for meters only.
TEST_F(AudioServiceTest, ALiveReportSetsTheStatusOfItsDestination)
{
    struct Case {
        const char* name;
        std::string outputUID;
        std::function<void(WorkerSnapshot&)> edit;
        const char* status;
    };
    const std::vector<Case> cases{
        {"meters only", "", [](WorkerSnapshot&) {}, "Processing locally · meters only"},
        {"loopback rendering", "BlackHole2ch_UID", [](WorkerSnapshot&) {}, "Sending to BlackHole 2ch"},
        {"loopback silent", "BlackHole2ch_UID", [](WorkerSnapshot& s) { s.rendering = false; },
         "Waiting for output callbacks…"},
        {"private microphone", AudioDevice::ownedInputUID,
         [](WorkerSnapshot& s) {
             // With rendering off, a loopback would be waiting for callbacks. Acceptance of the
             // private input is enough for this destination.
             s.rendering = false;
             s.privateInputAccepted = true;
         },
         "Feeding Orvane Mic · private input"},
        {"delivery issue", "BlackHole2ch_UID", [](WorkerSnapshot& s) { s.deliveryIssue = "Output stalled"; },
         "Output stalled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        devices = {desk, builtIn, loopbackDevice(), privateMicrophone()};
        store.setString("selectedOutputUID", c.outputUID);
        make();
        openWithReport(c.edit);
        EXPECT_EQ(service->status(), c.status);
    }
}

TEST_F(AudioServiceTest, DeliveryIssuesAreRecordedWhenTheyComeAndGo)
{
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    make();
    startLive();
    WorkerSnapshot s = liveSnapshot();
    s.deliveryIssue = "Output stalled";
    worker->report(worker->lastSession(), s);
    // An identical second report is no new interruption, so the event is still counted once.
    worker->report(worker->lastSession(), s);
    EXPECT_EQ(events.count("DELIVERY_INTERRUPTED"), 1u);
    EXPECT_EQ(service->deliveryWarning(), "Output stalled");
    EXPECT_EQ(service->energyStatusTitle(), "Delivery recovering");
    EXPECT_EQ(service->routeNotice(), "Output stalled");
    // A report without an issue is the recovery: it clears the warning and records the matching
    // event while the route stays open.
    worker->report(worker->lastSession(), liveSnapshot());
    EXPECT_EQ(events.last("DELIVERY_RECOVERED")->fields.at("reason"), "accepted frames resumed");
    EXPECT_FALSE(service->deliveryWarning());
}

TEST_F(AudioServiceTest, MetricsLineAtMostOncePerSecond)
{
    diagnostics = true;
    make();
    startLive();
    // Drops whatever was printed while the route opened. The full second that follows keeps the
    // rate limit from holding back the line under test.
    lines.clear();
    advance(1);
    WorkerSnapshot s = liveSnapshot();
    s.frames = 4800;
    // Levels are printed as 20·log10 of the value: 0.1 gives -20.0 and the peak of 1.0 gives 0.0.
    // Zero has no logarithm, so it prints the floor of -80.0.
    s.inputRMS = 0.1f;
    s.outputRMS = 0.0f;
    s.peak = 1.0f;
    // 2.25 and 12.25 are exact in binary, so one decimal is a true tie and rounds to the even
    // digit: +2.2 and 12.2. The probability of 0.875 is 87.5 percent and prints as 88.
    s.gainDB = 2.25f;
    s.probability = 0.875f;
    s.cpuPercent = 3.14159;
    s.queuedMS = 12.25;
    s.underruns = 1;
    s.drops = 2;
    s.trims = 3;
    worker->report(worker->lastSession(), s);
    advance(0.5);
    // Only half a second after the printed line, so this report adds none. The one after another
    // half second reaches the full second and prints.
    worker->report(worker->lastSession(), s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "METRICS frames=4800 in=-20.0dBFS out=-80.0dBFS peak=0.0dBFS gain=+2.2dB speech=88% "
                        "worker=3.14% queue=12.2ms underruns=1 drops=2 trims=3 capturing=true rendering=true "
                        "error=none");
    advance(0.5);
    // Positive gain is printed with a plus sign, so the negative case is checked separately.
    s.gainDB = -1.5f;
    worker->report(worker->lastSession(), s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" gain=-1.5dB "), std::string::npos);
}

// Follows the settling timer over its whole life: created by the start, kept while the route
// opens, and removed when the chosen microphone delivers audio.
TEST_F(AudioServiceTest, PrioritySettlingStopsOnceTheBestMicrophoneIsLive)
{
    store.setString("manualInputOverrideUID", desk.uid);
    make(CaptureSelectionMode::priority);
    service->start();
    EXPECT_EQ(timers.live(AudioService::settlingSeconds), 1);
    // Nothing is opened at once in this mode. Until the microphone has been present long enough,
    // the service reports that it is waiting.
    EXPECT_EQ(service->status(), "Waiting: manual microphone unavailable and no saved fallback is ready. Connect it "
                                 "or add a preferred microphone in Settings.");
    advance(1.5);
    fire(AudioService::settlingSeconds);
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_EQ(events.last("PRIORITY_INPUT_SELECTED")->fields.at("reason"),
              "Selected usb-desk; same processed output ");
    EXPECT_TRUE(worker->starts.front().fadeIn);
    worker->completeStart();
    // The start has completed but no report has come. Stopping the timer here would end the
    // selection before the microphone has proved itself.
    fire(AudioService::settlingSeconds);
    EXPECT_EQ(timers.live(AudioService::settlingSeconds), 1) << "waits for live audio";
    worker->report(worker->lastSession(), liveSnapshot());
    fire(AudioService::settlingSeconds);
    EXPECT_EQ(timers.live(AudioService::settlingSeconds), 0);
}

TEST_F(AudioServiceTest, WithoutPollingThereAreNoTimers)
{
    // The last argument turns polling off. With it on, this mode would have made a settling timer
    // on start.
    make(CaptureSelectionMode::priority, true, false);
    service->start();
    EXPECT_TRUE(timers.made().empty());
}

TEST_F(AudioServiceTest, TheRefreshTimerFiresEverySecondWithATenthOfTolerance)
{
    make();
    // In selected-device mode construction makes the refresh timer alone; no settling timer joins
    // it.
    ASSERT_EQ(timers.made().size(), 1u);
    EXPECT_EQ(timers.made()[0].interval, 1.0);
    EXPECT_EQ(timers.made()[0].tolerance, 0.1);
    devices.push_back(microphone(30, "usb-headset", "Headset"));
    fire(AudioService::refreshSeconds);
    // The fixture begins with three devices. The fourth is seen because the tick reads the device
    // list again.
    EXPECT_EQ(service->devices().size(), 4u);
    // The test still holds the worker after the service is destroyed. The timer and the report
    // handler must both go with the service, or a later callback would reach a dead object.
    service.reset();
    EXPECT_EQ(timers.live(AudioService::refreshSeconds), 0);
    EXPECT_FALSE(worker->hasReportHandler());
}

TEST_F(AudioServiceTest, TheManualStepFollowsTheSelectedDevice)
{
    // The built-in microphone: losing an external one starts the safety
    // fallback instead of the manual step.
    store.setString("selectedInputUID", builtIn.uid);
    make();
    startLive();
    devices = {desk, loopbackDevice()}; // unplugged
    service->refresh();
    EXPECT_EQ(service->status(), "Selected device disconnected. Waiting for the same device…");
    // The completed stop must not replace the text with a plain stopped status: the route is still
    // requested and waits for its device.
    worker->completeStop();
    service->refresh();
    EXPECT_EQ(service->status(), "Selected device disconnected. Waiting for the same device…");
    EXPECT_TRUE(service->requested());

    devices = {desk, builtIn, loopbackDevice()};
    service->refresh();
    // The request outlived the loss, so the return of the same UID opens the route without another
    // start().
    ASSERT_EQ(worker->starts.size(), 1u);
    worker->completeStart();
    // Index 1 is the built-in microphone. Its UID stays the same and only the rate changes, which
    // is enough to require a reopening.
    devices[1].rate = 44100;
    service->refresh();
    EXPECT_EQ(service->status(), "Device format changed. Reopening selected route…");
}

} // namespace
} // namespace ov::testing
