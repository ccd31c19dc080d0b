// The receiver check against a scripted receiver, the guided check's gate
// and the diagnostic fault simulations.

#include "ServiceFeaturesFixture.h"

namespace ov::testing {
namespace {

// Plays the receiver by hand. The fake worker keeps the line handler of each check, so a test
// decides when a line arrives and to which check it belongs.
class VerificationTest : public ServiceFeaturesTest {
public:
    // A live route into BlackHole 2ch.
    void liveOnLoopback()
    {
        // The output has to be stored before the service is built, because it is read at
        // construction.
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
        makeService();
        startLive();
    }

    // The receiver of check number `check` (from 1; 0: the newest) prints
    // `line`.
    void receiverSays(const std::string& line, std::size_t check = 0)
    {
        // Protects back() from an empty list. A failed assertion returns from this helper only,
        // and the calling test goes on.
        ASSERT_FALSE(worker->verifications.empty());
        const auto& checks = worker->verifications;
        // Checks are counted from 1 while the vector starts at 0, so check 2 is element 1. The
        // second half of each pair is the line handler.
        const auto& event = check == 0 ? checks.back().second : checks.at(check - 1).second;
        event(line);
    }

    // The refresh at `elapsed` seconds of host time after the receiver's
    // READY time `ready`.
    void refreshAt(double ready, double elapsed)
    {
        // Progress is the host clock minus the time in the READY line, and it is recomputed on a
        // refresh.
        host = ready + elapsed;
        service->refresh();
    }

    // A check whose RESULT line carries `json`; the status it ends with.
    std::string statusOfResult(const std::string& json)
    {
        service->verifyRoute(8);
        receiverSays("RESULT " + json);
        return service->verificationStatus();
    }
};

// Sends the lines of one whole check in order and compares the status after each, including a line
// and a refresh that come too late.
TEST_F(VerificationTest, EachReceiverLineMovesTheStatus)
{
    diagnostics = true;
    liveOnLoopback();
    service->verifyRoute(8);
    ASSERT_EQ(worker->verifications.size(), 1u);
    EXPECT_EQ(worker->verifications.back().first, 8);
    EXPECT_TRUE(service->isVerifying());
    EXPECT_EQ(service->verificationStatus(), "Opening independent BlackHole receiver…");

    // The action receives the test as an argument because the lambdas capture nothing.
    struct Step {
        std::function<void(VerificationTest&)> act;
        std::string status;
    };
    // Elapsed time is cut to whole seconds and held at the length of the check: 3.7 s shows 3 and
    // 11 s shows 8. CAPTURED leaves the text as it is.
    const Step steps[] = {
        {[](VerificationTest& t) { t.receiverSays("PERMISSION Orvane Receiver would like to use the microphone"); },
         "Allow Orvane Receiver microphone access; it reads BlackHole only."},
        {[](VerificationTest& t) { t.receiverSays("READY 2000.5"); }, "Comparing live waveforms · 0/8 s"},
        {[](VerificationTest& t) { t.refreshAt(2000.5, 3.7); }, "Comparing live waveforms · 3/8 s"},
        {[](VerificationTest& t) { t.receiverSays("CAPTURED"); }, "Comparing live waveforms · 3/8 s"},
        {[](VerificationTest& t) { t.refreshAt(2000.5, 11); }, "Comparing live waveforms · 8/8 s"},
        {[](VerificationTest& t) {
             // The waveform is confirmed but there is no match to measure, so the verdict stands
             // without a latency figure.
             t.receiverSays(R"(RESULT {"waveformVerified":true,"captureToReceiverMatch":null})");
         },
         "Receiver waveform verified. Latency needs a coherent speech sample."},
        {[](VerificationTest& t) { t.receiverSays("ERROR Receiver stopped before producing a result"); },
         "Receiver waveform verified. Latency needs a coherent speech sample."},
        {[](VerificationTest& t) { t.refreshAt(2000.5, 12); },
         "Receiver waveform verified. Latency needs a coherent speech sample."},
    };
    // The steps share one check and build on each other, so their order is part of the test.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act(*this);
        EXPECT_EQ(service->verificationStatus(), steps[i].status) << "step " << i;
    }
    EXPECT_FALSE(service->isVerifying());
    EXPECT_EQ(worker->verificationEnds, 1) << "the result ends the engine's side once";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VERIFY READY 2000.5"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VERIFY ERROR Receiver stopped before producing a result"), 0)
        << "nothing after the result belongs to the check";
}

