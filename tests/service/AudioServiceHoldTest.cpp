// Hold to process on the service: when an observer exists, the gate and its
// token, the release tail that keeps the automatic pauses off, shortcut
// editing and recording.

#include "ServiceFeaturesFixture.h"

#include "ShortcutConfiguration.h"

#include <functional>
#include <string>

namespace ov::testing {
namespace {

// Each call draws a new id. Two triggers with the same keys are therefore the same shortcut under
// different identities, which the duplicate tests rely on.
HoldTrigger trigger(HoldModifiers modifiers, std::optional<std::uint16_t> key = std::nullopt)
{
    return {Uuid::random(), modifiers, key, std::nullopt};
}

// An event without a key code, for modifiers alone. An empty set means that the last modifier has
// been released.
NormalizedHoldEvent modifiersHeld(HoldModifiers modifiers)
{
    NormalizedHoldEvent event;
    event.modifiers = modifiers;
    event.nonFnModifierTransition = true;
    return event;
}

// One press or release of a key. The modifiers held at that moment are passed along, as each event
// describes the whole state and not just the change.
NormalizedHoldEvent key(std::uint16_t code, bool down, HoldModifiers modifiers = {})
{
    NormalizedHoldEvent event;
    event.modifiers = modifiers;
    event.keyCode = code;
    event.down = down;
    return event;
}

class HoldTest : public ServiceFeaturesTest {
public:
    void makePush()
    {
        // The mode is stored before the service is made, so the service begins in push mode and no
        // mode change is recorded.
        store.setString("processingMode", "pushToProcess");
        makeService();
    }

    // Records Control + Shift + key 2 and releases everything.
    void recordControlShift2(FakeShortcutObserver& observer)
    {
        const HoldModifiers chord = HoldModifiers::control | HoldModifiers::shift;
        observer.record(modifiersHeld(chord));
        observer.record(key(19, true, chord));
        observer.record(key(19, false, chord));
        // The recording asks for every key to be released, so the sequence has to end with an
        // event that holds no modifiers.
        observer.record(modifiersHeld({}));
    }

