// Listen Live on the service: when it may start, the confirmations, the
// volume rule, the stop order and the stale completions.

#include "ServiceFeaturesFixture.h"

#include <cmath>
#include <limits>

namespace ov::testing {
namespace {

// The service uses this same text when the route stops or the output choice is cleared, so the
// tests compare against it there too.
const std::string offMessage = "Listening is off. Your other apps are unchanged.";

// Drives Listen Live from both ends: a test makes requests on the service, then plays the engine
// by running the completion stored with the newest entry in `worker->monitors`.
class MonitoringTest : public ServiceFeaturesTest {
public:
    // A live route with `monitor` chosen for Listen Live.
    void liveWith(const AudioDevice& monitor, bool noticeAccepted)
    {
        // Both values are saved before the service is made, so it starts with the output and the
        // notice already in place.
        store.setString("monitorUID", monitor.uid);
        store.setBool("monitoringUnityNoticeAccepted", noticeAccepted);
        makeService();
        startLive();
    }

    // Everything requestMonitoring must leave alone when it refuses.
    struct Observed {
        bool requested;
        bool busy;
        std::string message;
        float volume;
        bool consentPending;
        // Openings and closes both land in `worker->monitors`, so an unchanged size shows that
        // neither was posted.
        std::size_t engineCalls;
        // Compares every field, so one EXPECT_EQ covers the whole state.
        bool operator==(const Observed&) const = default;
    };
    Observed observed() const
    {
        return {service->monitorRequested(), service->monitorBusy(),
                service->monitorMessage(),   service->monitorVolume(),
                service->pendingMonitoringConsent().has_value(), worker->monitors.size()};
    }