// Two verdicts are separated here. The waveform flag decides whether delivery is verified, and the
// match decides only whether a latency figure may be added.
TEST_F(VerificationTest, TheResultObjectDecidesTheVerdict)
{
    liveOnLoopback();
    const std::string verified = "Receiver waveform verified. Latency needs a coherent speech sample.";
    const std::string unverified = "Not enough matching non-silent audio to verify delivery. See diagnostics.";
    // The arguments are pieces of JSON, not plain values. This lets a row pass text, null or an
    // object where a Boolean or a number is expected.
    const auto result = [](const std::string& waveform, const std::string& latency, const std::string& match) {
        return "{\"waveformVerified\":" + waveform + ",\"captureToReceiverLatencyVerified\":" + latency +
               ",\"captureToReceiverMatch\":" + match + "}";
    };
    struct Case {
        const char* name;
        std::string json;
        std::string status;
    };
    // A delay of 42.26 is shown as 42.3. A correlation of 0.79, a delay of 500 ms or a delay given
    // as text each withhold the figure but keep the waveform verdict. A waveform flag given as
    // text counts as not verified.
    const Case cases[] = {
        {"latency accepted", result("true", "true", R"({"correlation":0.9,"delayMS":42.26,"referenceRMS":0.1})"),
         "Receiver waveform verified · capture→receiver estimate 42.3 ms. See diagnostics for scope."},
        {"no match", result("true", "true", "null"), verified},
        {"weak correlation", result("true", "true", R"({"correlation":0.79,"delayMS":42.26})"), verified},
        {"implausible delay", result("true", "true", R"({"correlation":0.9,"delayMS":500})"), verified},
        {"latency not trusted", result("true", "false", R"({"correlation":0.9,"delayMS":42.26})"), verified},
        {"delay as text", result("true", "true", R"({"correlation":0.9,"delayMS":"42.26"})"), verified},
        {"waveform as text", result("\"true\"", "true", "null"), unverified},
        {"waveform not verified", result("false", "true", R"({"correlation":0.9,"delayMS":42.26})"), unverified},
        {"not JSON", "{waveformVerified: true", unverified},
        {"not an object", "[true]", unverified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows run on one route, so the count is compared with its value before the row.
        const int ends = worker->verificationEnds;
        EXPECT_EQ(statusOfResult(c.json), c.status);
        EXPECT_FALSE(service->isVerifying());
        EXPECT_EQ(worker->verificationEnds, ends + 1);
    }
}

// The text after the ERROR word becomes the status unchanged, and the engine's side of the check
// is closed as it is after a result.
TEST_F(VerificationTest, AnErrorEndsTheCheckWithItsText)
{
    liveOnLoopback();
    service->verifyRoute(8);
    receiverSays("ERROR Live timestamp verification requires a running 48 kHz input/output route; no device format "
                 "was changed");
    EXPECT_FALSE(service->isVerifying());
    EXPECT_EQ(service->verificationStatus(),
              "Live timestamp verification requires a running 48 kHz input/output route; no device format was changed");
    EXPECT_EQ(worker->verificationEnds, 1);
}

TEST_F(VerificationTest, LinesOfAnEarlierCheckAreIgnored)
{
    liveOnLoopback();
    service->verifyRoute(8);
    // Ends the first check, because a second one is refused while the first still runs.
    receiverSays("ERROR Build OrvaneReceiver with scripts/build-app first");
    service->verifyRoute(8);
    receiverSays("READY 2000", 2);
    // This result belongs to the first check. If it were accepted, it would end the second check
    // with a verdict about another run.
    receiverSays("RESULT {\"waveformVerified\":false}", 1);
    EXPECT_TRUE(service->isVerifying());
    EXPECT_EQ(service->verificationStatus(), "Comparing live waveforms · 0/8 s");

    service->stop("test");
    // The right check number, but the stop has already ended that check. The late result changes
    // neither the state nor the text.
    receiverSays("RESULT {\"waveformVerified\":true}", 2);
    EXPECT_FALSE(service->isVerifying());
    EXPECT_EQ(service->verificationStatus(), "Comparing live waveforms · 0/8 s") << "a stop keeps the last text";
}

// In each row a request that cannot be met must leave no trace: no new check on the worker and no
// change of text.
TEST_F(VerificationTest, ACheckStartsOnlyOnARunningLoopbackRoute)
{
    struct Case {
        const char* name;
        std::string output;
        bool start;
        bool alreadyVerifying;
    };
    const Case cases[] = {
        {"stopped", "BlackHole2ch_UID", false, false},
        {"meters only", "", true, false},
        {"a check runs", "BlackHole2ch_UID", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service goes first, because the store and the worker it was using are replaced next.
        service.reset();
        store = MemoryUserDefaults();
        worker = std::make_shared<FakeAudioWorking>();
        store.setString("selectedOutputUID", c.output);
        makeService();
        if (c.start) {
            startLive();
        }
        if (c.alreadyVerifying) {
            service->verifyRoute(8);
        }
        // Taken after the row's own setup. In the last row one check is already running, so the
        // expected count is one and not zero.
        const std::string status = service->verificationStatus();
        const std::size_t checks = worker->verifications.size();
        service->verifyRoute(8);
        EXPECT_EQ(worker->verifications.size(), checks);
        EXPECT_EQ(service->verificationStatus(), status);
    }
}

// The receiver of this check never prints a line: the check must not run
// until the route changes.
TEST_F(VerificationTest, AReceiverThatNeverAnswersEndsTheCheckInBoundedTime)
{
    liveOnLoopback();
    service->verifyRoute(8);
    // The deadline is the length of the check plus a margin for the answer. This stops one second
    // short of it.
    queue.advance(8 + AudioService::verificationAnswerMarginSeconds - 1);
    EXPECT_TRUE(service->isVerifying());
    queue.advance(1);
    EXPECT_FALSE(service->isVerifying());
    EXPECT_EQ(service->verificationStatus(),
              "The receiver did not answer in time. The check was stopped; no delivery result is claimed.");
    EXPECT_EQ(worker->verificationEnds, 1);
    // An answer after the deadline does not turn the timeout into a result.
    receiverSays("RESULT {\"waveformVerified\":true}");
    EXPECT_EQ(service->verificationStatus(),
              "The receiver did not answer in time. The check was stopped; no delivery result is claimed.");

    // A check that answered is not touched by its deadline.
    service->verifyRoute(8);
    // Ends this check before its deadline, which nevertheless stays in the queue.
    receiverSays("ERROR Receiver stopped before producing a result");
    service->verifyRoute(8);
    // Both deadlines fall due here. The three ends are the first timeout, the error and the
    // timeout of the last check.
    queue.advance(8 + AudioService::verificationAnswerMarginSeconds);
    EXPECT_EQ(worker->verificationEnds, 3) << "one deadline for each check, the earlier one stale";
}

TEST_F(VerificationTest, AReadyTimeThatIsNoNumberGivesNoProgress)
{
    liveOnLoopback();
    // A check of this length gives the speaker instructions by elapsed time, where the 8 s check
    // speaks of comparing waveforms.
    service->verifyRoute(45);
    // The line is accepted as READY, but without a usable time there is nothing to measure from,
    // so later refreshes leave the count at 0.
    receiverSays("READY soon");
    EXPECT_EQ(service->verificationStatus(), "Keep quiet · 0/45 s");
    refreshAt(0, 7);
    EXPECT_EQ(service->verificationStatus(), "Keep quiet · 0/45 s");
    // A later line with a proper time starts the progress: 7.5 s shows 7, by which point the
    // instruction has changed as well.
    receiverSays("READY 2000");
    refreshAt(2000, 7.5);
    EXPECT_EQ(service->verificationStatus(), "Speak quietly · 7/45 s");
}

// --- Guided-check gate ---------------------------------------------------------

TEST_F(VerificationTest, TheGuidedCheckSaysWhyItCannotStart)
{
    // An empty answer means that the guided check may start; otherwise it is the text shown to the
    // user.
    struct Case {
        const char* name;
        std::function<void(VerificationTest&)> arrange;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"ready", [](VerificationTest&) {}, std::nullopt},
        {"push to process, Listen Live on",
         [](VerificationTest& t) {
             // This row has two obstacles at once. The expected text shows that the mode is
             // examined before Listen Live.
             t.service->setProcessingMode(ProcessingMode::pushToProcess);
             t.service->requestMonitoring();
         },
         "Choose Always On before the guided speech-aware check. Push standby does not run a speech detector."},
        {"an update runs", [](VerificationTest& t) { t.service->setUpdateCycleActive(true); },
         "Wait for the current audio operation to finish."},
        {"stopping", [](VerificationTest& t) { t.service->stop("test"); },
         "Wait for the current audio operation to finish."},
        {"stopped",
         [](VerificationTest& t) {
             // A stop that the worker has not completed counts as a running operation. Completing
             // it moves the row from that answer to the next one.
             t.service->stop("test");
             t.worker->completeStop();
         },
         "Start processing first; this check never opens the microphone by itself."},
        {"no capture reported",
         [](VerificationTest& t) {
             // The route is open, but its latest report shows no capture. The gate relies on that
             // evidence and not on the request alone.
             WorkerSnapshot s = t.liveSnapshot();
             s.capturing = false;
             t.worker->report(t.worker->lastSession(), s);
         },
         "Start processing first; this check never opens the microphone by itself."},
        {"Listen Live on", [](VerificationTest& t) { t.service->requestMonitoring(); },
         "Turn Listen Live off before starting. This check uses visual prompts only."},
        {"a consent waits",
         [](VerificationTest& t) {
             // Choosing this monitor leaves the request waiting for consent. A request that may
             // still turn into sound blocks the check just as active listening does.
             t.service->chooseMonitor(t.dac.uid);
             t.service->requestMonitoring();
         },
         "Turn Listen Live off before starting. This check uses visual prompts only."},
        {"a receiver check runs", [](VerificationTest& t) { t.service->verifyRoute(8); },
         "Wait for the receiver check to finish."},
        {"a sleep timer", [](VerificationTest& t) { t.service->energy().startSleepTimer(30); },
         "Cancel your existing sleep timer or Keep Processing override first. The check won’t replace them."},
        {"keep processing", [](VerificationTest& t) { t.service->energy().keepProcessing(3600); },
         "Cancel your existing sleep timer or Keep Processing override first. The check won’t replace them."},
        {"a check runs", [](VerificationTest& t) { t.service->beginGuidedCheck(); }, std::nullopt},
    };
    // The last row expects no obstacle although a guided check is active. The gate does not count
    // the check itself, which is what allows a retry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        store = MemoryUserDefaults();
        // With these headphones and the accepted notice, the Listen Live rows can request
        // monitoring without a consent step.
        store.setString("monitorUID", headphones.uid);
        store.setBool("monitoringUnityNoticeAccepted", true);
        worker = std::make_shared<FakeAudioWorking>();
        liveOnLoopback();
        c.arrange(*this);
        EXPECT_EQ(service->timerCheckUnavailable(), c.answer);
    }

    // Kept out of the table because liveOnLoopback() would store an output. Here the store is
    // empty, so the route has meters only.
    service.reset();
    store = MemoryUserDefaults();
    makeService();
    startLive();
    EXPECT_EQ(service->timerCheckUnavailable(), "Choose a processed virtual output before starting.")
        << "meters only";
}