    // Needs at least one gate call on record. It refers into the worker's list, so a value to be
    // compared across a later call has to be copied first, as the hold test does with the token.
    const FakeAudioWorking::GateCall& lastGate() const { return worker->gates.back(); }
    // Reads what the rules themselves go by. What the engine was told is recorded separately in
    // the worker's pauseProtection, and several tests check both.
    bool protectedNow() const { return service->energy().policy().automaticPauseProtected; }
};

// Covers the combinations that decide whether the keyboard is watched. Push mode alone is not
// enough: it takes a request too, while a recording needs neither.
TEST_F(HoldTest, AnObserverRunsOnlyForARequestedPushOrARecording)
{
    struct Case {
        const char* name;
        bool push;
        bool started;
        bool recording;
    };
    const Case cases[] = {
        {"always on, stopped", false, false, false}, {"always on, running", false, true, false},
        {"push, stopped", true, false, false},       {"push, running", true, true, false},
        {"always on, recording", false, false, true}, {"push, running, recording", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is dropped before the store and the keyboard it was using are replaced.
        service.reset();
        store = MemoryUserDefaults();
        keyboard = FakeKeyboard();
        store.setString("processingMode", c.push ? "pushToProcess" : "alwaysOn");
        makeService();
        if (c.started) {
            startLive();
        }
        if (c.recording) {
            service->beginShortcutRecording(std::nullopt, true);
        }
        const bool expected = (c.push && c.started) || c.recording;
        ASSERT_EQ(keyboard.live != nullptr, expected);
        if (expected) {
            EXPECT_TRUE(keyboard.live->running);
            // An empty trigger list goes with a recording, because any key may become the new
            // shortcut. In normal observation the list must not be empty.
            EXPECT_EQ(keyboard.live->triggers.empty(), c.recording) << "a recording watches every key";
            EXPECT_EQ(keyboard.live->recording(), c.recording);
            EXPECT_EQ(keyboard.live->requestedPermission, c.recording)
                << "only a recording or the explicit buttons ask for Input Monitoring";
        }
        if (c.recording) {
            service->cancelShortcutRecording();
            // Cancelling goes back to what the mode and the request call for: an observer again
            // for a running push, none for Always On.
            EXPECT_EQ(keyboard.live != nullptr, c.push && c.started) << "the normal configuration returns";
        }
        service->stop("test");
        EXPECT_FALSE(keyboard.live) << "a stop drops the observer";
    }
}

// Whenever the request ends without a recording, the keyboards are closed:
// a refused start, a declined prompt, a route refused at opening and an
// energy pause all leave no observer behind.
TEST_F(HoldTest, NoObserverOutlivesTheRequest)
{
    // Each case ends the request at a different point: before the prompt, at the prompt, at the
    // opening and while running.
    struct Case {
        const char* name;
        std::function<void(HoldTest&)> start;
    };
    const Case cases[] = {
        {"permission denied",
         [](HoldTest& t) {
             t.permission->setStatus(MicrophoneAuthorization::denied);
             t.service->start();
         }},
        {"prompt declined",
         [](HoldTest& t) {
             t.permission->setStatus(MicrophoneAuthorization::notDetermined);
             t.service->start();
             ASSERT_TRUE(t.keyboard.live) << "observing while the prompt is open";
             t.permission->answer(false);
             t.queue.runPending();
         }},
        {"route refused at opening",
         [](HoldTest& t) {
             // The output has to be saved before the service is made, so this case drops the
             // service from the loop and makes its own.
             t.store.setString("selectedOutputUID", loopbackDevice().uid);
             t.service.reset();
             t.makePush();
             t.permission->setStatus(MicrophoneAuthorization::notDetermined);
             t.service->start();
             t.devices = {t.desk, t.builtIn}; // the loopback goes while the prompt is open
             t.fire(1.0);
             t.permission->answer(true);
             t.queue.runPending();
         }},
        {"energy pause",
         [](HoldTest& t) {
             // With this rule on, sleep ends the request itself. Without it, sleep only suspends
             // the route and the request survives until the wake.
             t.service->energy().configure([](EnergySettings& s) { s.pauseOnSleep = true; });
             t.startLive();
             ASSERT_TRUE(t.keyboard.live);
             t.service->prepareForSleep();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        store = MemoryUserDefaults();
        keyboard = FakeKeyboard();
        permission->setStatus(MicrophoneAuthorization::authorized);
        // One case takes devices away, so the full list is put back for the next.
        devices = {desk, builtIn, loopbackDevice(), headphones, dac};
        makePush();
        c.start(*this);
        EXPECT_FALSE(service->requested());
        EXPECT_FALSE(keyboard.live) << "the observer and its keyboards are gone";
        // Neither held nor failing open: the gate is left closed, so a later start does not begin
        // with an open one.
        EXPECT_FALSE(lastGate().held);
        EXPECT_FALSE(lastGate().failOpen);
    }
}

// Follows one hold from press to standby. The gate opens and closes with the keys, but the
// protection from automatic pauses outlasts the release by 0.3 s, and what the user is shown waits
// for the engine's word.
TEST_F(HoldTest, AHoldOpensTheGateAndTheReleaseTailKeepsThePausesOff)
{
    makePush();
    startLive();
    FakeShortcutObserver& observer = *keyboard.live;
    EXPECT_FALSE(lastGate().held);
    EXPECT_FALSE(lastGate().failOpen) << "ready at start";
    EXPECT_FALSE(protectedNow()) << "push standby lets the rules act";

    const Uuid held = service->holdTriggers().front().id;
    // The token is copied before the hold, because the next gate call changes what lastGate()
    // returns.
    const std::uint64_t token = lastGate().token;
    observer.hold({held}, uptime);
    EXPECT_TRUE(service->shortcutHeld());
    EXPECT_EQ(service->activeShortcutIDs(), std::set<Uuid>{held});
    ASSERT_EQ(worker->holdEvents.size(), 1u) << "handed on for onset timing";
    EXPECT_TRUE(worker->holdEvents.back().held);
    EXPECT_TRUE(lastGate().held);
    EXPECT_EQ(lastGate().mode, ProcessingMode::pushToProcess);
    EXPECT_GT(lastGate().token, token) << "a new token for every gate change";
    EXPECT_TRUE(protectedNow());
    EXPECT_EQ(worker->pauseProtection.back(), true);

    // The engine confirms only the current token.
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::activating);
    // A report with the previous token describes an earlier gate state. Accepting it would show
    // "processing" before the engine had opened the current gate.
    worker->gateReport(worker->lastSession(), lastGate().token - 1);
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::activating);
    worker->gateReport(worker->lastSession(), lastGate().token);
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::processing);

    advance(2.0);
    observer.release(uptime);
    EXPECT_FALSE(service->shortcutHeld());
    EXPECT_FALSE(lastGate().held);
    // The release is handed to the engine as well, not only the press.
    EXPECT_EQ(worker->holdEvents.size(), 2u);
    struct Step {
        double after; // seconds since the release
        bool protects;
    };
    // The tail lasts 0.3 s and its end is exclusive: at 0.29 s the pauses are still held off, at
    // exactly 0.3 s they are not.
    const Step steps[] = {{0.0, true}, {0.29, true}, {0.3, false}, {1.0, false}};
    // Every step is set from this one moment and not added to the one before, so 0.29 and 0.3 are
    // measured from the release itself.
    const double released = uptime;
    for (const Step& step : steps) {
        uptime = released + step.after;
        service->refresh();
        EXPECT_EQ(protectedNow(), step.protects) << step.after << " s after the release";
        EXPECT_EQ(worker->pauseProtection.back(), step.protects);
    }
    // A closed gate is not shown as standby until the engine reports that it has reached it.
    WorkerSnapshot standby = liveSnapshot();
    standby.pushStandby = true;
    worker->report(worker->lastSession(), standby);
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::standby);
}

// When the keyboard cannot be observed, a hold could never be seen and the gate would stay shut.
// It is opened instead, and the issue is shown to the user.
TEST_F(HoldTest, ObservationFailsOpen)
{
    // Set before the start, because the observer reports this issue as soon as it is started.
    keyboard.issueOnStart = "Allow Input Monitoring for Orvane to use hold shortcuts.";
    makePush();
    startLive();
    EXPECT_EQ(service->shortcutIssue(), keyboard.issueOnStart);
    EXPECT_TRUE(lastGate().failOpen) << "a broken observation never silences the user";
    EXPECT_TRUE(protectedNow());

    // Clearing the issue closes the gate again, and that closing gets the same 0.3 s tail as a
    // released hold.
    keyboard.live->report(std::nullopt);
    EXPECT_FALSE(lastGate().failOpen);
    EXPECT_TRUE(protectedNow()) << "the open gate's tail";
    advance(0.3);
    service->refresh();
    EXPECT_FALSE(protectedNow());
}

// The first observer may still deliver a change after it has been replaced. Both kinds are tried,
// a hold and an issue, and neither may reach the state or cause a gate call.
TEST_F(HoldTest, CallbacksOfAReplacedObserverChangeNothing)
{
    makePush();
    startLive();
    ASSERT_EQ(keyboard.made, 1);
    service->rearmShortcutObservation();
    ASSERT_EQ(keyboard.made, 2);
    // Rearming is an explicit action of the user, so it may ask for the permission.
    EXPECT_TRUE(keyboard.live->requestedPermission);

    const std::size_t gates = worker->gates.size();
    // The index 0 picks the first observer made, the one that was replaced.
    keyboard.lateChange(0, true, std::nullopt);
    keyboard.lateChange(0, false, "stale issue");
    EXPECT_FALSE(service->shortcutHeld());
    EXPECT_FALSE(service->shortcutIssue());
    EXPECT_EQ(worker->gates.size(), gates);
}

TEST_F(HoldTest, SwitchingTheModeSavesItAndReconfigures)
{
    makeService();
    startLive();
    service->setProcessingMode(ProcessingMode::alwaysOn);
    // Without this early return, choosing the active mode again would record a change and could
    // cancel a running check.
    EXPECT_EQ(events.count("PROCESSING_MODE"), 0u) << "the current mode again does nothing";

    // A check is started first because its result would mean nothing under another mode: the
    // switch has to cancel it and say why.
    ASSERT_TRUE(service->energy().beginTimerCheck());
    service->setProcessingMode(ProcessingMode::pushToProcess);
    EXPECT_EQ(store.string("processingMode"), "pushToProcess");
    EXPECT_EQ(events.last("PROCESSING_MODE")->fields.at("reason"), "pushToProcess");
    EXPECT_EQ(service->energy().timerCheck().phase, TimerCheckFlow::Phase::cancelled);
    EXPECT_EQ(service->energy().timerCheck().message,
              "Check canceled because processing mode changed. Original rules restored.");
    ASSERT_TRUE(keyboard.live) << "requested push now observes";
    // Changing the mode begins to observe without asking for the permission.
    EXPECT_FALSE(keyboard.live->requestedPermission);
    EXPECT_EQ(lastGate().mode, ProcessingMode::pushToProcess);

    service->setProcessingMode(ProcessingMode::alwaysOn);
    EXPECT_FALSE(keyboard.live);
    EXPECT_EQ(lastGate().mode, ProcessingMode::alwaysOn);
    EXPECT_TRUE(protectedNow()) << "Always On holds the automatic pauses off";
}

// Always On holds the automatic pauses off, but the check has to be able to reach its own pause.
// The protection is lifted while it runs, and the next refresh has told the engine too.
TEST_F(HoldTest, WhileAGuidedCheckRunsTheRulesAreNotProtected)
{
    makeService();
    startLive();
    EXPECT_TRUE(protectedNow());
    ASSERT_TRUE(service->energy().beginTimerCheck());
    service->refresh();
    EXPECT_FALSE(protectedNow());
    EXPECT_EQ(worker->pauseProtection.back(), false);
}

TEST_F(HoldTest, EditedListsAreCheckedBeforeTheyAreSaved)
{
    makeService();
    const auto saved = service->holdTriggers();
    std::vector<HoldTrigger> thirteen;
    // Every trigger has another key, so the list breaks the limit of 12 and no other rule.
    for (std::uint16_t k = 0; k < 13; ++k) {
        thirteen.push_back(trigger(HoldModifiers::control, k));
    }
    HoldTrigger twin = trigger(HoldModifiers::control);
    HoldTrigger again = trigger(HoldModifiers::option);
    // The shortcuts differ and only the id is shared, so it is the identity that gets refused and
    // not the keys.
    again.id = twin.id;
    struct Case {
        const char* name;
        std::vector<HoldTrigger> list;
        std::string error;
    };
    const Case cases[] = {
        {"too many", thirteen, "Keep at most 12 activation shortcuts."},
        // Also a list whose triggers would fail inspection: ids come first.
        {"repeated id", {twin, again, trigger({})},
         "Duplicate shortcut identifiers. Remove the duplicate or reset suggested shortcuts."},
        {"unsupported", {trigger(HoldModifiers::control), trigger({})},
         "Choose modifiers with one supported key, or a modifier-only hold."},
        {"the same shortcut twice", {trigger(HoldModifiers::control), trigger(HoldModifiers::control)},
         "That activation shortcut is already in the list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->setHoldTriggers(c.list);
        EXPECT_EQ(service->shortcutEditError(), c.error);
        // A refused list changes neither the list in use nor the store, where the key is still
        // absent because nothing has been saved yet.
        EXPECT_EQ(service->holdTriggers(), saved);
        EXPECT_FALSE(store.contains("holdTriggers"));
    }

    const std::vector<HoldTrigger> list{trigger(HoldModifiers::control | HoldModifiers::option),
                                        trigger(HoldModifiers::command, 3)};
    service->setHoldTriggers(list);
    EXPECT_FALSE(service->shortcutEditError()) << "warnings do not refuse";
    EXPECT_EQ(service->holdTriggers(), list);
    // Read back through restore(), so the stored form is shown to give the same triggers, ids
    // included.
    EXPECT_EQ(ShortcutConfiguration::restore(store.data("holdTriggers")).triggers, list);
}

// Follows a recording to its end: the gate stays open meanwhile, the released keys give a draft,
// and only Save puts it in the list and brings the normal observer back.
TEST_F(HoldTest, ARecordedShortcutIsSavedWithATrimmedLabel)
{
    makePush();
    startLive();
    service->beginShortcutRecording(std::nullopt, true);
    EXPECT_TRUE(service->recordingShortcut());
    EXPECT_EQ(service->shortcutRecording().message,
              "Press the shortcut, then release every key. It still reaches other apps.");
    EXPECT_TRUE(lastGate().failOpen) << "processing stays on while recording";
    EXPECT_TRUE(protectedNow());
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::setup);
    ASSERT_TRUE(keyboard.live && keyboard.live->recording());

    recordControlShift2(*keyboard.live);
    ASSERT_TRUE(service->shortcutRecording().draft);
    EXPECT_TRUE(service->recordingShortcut()) << "the draft waits for Save";

    service->saveRecordedShortcut("  Talk to the team \n");
    EXPECT_FALSE(service->recordingShortcut());
    EXPECT_EQ(service->shortcutRecording().message, "Shortcut saved.");
    EXPECT_FALSE(service->shortcutEditError());
    // A fresh store starts with three shortcuts, and the recorded one is added at the end.
    ASSERT_EQ(service->holdTriggers().size(), 4u);
    const HoldTrigger& added = service->holdTriggers().back();
    EXPECT_EQ(added.modifiers, HoldModifiers::control | HoldModifiers::shift);
    EXPECT_EQ(added.keyCode, 19);
    // Spaces and the line break are cut at both ends, while those between the words stay.
    EXPECT_EQ(added.label, "Talk to the team");
    EXPECT_FALSE(watchingFocus());
    ASSERT_TRUE(keyboard.live);
    EXPECT_FALSE(keyboard.live->recording()) << "back to the normal observer";
    // The new observer has to know the list with the added shortcut, or the hold just saved would
    // not be recognised.
    EXPECT_EQ(keyboard.live->triggers, service->holdTriggers());
}

TEST_F(HoldTest, EditingKeepsTheIdentityAndCutsLongLabels)
{
    makeService();
    HoldTrigger edited = trigger(HoldModifiers::control | HoldModifiers::option);
    edited.label = "Old name";
    service->setHoldTriggers({edited, trigger(HoldModifiers::command, 3)});

    service->beginShortcutRecording(edited.id, false);
    // Editing begins with a draft taken from the existing trigger, unlike a new recording, which
    // has none until keys are recorded.
    ASSERT_TRUE(service->shortcutRecording().draft);
    EXPECT_EQ(service->shortcutRecording().draft->id, edited.id);
    EXPECT_EQ(service->shortcutRecording().draft->label, "Old name");
    recordControlShift2(*keyboard.live);
    // 80 characters are cut to the limit of 64, and the save still goes through.
    const std::string eighty(80, 'x');
    service->saveRecordedShortcut(eighty);
    ASSERT_EQ(service->holdTriggers().size(), 2u);
    EXPECT_EQ(service->holdTriggers().front().id, edited.id) << "replaced in place";
    // The trigger had modifiers only, so the key shows that the recorded shortcut replaced the old
    // one under the same id.
    EXPECT_EQ(service->holdTriggers().front().keyCode, 19);
    EXPECT_EQ(service->holdTriggers().front().label, std::string(64, 'x'));
}

TEST_F(HoldTest, RefusedSavesAndEndedRecordings)
{
    makeService();
    // Recording a shortcut already in the list: refused, the recording stays.
    service->setHoldTriggers({trigger(HoldModifiers::control | HoldModifiers::shift, 19)});
    service->beginShortcutRecording(std::nullopt, false);
    service->saveRecordedShortcut("nothing recorded yet");
    EXPECT_TRUE(service->recordingShortcut()) << "no draft, nothing to save";
    recordControlShift2(*keyboard.live);
    // The draft has an id of its own, so it is the equal modifiers and key that make it a
    // duplicate. The recording stays open, and another shortcut can be tried at once.
    service->saveRecordedShortcut("");
    EXPECT_EQ(service->shortcutEditError(), "That activation shortcut is already in the list.");
    EXPECT_TRUE(service->recordingShortcut());

    // A thirteenth shortcut: the list stays and the recorder's observer goes.
    std::vector<HoldTrigger> twelve;
    // These use Option with keys 0 to 11, so the shortcut recorded below matches none of them and
    // only the count can refuse it.
    for (std::uint16_t k = 0; k < 12; ++k) {
        twelve.push_back(trigger(HoldModifiers::option, k));
    }
    // The recording refused as a duplicate is still open and is ended before the list is replaced.
    service->cancelShortcutRecording();
    service->setHoldTriggers(twelve);
    service->beginShortcutRecording(std::nullopt, false);
    recordControlShift2(*keyboard.live);
    service->saveRecordedShortcut("one too many");
    EXPECT_EQ(service->shortcutEditError(), "Keep at most 12 activation shortcuts.");
    EXPECT_EQ(service->shortcutRecording().message, "") << "a refused save is not reported as saved";
    EXPECT_EQ(service->holdTriggers(), twelve);
    // Unlike the duplicate, this refusal ends the recording.
    EXPECT_FALSE(service->recordingShortcut());
    EXPECT_FALSE(keyboard.live) << "Always On with no recording observes nothing";

    struct Case {
        const char* name;
        std::function<void(HoldTest&)> end;
        std::string message;
    };
    // Each way of ending a recording has its own message, so the user can tell why nothing was
    // saved.
    const Case endings[] = {
        {"cancel", [](HoldTest& t) { t.service->cancelShortcutRecording(); },
         "Recording canceled. No binding changed."},
        {"focus lost", [](HoldTest& t) { t.loseFocus(); },
         "Recording canceled when Orvane lost focus. No binding changed."},
        {"escape", [](HoldTest& t) { t.keyboard.live->record(key(53, true)); },
         "Shortcut recording canceled. No binding changed."},
        {"sleep", [](HoldTest& t) { t.service->prepareForSleep(); },
         "Recording canceled for system sleep. No binding changed."},
        {"stop", [](HoldTest& t) { t.service->stop("test"); }, "Shortcut recording ended by Stop. No binding changed."},
    };
    for (const Case& c : endings) {
        SCOPED_TRACE(c.name);
        // Takes back the sleep of the case before it, as the next recording has to begin awake.
        // After the other cases it does nothing, because a wake without a sleep is ignored.
        service->resumeAfterWake();
        service->beginShortcutRecording(std::nullopt, false);
        // Focus is watched only during a recording. If this did not hold, the check after the
        // ending would prove nothing.
        ASSERT_TRUE(watchingFocus());
        c.end(*this);
        EXPECT_FALSE(service->recordingShortcut());
        EXPECT_EQ(service->shortcutRecording().message, c.message);
        EXPECT_FALSE(service->shortcutRecording().active);
        EXPECT_FALSE(watchingFocus());
        EXPECT_FALSE(keyboard.live);
        EXPECT_EQ(service->holdTriggers(), twelve) << "no binding changed";
    }
    // No recording is active any more, so the message of the last case in the table has to stay as
    // it is.
    service->noteApplicationResignedActive();
    EXPECT_EQ(service->shortcutRecording().message, "Shortcut recording ended by Stop. No binding changed.")
        << "losing focus afterwards does nothing";
}

} // namespace
} // namespace ov::testing