    // Finishes the newest opening with `error` (nothing: success).
    void completeOpening(const std::optional<std::string>& error = std::nullopt)
    {
        ASSERT_FALSE(worker->monitors.empty());
        // Copied out first, because the callback may make the service post another entry and so
        // disturb the one it came from.
        auto completion = worker->monitors.back().completion;
        completion(error);
    }
};

// Consent is skipped in one case: known headphones with the notice already accepted. Any other
// output asks again each time, but explains the full level only until the notice has been
// accepted.
TEST_F(MonitoringTest, TheConsentDependsOnTheOutputAndTheFullLevelNotice)
{
    struct Case {
        const char* name;
        bool knownHeadphones;
        bool noticeAccepted;
        bool asksConsent;
        bool explainsFullLevel;
        bool confirmedHeadphones; // what the engine is told on the start
    };
    const Case cases[] = {
        {"first use with headphones", true, false, true, true, false},
        {"headphones after the notice", true, true, false, false, false},
        {"first use with another output", false, false, true, true, true},
        {"another output after the notice", false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        // A fresh store, because confirming a consent saves the notice as accepted and would
        // change the next case.
        store = MemoryUserDefaults();
        worker = std::make_shared<FakeAudioWorking>();
        events.clear();
        const AudioDevice& monitor = c.knownHeadphones ? headphones : dac;
        liveWith(monitor, c.noticeAccepted);
        ASSERT_TRUE(service->canMonitor());

        const auto consent = service->requestMonitoring();
        ASSERT_EQ(consent.has_value(), c.asksConsent);
        // Without a consent the request itself has started the opening, so the checks after this
        // block hold for both paths.
        if (consent) {
            EXPECT_EQ(consent->device, monitor);
            EXPECT_EQ(consent->explainsFullLevel, c.explainsFullLevel);
            EXPECT_EQ(service->pendingMonitoringConsent(), consent);
            EXPECT_FALSE(service->monitorRequested()) << "nothing starts before the user confirms";
            service->confirmMonitoring(*consent);
        }
        ASSERT_FALSE(worker->monitors.empty());
        EXPECT_EQ(worker->monitors.back().device, monitor);
        // True for the output not known to be headphones, where the user's confirmation is what
        // vouches for it.
        EXPECT_EQ(worker->monitors.back().confirmedHeadphones, c.confirmedHeadphones);
        EXPECT_EQ(store.boolean("monitoringUnityNoticeAccepted"), true) << "accepted once, remembered";
        EXPECT_FALSE(service->pendingMonitoringConsent());
        EXPECT_TRUE(service->monitorRequested());
        // Busy lasts from the request until the engine completes the opening.
        EXPECT_TRUE(service->monitorBusy());
        EXPECT_EQ(service->monitorMessage(), "Opening headphones…");
        EXPECT_EQ(service->monitorVolume(), 1.0f) << "unity";
        EXPECT_EQ(events.count("MONITOR_REQUEST_UNITY"), 1u);

        completeOpening();
        EXPECT_FALSE(service->monitorBusy());
        EXPECT_EQ(service->monitorMessage(),
                  "Listening through " + monitor.name + ". Your apps’ microphone level is unchanged.");
        EXPECT_EQ(worker->volumes.back(), 1.0f);
    }
}

// Each arrangement breaks one condition for starting. The refused request must then leave the
// state, the message and the engine untouched.
TEST_F(MonitoringTest, ARequestThatCannotStartChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void(MonitoringTest&)> arrange;
    };
    const Case cases[] = {
        {"processing stopped", [](MonitoringTest& t) { t.service->stop("test"); }},
        {"route opening",
         [](MonitoringTest& t) {
             // The route has been asked to start again but its opening is not completed, so it is
             // neither stopped nor live.
             t.service->stop("test");
             t.worker->completeStop();
             t.service->start();
         }},
        {"no output chosen", [](MonitoringTest& t) { t.service->chooseMonitor(""); }},
        {"already opening", [](MonitoringTest& t) { t.service->requestMonitoring(); }},
        {"a guided check runs",
         [](MonitoringTest& t) { ASSERT_TRUE(t.service->energy().beginTimerCheck()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        store = MemoryUserDefaults();
        worker = std::make_shared<FakeAudioWorking>();
        // Known headphones and an accepted notice, so no consent question can be what holds the
        // request back.
        liveWith(headphones, true);
        c.arrange(*this);
        // Taken after the arrangement, which may itself stop listening, change the message or post
        // engine calls.
        const Observed before = observed();
        // An empty result alone proves little, since a request that starts at once also returns no
        // consent. The comparison with `before` is what shows the refusal.
        EXPECT_FALSE(service->requestMonitoring());
        EXPECT_EQ(observed(), before);
    }
}

// A consent is good for one answer, matched by its id, and only while the output is still as it
// was when the question was asked.
TEST_F(MonitoringTest, AConfirmationCountsOnlyForThePendingConsentAndUnchangedHeadphones)
{
    liveWith(dac, false);
    const auto consent = service->requestMonitoring();
    ASSERT_TRUE(consent);

    // A copy that differs in its id alone, so a match on the device would not be enough to accept
    // it.
    MonitoringConsent other = *consent;
    other.id = Uuid::random();
    service->confirmMonitoring(other);
    service->cancelMonitoringConsent(other);
    EXPECT_EQ(service->pendingMonitoringConsent(), consent) << "another id changes nothing";
    EXPECT_TRUE(worker->monitors.empty());

    service->cancelMonitoringConsent(*consent);
    EXPECT_FALSE(service->pendingMonitoringConsent());
    service->confirmMonitoring(*consent);
    EXPECT_TRUE(worker->monitors.empty()) << "a declined consent cannot be confirmed later";

    // The output changed between the question and the answer.
    const auto again = service->requestMonitoring();
    ASSERT_TRUE(again);
    // The chosen uid stays the same and just the buffer size differs, which is already enough to
    // make the consent outdated.
    devices[4].bufferFrames = 256;
    // Lets the service see the changed device list before the answer arrives.
    service->refresh();
    service->confirmMonitoring(*again);
    EXPECT_TRUE(worker->monitors.empty());
    EXPECT_EQ(service->monitorMessage(), "Headphones changed. Check your selection and enable listening again.");
    EXPECT_EQ(store.boolean("monitoringUnityNoticeAccepted"), false) << "the notice was not accepted";
}

// While listening is off, a set volume becomes 0. While it is on, the value is limited to 0...1,
// and anything not finite becomes 0.
TEST_F(MonitoringTest, TheVolumeFollowsTheListeningState)
{
    liveWith(headphones, true);
    const auto setAndRead = [this](float value) {
        const std::size_t calls = worker->volumes.size();
        service->setMonitorVolume(value);
        EXPECT_EQ(worker->volumes.size(), calls + 1) << "one engine call per set";
        // Compared with the service's own value rather than the argument, so the engine must
        // receive the limited volume: 1.0 for a set of 1.7.
        EXPECT_EQ(worker->volumes.back(), service->monitorVolume()) << "the engine gets the final value";
        return service->monitorVolume();
    };
    EXPECT_EQ(setAndRead(0.5f), 0.0f) << "off forces silence";

    service->requestMonitoring();
    completeOpening();
    struct Case {
        float set;
        float stored;
    };
    // Infinity gives silence, not full level as a plain clamp would, so the check for finite
    // values has to come before the limit.
    const Case cases[] = {
        {0.4f, 0.4f},
        {1.7f, 1.0f},
        {-0.2f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setAndRead(c.set), c.stored) << "set " << c.set;
    }
}

// The mute must not wait for the close to be handled, so it is called directly and comes first.
TEST_F(MonitoringTest, AStopMutesOnThisThreadBeforeTheCloseIsPosted)
{
    liveWith(headphones, true);
    service->requestMonitoring();
    completeOpening();
    // Counted from here, so mutes made while opening do not matter.
    const int mutes = worker->mutes;
    events.clear();

    service->stopMonitoring(offMessage);
    EXPECT_EQ(worker->mutes, mutes + 1);
    // A close is an entry in the same list as the openings, but without a device.
    ASSERT_FALSE(worker->monitors.back().device) << "the close";
    // The entry carries the number of mutes made before it was posted. Had the close come first,
    // it would hold the old count.
    EXPECT_EQ(worker->monitors.back().mutesBefore, mutes + 1) << "muted before the close was posted";
    EXPECT_EQ(worker->volumes.back(), 0.0f);
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_EQ(service->monitorMessage(), offMessage);
    EXPECT_EQ(events.names(), std::vector<std::string>{"MONITOR_STOP"});

    // Already off: still muted and closed, the message replaced, no event.
    service->stopMonitoring("Listening is off after sleep. Enable it again with headphones.");
    EXPECT_EQ(worker->mutes, mutes + 2);
    EXPECT_EQ(service->monitorMessage(), "Listening is off after sleep. Enable it again with headphones.");
    EXPECT_EQ(events.count("MONITOR_STOP"), 1u);
}

// A completion belongs to the opening that created it. Once a stop has come in between, even a
// late success must not turn listening back on.
TEST_F(MonitoringTest, OnlyTheLatestOpeningCompletes)
{
    liveWith(headphones, true);
    service->requestMonitoring();
    // Kept aside so that it can arrive after the stop, which puts its own entry at the back of the
    // list.
    auto stale = worker->monitors.back().completion;
    service->stopMonitoring(offMessage);
    stale(std::nullopt);
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_EQ(service->monitorMessage(), offMessage) << "the stop's message stays";

    service->requestMonitoring();
    // A failure of the current opening does count: listening goes off, the error becomes the
    // message and the volume returns to 0.
    completeOpening("Headphones are busy in another app");
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_EQ(service->monitorMessage(), "Headphones are busy in another app");
    EXPECT_EQ(worker->volumes.back(), 0.0f);
}

// A choice that is the same as before, unknown or not allowed is ignored. A real change is saved,
// and it logs a stop only if listening was on.
TEST_F(MonitoringTest, ChoosingAnOutputStopsListeningAndSavesTheChoice)
{
    liveWith(headphones, true);
    // Counts every engine entry so far, so an ignored choice must post neither an opening nor a
    // close.
    const std::size_t closes = worker->monitors.size();
    service->chooseMonitor(headphones.uid);
    service->chooseMonitor("no-such-output");
    service->chooseMonitor(loopbackDevice().uid); // never a Listen Live output
    EXPECT_EQ(worker->monitors.size(), closes) << "nothing changes";
    EXPECT_EQ(service->monitorUID(), headphones.uid);

    service->chooseMonitor(dac.uid);
    EXPECT_EQ(store.string("monitorUID"), dac.uid);
    EXPECT_EQ(events.count("MONITOR_STOP"), 0u) << "it was off";
    // The notice is accepted, but this output is not known to be headphones, so the request still
    // returns a consent to confirm. The opening is left unfinished, and clearing the choice must
    // stop it all the same.
    service->confirmMonitoring(*service->requestMonitoring());
    service->chooseMonitor("");
    EXPECT_EQ(service->monitorUID(), "");
    EXPECT_EQ(events.count("MONITOR_STOP"), 1u);
    EXPECT_EQ(service->monitorMessage(), offMessage);
    EXPECT_FALSE(service->canMonitor());
}

// Listening ends with the route, and a new route does not bring it back even though the output is
// still chosen.
TEST_F(MonitoringTest, ListenLiveNeverSurvivesTheRoute)
{
    liveWith(headphones, true);
    service->requestMonitoring();
    completeOpening();
    service->stop("test");
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_EQ(service->monitorMessage(), offMessage);
    // Finishes the old route's stop before the next one opens.
    worker->completeStop();
    startLive();
    EXPECT_FALSE(service->monitorRequested()) << "asked for again after any route change";
}

} // namespace
} // namespace ov::testing