// Follows the check from a refused request through start and retry to its cancellation.
TEST_F(VerificationTest, BeginAndRetryTheGuidedCheck)
{
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    makeService();
    service->beginGuidedCheck();
    EXPECT_EQ(events.count("GUIDED_CHECK_REQUESTED"), 0u) << "unavailable: nothing happens";

    startLive();
    service->beginGuidedCheck();
    const auto requested = events.last("GUIDED_CHECK_REQUESTED");
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->fields.at("trigger"), "guide.start_button");
    // The context is taken before the check becomes active, so the event describes the state at
    // the moment of the request.
    EXPECT_EQ(requested->fields.at("guidedCheckActive"), "false");
    // The user's own timer settings are set aside here. A cancelled check needs them to put
    // everything back.
    ASSERT_TRUE(service->energy().savedCheckPolicy());
    EXPECT_EQ(worker->pauseProtection.back(), false) << "the engine stops holding the pause off at once";
    EXPECT_FALSE(service->canMonitor()) << "Listen Live waits for the check";

    // Time has to move on, or the start time of the retry could not be told from that of the first
    // check.
    advance(4);
    service->retryGuidedCheck();
    EXPECT_EQ(service->energy().timerCheck().phase, TimerCheckFlow::Phase::speak);
    EXPECT_EQ(service->energy().timerCheck().beganAt, energyClock) << "a new check";
    EXPECT_EQ(events.count("GUIDED_CHECK_REQUESTED"), 2u);

    // Bypass is already off, so nothing changes in the sound. The call itself counts as a change
    // of settings and cancels the check.
    service->setBypass(false);
    EXPECT_EQ(service->energy().timerCheck().phase, TimerCheckFlow::Phase::cancelled);
    EXPECT_EQ(service->energy().timerCheck().message,
              "Check canceled because processing settings changed. Original timer settings restored.");
    EXPECT_EQ(worker->pauseProtection.back(), true) << "Always On holds the pauses off again";
}

