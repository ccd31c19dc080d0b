// Start, stop, suspend, sleep and wake of the capture session, and the
// results that arrive after the user or the rules have moved on.

#include "AudioServiceFixture.h"

#include "EnergySettings.h"

namespace ov::testing {
namespace {

using Kind = MicrophoneAuthorization;

// Drives the energy rules second by second, as they act on how long the reports have been quiet.
class QuietPauseTest : public AudioServiceTest {
public:
    // Quiet reports, one a second, each followed by a refresh, until the
    // rules ask the engine for a quiet stop or `seconds` have passed.
    void runQuiet(int seconds)
    {
        // The loop ends at the first quiet stop, so a test finds exactly one request and the clock
        // stands at the moment it was made. The recorded stops are not cleared here: once one
        // exists, another call does nothing.
        for (int second = 0; second < seconds && worker->quietStops.empty(); ++second) {
            advance(1);
            worker->report(worker->lastSession(), liveSnapshot());
            service->refresh();
        }
    }
};

// Every early return of a start request changes nothing but its event.
TEST_F(AudioServiceTest, EarlyReturnsOfAStartRecordOnlyTheRequest)
{
    // Each `arrange` gets a service that is already made and brings it into a state in which a
    // start must be turned away.
    struct Case {
        const char* name;
        std::function<void(AudioServiceTest&)> arrange;
    };
    const std::vector<Case> cases{
        {"sleeping", [](AudioServiceTest& t) { t.service->prepareForSleep(); }},
        {"locked with pause on lock",
         [](AudioServiceTest& t) {
             t.service->energy().configure([](EnergySettings& s) { s.pauseOnLock = true; });
             t.service->energy().setLocked(true);
         }},
        {"update cycle", [](AudioServiceTest& t) { t.service->setUpdateCycleActive(true); }},
        {"delivery output missing",
         [](AudioServiceTest& t) {
             // The saved output is changed first and the service made again, so that it begins
             // with a choice no device answers to.
             t.store.setString("selectedOutputUID", "gone-output");
             t.make();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        make();
        c.arrange(*this);
        // The mark is taken after `arrange`, so events caused by the arrangement itself are not
        // counted against the start.
        const std::size_t mark = events.records().size();
        service->start();
        EXPECT_EQ(namesFrom(mark), std::vector<std::string>{"START_REQUEST"});
        EXPECT_FALSE(service->requested());
        EXPECT_TRUE(worker->starts.empty());
    }
}

// An open permission prompt is the simplest way to have the service requested and busy at once.
// The second start still records its event, but the single pending request shows that the user is
// not asked twice.
TEST_F(AudioServiceTest, ASecondStartWhileRequestedOrBusyReturns)
{
    make();
    permission->setStatus(Kind::notDetermined);
    service->start(); // waits for the answer: requested and busy
    ASSERT_TRUE(service->busy());
    const std::size_t mark = events.records().size();
    service->start();
    EXPECT_EQ(namesFrom(mark), std::vector<std::string>{"START_REQUEST"});
    EXPECT_EQ(permission->pendingRequests(), 1u);
}

TEST_F(AudioServiceTest, PermissionDecidesWhetherTheRouteOpens)
{
    // `answer` is empty where no prompt appears, and `refusal` is null where the route opens. The
    // two denials differ in text: one was decided earlier, the other has just been given at the
    // prompt.
    struct Case {
        Kind status;
        std::optional<bool> answer; // for a prompt
        bool opens;
        const char* statusText;
        const char* refusal;
    };
    const std::vector<Case> cases{
        {Kind::authorized, std::nullopt, true, "Opening selected devices…", nullptr},
        {Kind::denied, std::nullopt, false, "Microphone access unavailable. Check Orvane permission in System Settings.",
         "microphone permission unavailable"},
        {Kind::restricted, std::nullopt, false,
         "Microphone access unavailable. Check Orvane permission in System Settings.",
         "microphone permission unavailable"},
        {Kind::notDetermined, true, true, "Opening selected devices…", nullptr},
        {Kind::notDetermined, false, false,
         "Microphone permission denied. Allow Orvane in System Settings before retrying.", "permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.status)) + (c.answer ? (*c.answer ? " granted" : " declined") : ""));
        restart();
        // The status is set before the service is made, so each case begins with it from the
        // start.
        permission->setStatus(c.status);
        make();
        service->start();
        if (c.answer) {
            EXPECT_EQ(service->status(), "Waiting for microphone permission");
            EXPECT_TRUE(service->busy());
            permission->answer(*c.answer);
            // The answer may not act on the service directly: it is queued, and the route opens
            // only once the queue has run.
            EXPECT_TRUE(worker->starts.empty()) << "the answer waits for the main queue";
            queue.runPending();
        }
        EXPECT_EQ(service->status(), c.statusText);
        EXPECT_EQ(service->requested(), c.opens);
        EXPECT_EQ(worker->starts.size(), c.opens ? 1u : 0u);
        // Only refusals are checked for not being busy. Where the route opens, the engine has been
        // asked to start but has not answered, so the service is still at work.
        if (c.refusal) {
            const auto refused = events.last("START_REFUSED");
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->fields.at("reason"), c.refusal);
            EXPECT_FALSE(service->busy());
        }
    }
}

// The prompt outlives the stop, so the late "granted" belongs to a request that no longer exists.
// Acting on it would open the microphone after the user had pressed Stop.
TEST_F(AudioServiceTest, APermissionAnswerAfterStopIsDropped)
{
    make();
    permission->setStatus(Kind::notDetermined);
    service->start();
    service->stop("popover.processing_button");
    worker->completeStop();
    EXPECT_FALSE(service->busy());
    permission->answer(true);
    queue.runPending();
    EXPECT_TRUE(worker->starts.empty());
    EXPECT_FALSE(service->requested());
    EXPECT_EQ(service->status(), "Stopped");
}

// A start at launch has no user action behind it, so with the permission undecided it leaves a
// notice instead of a prompt. The explicit start that follows may prompt, and it takes the notice
// away.
TEST_F(AudioServiceTest, LaunchNeverPrompts)
{
    permission->setStatus(Kind::notDetermined);
    make();
    service->startAtLaunch();
    const std::string notice = "Automatic start needs microphone permission. Press Start processing to allow access "
                               "or review Orvane in System Settings.";
    EXPECT_EQ(service->startupNotice(), notice);
    EXPECT_EQ(service->status(), notice);
    EXPECT_EQ(permission->pendingRequests(), 0u);
    ASSERT_TRUE(events.last("LAUNCH_START_DEFERRED"));
    EXPECT_EQ(events.last("LAUNCH_START_DEFERRED")->fields.at("trigger"), "startAtLaunch()");

    service->start();
    EXPECT_FALSE(service->startupNotice()) << "start() clears the notice";
}

TEST_F(AudioServiceTest, LaunchInPriorityModeWaitsForTheSavedOutput)
{
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    // Only the microphone is present and the saved output is not, which is why canStart() is
    // false.
    devices = {desk};
    make(CaptureSelectionMode::priority);
    ASSERT_FALSE(service->canStart());
    service->startAtLaunch();
    // The request is kept although nothing opens: that is how the launch waits for the output to
    // appear.
    EXPECT_TRUE(service->requested());
    EXPECT_TRUE(worker->starts.empty());

    service->start(); // a plain start does not wait for a missing output
    // The count is two because startAtLaunch() recorded a request of its own before this one.
    EXPECT_EQ(events.count("START_REQUEST"), 2u);
}

// Follows one start through its three stages: asked for (busy), opened by the engine (running, but
// still waiting for callbacks) and live, which takes a first report with the matching session.
TEST_F(AudioServiceTest, StartOpensTheSelectedRouteAndPrintsItsStartLine)
{
    diagnostics = true;
    make();
    service->start();
    ASSERT_EQ(worker->starts.size(), 1u);
    const int session = worker->starts.front().session;
    EXPECT_EQ(worker->starts.front().input.uid, desk.uid);
    EXPECT_FALSE(worker->starts.front().output);
    // The meters are told which session to expect as soon as the start is sent, before the engine
    // has answered.
    EXPECT_EQ(service->telemetry().meters()->read().expected(), session);
    // With no output chosen the line says "meters only" and gives 0.0 as the output rate.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "START input=Desk Mic nominalRate=48000.0 output=meters only outputRate=0.0") != lines.end());
    EXPECT_TRUE(service->busy());

    worker->completeStart();
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(service->status(), "Waiting for microphone callbacks…");
    EXPECT_EQ(events.last("ROUTE_STARTED")->fields.at("trigger"), "begin()");
    EXPECT_EQ(service->microphoneStateLabel(), "Opening microphone…");
    EXPECT_EQ(service->energyStatusTitle(), "Waiting for microphone audio");

    worker->report(session, liveSnapshot());
    EXPECT_TRUE(service->captureIsLive());
    EXPECT_EQ(service->status(), "Processing locally · meters only");
}

// Another program named the microphone: its line break cannot forge a
// diagnostics line of its own.
TEST_F(AudioServiceTest, TheStartLineStaysOneLineWhateverTheDeviceIsNamed)
{
    diagnostics = true;
    // The line feed and the carriage return each become one space, and the name's trailing space
    // stays next to the separator: "Evil\nMETRICS frames=1\r" is printed as "Evil METRICS frames=1
    // " and a second space follows before nominalRate.
    const AudioDevice forged = microphone(11, "usb-forged", "Evil\nMETRICS frames=1\r");
    devices = {forged, builtIn};
    store.setString("selectedInputUID", forged.uid);
    make();
    service->start();
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "START input=Evil METRICS frames=1  nominalRate=48000.0 output=meters only outputRate=0.0") !=
                lines.end());
    // All lines are searched, not only the start line, so a break let through anywhere else in the
    // diagnostics would show as well.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
}

// The output qualified when the start was requested, so the route has to be checked again when the
// answer arrives. Permission is granted here, which leaves the output as the only ground for
// refusal.
TEST_F(AudioServiceTest, AnOutputThatStopsQualifyingRefusesTheOpening)
{
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    permission->setStatus(Kind::notDetermined);
    make();
    service->start();
    devices = {desk, builtIn}; // the loopback goes away while the prompt is open
    service->refresh();
    permission->answer(true);
    queue.runPending();
    EXPECT_EQ(events.last("START_REFUSED")->fields.at("reason"), "invalid or feedback output route");
    EXPECT_FALSE(service->requested());
    EXPECT_EQ(service->status(), "Select a separate virtual loopback output, or meters only.");
}

// The engine works in order and still reports the start after the stop was asked for. That
// completion belongs to an older session and must not make the service running or record
// ROUTE_STARTED; only the completion of the stop ends the busy state.
TEST_F(AudioServiceTest, StopDuringAStartDropsTheStartCompletion)
{
    make();
    service->start();
    service->stop("main.processing_button");
    EXPECT_EQ(service->status(), "Stopping…");
    worker->completeStart(); // the engine runs the start, then the stop
    EXPECT_FALSE(service->isRunning());
    EXPECT_FALSE(events.last("ROUTE_STARTED"));
    worker->completeStop();
    EXPECT_EQ(service->status(), "Stopped");
    EXPECT_FALSE(service->busy());
    EXPECT_FALSE(service->telemetry().meters()->read().expected());
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::inactive);
}

// A stop overtaken by a later stop would otherwise leave its caller (quit)
// waiting for ever; the state follows the later stop.
TEST_F(AudioServiceTest, AnOvertakenStopStillTellsItsCaller)
{
    make();
    startLive();
    int quitCalls = 0;
    int menuCalls = 0;
    service->stop("app.quit", [&] { ++quitCalls; });
    service->stop("menu.processing_action", [&] { ++menuCalls; });
    // The first completion answers the first stop. Its caller is told, but the service stays busy
    // because a later stop is still outstanding.
    worker->completeStop();
    EXPECT_EQ(quitCalls, 1);
    EXPECT_TRUE(service->busy()) << "the overtaken stop leaves the state alone";
    worker->completeStop();
    EXPECT_EQ(menuCalls, 1);
    EXPECT_FALSE(service->busy());
    EXPECT_EQ(service->status(), "Stopped");
}

TEST_F(AudioServiceTest, StopEndsEverythingInOrder)
{
    make();
    startLive();
    // Marked after the start, so the list holds only what the stop records: the user's action
    // first, then the end of the capture.
    const std::size_t mark = events.records().size();
    service->stop("popover.processing_button");
    EXPECT_EQ(namesFrom(mark), (std::vector<std::string>{"MANUAL_STOP", "CAPTURE_STOP"}));
    EXPECT_EQ(events.last("CAPTURE_STOP")->fields.at("reason"), "manual");
    EXPECT_EQ(events.last("MANUAL_STOP")->fields.at("trigger"), "popover.processing_button");
    EXPECT_EQ(worker->calls.back(), "stop");
    EXPECT_EQ(service->monitorMessage(), "Listening is off. Your other apps are unchanged.");
    EXPECT_EQ(service->inputProtectionMessage(),
              "Hardware input protection is off. Any approved shared input-level changes remain in place.");
    worker->completeStop();
    // The telemetry is compared with a default snapshot, so a figure left over from the ended
    // session would fail here.
    EXPECT_EQ(service->telemetry().value(), WorkerSnapshot{});
    EXPECT_EQ(service->energyStatusTitle(), "Fully Paused");
}

// The session number separates current answers from stale ones. Traced: start 1, begin 2, suspend
// 3, stop 4, and after the wake start 5 and begin 6. Waking adds nothing.
TEST_F(AudioServiceTest, GenerationAdvancesWithEveryStartStopAndSuspend)
{
    make();
    service->start(); // accepted (+1), then begin (+1)
    EXPECT_EQ(worker->starts.front().session, 2);
    worker->completeStart();
    EXPECT_EQ(events.last("ROUTE_STARTED")->fields.at("session"), "2");
    service->prepareForSleep(); // suspend (+1)
    EXPECT_EQ(events.last("SLEEP")->fields.at("session"), "3");
    service->stop("menu.processing_action"); // stop (+1)
    // Both the suspend and the stop asked the engine to stop, so there are two completions to
    // deliver.
    worker->completeStop(); // the suspend's
    worker->completeStop();
    service->resumeAfterWake();
    // The wake delay has to run out first, as no route opens during it.
    advance(AudioService::wakeDelaySeconds);
    service->start();
    EXPECT_EQ(worker->starts.back().session, 6);
}

TEST_F(AudioServiceTest, SleepSuspendsAndWakeReopensAfterTwoSecondsWithAFade)
{
    make();
    startLive();
    service->prepareForSleep();
    EXPECT_EQ(service->status(), "Sleeping · microphone paused safely");
    // Sleep suspends the route but keeps the user's request, and that is what allows the wake to
    // reopen it without another press.
    EXPECT_TRUE(service->requested());
    EXPECT_EQ(events.last("DEVICE_SUSPEND")->fields.at("reason"), "Sleeping · microphone paused safely");
    EXPECT_EQ(service->monitorMessage(),
              "Listening paused with your microphone. Enable it again when the route is ready.");
    worker->completeStop();
    EXPECT_FALSE(service->busy());
    EXPECT_EQ(events.records().back().event, "SLEEP");

    service->resumeAfterWake();
    EXPECT_EQ(service->status(), "Waking · waiting for audio devices…");
    EXPECT_EQ(events.records().back().event, "WAKE");
    EXPECT_EQ(timers.live(AudioService::settlingSeconds), 1);
    // 1.9 s is just short of the delay and the next 0.1 s completes it. The refresh timer is fired
    // at both points, so it is the delay that holds the opening back and not a missing refresh.
    advance(1.9);
    fire(AudioService::refreshSeconds);
    EXPECT_TRUE(worker->starts.empty()) << "no opening during the wake delay";
    advance(0.1);
    fire(AudioService::refreshSeconds);
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_TRUE(worker->starts.front().fadeIn);

    service->resumeAfterWake(); // a wake without a sleep does nothing
    EXPECT_EQ(events.count("WAKE"), 1u);
}

TEST_F(AudioServiceTest, ARouteThatChangedWhileOpeningIsSuspended)
{
    make();
    service->start();
    // The microphone keeps its UID and only its buffer size differs. That is enough to make the
    // route the engine opened count as out of date when its completion arrives.
    devices[0].bufferFrames = 256; // re-announced with another buffer size
    service->refresh();
    worker->completeStart();
    EXPECT_EQ(service->status(), "Microphone changed while opening. Waiting for readiness…");
    EXPECT_FALSE(service->isRunning());
    worker->completeStop();
    fire(AudioService::refreshSeconds);
    // The number of starts stays at the original one: the refresh after the suspend does not open
    // the route again.
    EXPECT_EQ(worker->starts.size(), 1u) << "the manual step reopens the changed device";
}

// The engine's answer to a quiet stop that a suspend overtook still ends the
// rules' wait; otherwise no rule could ask again and no edit would be taken.
TEST_F(QuietPauseTest, AnOvertakenQuietStopIsAnsweredAsRefused)
{
    // In Always On the automatic pauses are held off, so the lock rule could not ask for a quiet
    // stop at all.
    store.setString("processingMode", "pushToProcess");
    make();
    service->energy().configure([](EnergySettings& s) { s.pauseOnLock = true; });
    startLive();
    service->energy().setLocked(true);
    runQuiet(40); // the lock rule waits for 30 s of quiet
    ASSERT_EQ(worker->quietStops.size(), 1u);
    EXPECT_TRUE(service->busy());

    service->prepareForSleep(); // the route is suspended before the engine answers
    // The suspend alone leaves the wait pending. Checking this first shows that the engine's
    // answer below is what ends it.
    ASSERT_TRUE(service->energy().policy().pendingQuietPause);
    worker->completeQuiet(false);
    EXPECT_FALSE(service->energy().policy().pendingQuietPause);
}

TEST_F(QuietPauseTest, AlwaysOnHoldsTheTimerOff)
{
    make();
    startLive();
    service->energy().startSleepTimer(1);
    // No quiet stop comes to end the loop early, so all 62 rounds run with the timer set.
    runQuiet(62);
    EXPECT_TRUE(worker->quietStops.empty()) << "Always On holds the timer off";
    EXPECT_FALSE(service->energy().policy().pendingQuietPause);
}

} // namespace
} // namespace ov::testing