// --- Fault simulation ----------------------------------------------------------

bool lists(const AudioService& service, const std::string& uid)
{
    // Reads the list the service shows, not the fixture's. A simulated loss hides a device from
    // the service while the fixture still has it connected.
    const auto& devices = service.devices();
    return std::any_of(devices.begin(), devices.end(), [&uid](const AudioDevice& d) { return d.uid == uid; });
}

// The loss lasts 3 s and is tested on both sides of that limit, at 2.9 s and 3.1 s. The device
// comes back through a refresh.
TEST_F(VerificationTest, ASimulatedLossHidesDevicesUntilItsDeadline)
{
    makeService();
    // Nothing has been started yet, so the simulation is refused and records no event.
    service->simulateRouteLoss();
    EXPECT_EQ(events.count("SIMULATED_APP_DEVICE_LOSS"), 0u) << "only while processing is requested";
    startLive();

    service->simulateRouteLoss();
    EXPECT_EQ(events.count("SIMULATED_APP_DEVICE_LOSS"), 1u);
    EXPECT_FALSE(lists(*service, desk.uid));
    EXPECT_FALSE(service->isRunning()) << "the recovery paths see the microphone unplugged";
    advance(2.9);
    service->refresh();
    EXPECT_FALSE(lists(*service, desk.uid));
    advance(0.2);
    service->refresh();
    EXPECT_TRUE(lists(*service, desk.uid)) << "back on the first refresh after 3 s";
}

// Only one simulation is in force at a time. Starting the second must bring back what the first
// had hidden.
TEST_F(VerificationTest, ALaterSimulationReplacesTheEarlierOne)
{
    store.setString("monitorUID", headphones.uid);
    store.setBool("monitoringUnityNoticeAccepted", true);
    makeService();
    startLive();
    service->requestMonitoring();
    // Completes the monitor's start without an error, so that there is active listening to lose.
    worker->monitors.back().completion(std::nullopt);
    service->simulateHeadphoneLoss();
    EXPECT_EQ(events.count("SIMULATED_APP_HEADPHONE_LOSS"), 1u);
    EXPECT_FALSE(lists(*service, headphones.uid));
    // Listening is switched off rather than left waiting, so sound does not return by itself with
    // the headphones.
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_EQ(service->monitorMessage(),
              "Headphones disconnected or changed. Listening is off; choose headphones and enable it again.");

    // With true, both the preferred and the fallback microphone disappear, and the headphones are
    // listed again at once.
    service->simulateConfiguredLoss(true);
    EXPECT_TRUE(lists(*service, headphones.uid));
    EXPECT_FALSE(lists(*service, service->smart().preferredUID));
    EXPECT_FALSE(lists(*service, service->smart().fallbackUID));
    // Just short of the 8 s that this loss lasts, which is longer than the 3 s of a simple route
    // loss.
    advance(7.9);
    service->refresh();
    EXPECT_FALSE(lists(*service, service->smart().fallbackUID)) << "for 8 s";
}

TEST_F(VerificationTest, HeadphonesThatAreTheMicrophoneAreNotSimulatedAway)
{
    AudioDevice headset = microphone(70, "usb-headset", "USB Headset");
    // The outputs make this one device both microphone and headphones. Hiding it as headphones
    // would also take away the live input.
    headset.outputs = 2;
    devices.push_back(headset);
    store.setString("selectedInputUID", headset.uid);
    store.setString("monitorUID", headset.uid);
    store.setBool("monitoringUnityNoticeAccepted", true);
    makeService();
    startLive();
    service->requestMonitoring();
    // Makes sure that listening was requested. Otherwise the missing event below could have a
    // different cause.
    ASSERT_TRUE(service->monitorRequested());
    service->simulateHeadphoneLoss();
    EXPECT_EQ(events.count("SIMULATED_APP_HEADPHONE_LOSS"), 0u);
    EXPECT_TRUE(lists(*service, headset.uid));
}

TEST_F(VerificationTest, PriorityLossNamesItsDevicesAndRestoreBringsThemBack)
{
    const AudioDevice earPods = microphone(30, "earpods-uid", "EarPods");
    devices.push_back(earPods);
    // The callback adjusts the parameters before the service is built. Only one slot of the
    // profile is filled, so the event can name only one device.
    makeService([](AudioService::Parameters& p) {
        p.selectionMode = CaptureSelectionMode::priority;
        MicrophonePriorityProfile profile;
        profile.earPodsUID = "earpods-uid";
        p.priorityProfile = profile;
    });
    service->simulatePriorityLoss(true);
    EXPECT_EQ(events.count("SIMULATED_PRIORITY_INPUT_LOSS"), 0u) << "nothing requested";
    // A request is enough for this simulation: the worker never completes the start, and the loss
    // is still recorded.
    service->start();
    service->simulatePriorityLoss(true);
    const auto loss = events.last("SIMULATED_PRIORITY_INPUT_LOSS");
    ASSERT_TRUE(loss);
    EXPECT_EQ(loss->fields.at("reason"), "earpods-uid") << "the empty RØDE slot is left out";
    EXPECT_FALSE(lists(*service, earPods.uid));

    // Brings the device back directly, with no time advanced and no refresh called by the test.
    service->restorePriorityAvailability();
    EXPECT_EQ(events.count("SIMULATED_PRIORITY_INPUTS_RESTORED"), 1u);
    EXPECT_TRUE(lists(*service, earPods.uid));
}

// Sleep takes effect at once and the wake is placed in the main queue, so only advancing the queue
// can trigger it.
TEST_F(VerificationTest, SimulatedSleepWakesThreeSecondsLater)
{
    makeService();
    startLive();
    service->simulateSleepWake();
    EXPECT_EQ(events.count("SLEEP"), 1u);
    EXPECT_FALSE(service->isRunning());
    queue.advance(2.5);
    EXPECT_EQ(events.count("WAKE"), 0u);
    queue.advance(0.5);
    EXPECT_EQ(events.count("WAKE"), 1u);

    service->simulateSleepWake();
    // The second wake is still queued when the service is destroyed. It must find the service gone
    // and do nothing, so the count stays at one.
    service.reset();
    queue.advance(3.0); // the service is gone: nothing runs
    EXPECT_EQ(events.count("WAKE"), 1u);
}

} // namespace
} // namespace ov::testing
