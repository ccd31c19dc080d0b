// The guided quiet-stop check inside the energy controller: its steps from
// engine reports, the 3 s test timer and its quiet request, the engine's
// answer, every way out, and the user's own rules afterwards.

#include "EnergyController.h"

#include "RecordingEvents.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

using Action = EnergyPolicy::Action;
using Phase = TimerCheckFlow::Phase;
using testing::RecordingEvents;

// Older than any clock value, so an age worked out from it is infinite and no freshness limit can
// accept it. It also compares equal to itself, which lets a test check for it exactly.
constexpr double never = -std::numeric_limits<double>::infinity();
// The text handed to cancelTimerCheck comes back as the flow's message, so tests compare against
// this one constant.
const std::string cancelledMessage = "Check canceled. Test timing cleared; original settings restored.";

// A controller on a hand-moved energy clock. The service's report handling
// is imitated: every 0.2 s report feeds the speech evidence and the check,
// and every fifth report the 1 s refresh ticks the rules. Report times and
// the energy clock are one clock here.
class GuidedCheckTest : public ::testing::Test {
public:
    // The store, the events and the clock fields are initialized before this body runs, so remake
    // can already hand them to a controller.
    GuidedCheckTest() { remake(); }

    // Replaces the controller but keeps the store, which makes this a process restart: settings
    // already saved are there for the new controller. A test that wants a blank start must reset
    // the store first. The clock, the report count and the recorded actions carry over too.
    void remake()
    {
        // The clock callback reads the fixture's field at the time of the call, so moving `now` by
        // hand is enough to age everything in the controller.
        controller = std::make_unique<EnergyController>(
            &store, events, [this] { return now; }, [] { return std::optional<double> {}; });
        // Actions are recorded and not carried out. No engine answers a quiet request here, so a
        // test plays that part itself by calling completeQuietPause.
        controller->setOnAction([this](const Action& action) { actions.push_back(action); });
    }

    // Processing runs under the user's rules, with a 20 s quiet for timers.
    void running(const std::function<void(EnergySettings&)>& edit = {})
    {
        // The edit runs after the 20 s default is set and can therefore replace it, as the test
        // with a 12 s quiet does.
        controller->configure([&edit](EnergySettings& s) {
            s.timerQuietSeconds = 20;
            // Calling an empty std::function throws, and the default argument is an empty one.
            if (edit) {
                edit(s);
            }
        });
        // A check begins only while processing runs, so the start is noted here before any test
        // calls beginTimerCheck.
        controller->noteStart();
        controller->receiveSpeech(false);
    }

    // Confirmed speech also counts as a detection, while a detection alone leaves
    // confirmedSpeechAt at never. Both stamps use the current clock, so move `now` before building
    // a snapshot or it will carry the old time.
    WorkerSnapshot snapshot(bool speaking, bool detected) const
    {
        WorkerSnapshot s;
        s.capturing = true;
        s.rendering = true;
        s.activityMeasuredAt = now;
        s.confirmedSpeechAt = speaking ? now : never;
        s.speechLastDetectedAt = speaking || detected ? now : never;
        // Quiet as the engine counts it, kept apart from what the rules derive from receiveSpeech.
        // Tests can let the two drift apart.
        s.energyQuietSeconds = engineQuiet;
        return s;
    }

    // One report `gap` seconds after the previous one.
    void report(bool speaking, bool detected = false, double gap = 0.2)
    {
        // Time moves first, so that the snapshot, the argument to observeTimerCheck and the
        // controller's own clock all show the same instant.
        now += gap;
        // Any sound, confirmed or not, sets the engine's quiet back to zero; otherwise it grows by
        // the whole gap.
        engineQuiet = speaking || detected ? 0 : engineQuiet + gap;
        controller->receiveSpeech(speaking || detected);
        controller->observeTimerCheck(snapshot(speaking, detected), now);
        // Five gaps of 0.2 s make the 1 s refresh. The count survives remake, so the first tick of
        // a new controller may come after fewer than five reports.
        if (++reports % 5 == 0) {
            controller->tick(true);
        }
    }

    // Reports until the phase leaves `phase`, at most `limit` seconds.
    void continueWhile(Phase phase, bool speaking, double limit = 30)
    {
        // The step of 0.2 matches the default gap of a report. A phase that gets stuck ends the
        // loop at the limit without failing, so callers check the phase afterwards. The default of
        // 30 s leaves room for the 20 s quiet.
        for (double passed = 0; controller->timerCheck().phase == phase && passed < limit; passed += 0.2) {
            report(speaking);
        }
    }

    // A check walked through speak, pause and speak again into quiet.
    void untilQuiet()
    {
        // An ASSERT in a helper returns from the helper alone, and the calling test goes on. The
        // phase is therefore checked after each step, so the first step that went wrong is named.
        ASSERT_TRUE(controller->beginTimerCheck());
        continueWhile(Phase::speak, true);
        ASSERT_EQ(controller->timerCheck().phase, Phase::pause);
        continueWhile(Phase::pause, false);
        ASSERT_EQ(controller->timerCheck().phase, Phase::speakAgain);
        continueWhile(Phase::speakAgain, true);
        ASSERT_EQ(controller->timerCheck().phase, Phase::quiet);
    }

    // ... and on until the final quiet request is with the engine.
    void untilCommitting()
    {
        // If this fails, the lines below still run, and the phase check after the quiet step
        // reports it again.
        untilQuiet();
        continueWhile(Phase::quiet, false);
        ASSERT_EQ(controller->timerCheck().phase, Phase::committing);
        ASSERT_FALSE(actions.empty());
        // The 20 is the quiet length that running() sets by default. A test that changes
        // timerQuietSeconds cannot use this helper as it stands.
        ASSERT_EQ(actions.back(), Action::requestQuietPause(EnergyPauseReason::timer, 20));
    }

    // The user's policy as it was, apart from the quiet evidence, which
    // every restore starts again.
    static void expectSamePolicy(EnergyPolicy restored, EnergyPolicy saved)
    {
        // Both arguments are copies, so blanking the evidence fields here does not touch the
        // controller. Without it two otherwise equal policies would differ, because the moment of
        // the restore is part of the evidence.
        for (EnergyPolicy* p : { &restored, &saved }) {
            p->lastSpeech = p->quietBaseline = p->lastEvidence = 0;
            p->candidateSince.reset();
        }
        EXPECT_TRUE(restored.settings == saved.settings);
        EXPECT_EQ(restored.reason, saved.reason);
        EXPECT_EQ(restored.intent, saved.intent);
        EXPECT_EQ(restored.timerDeadline, saved.timerDeadline);
        EXPECT_EQ(restored.keepDeadline, saved.keepDeadline);
        EXPECT_EQ(restored.locked, saved.locked);
        EXPECT_EQ(restored.sleeping, saved.sleeping);
        EXPECT_EQ(restored.pendingQuietPause, saved.pendingQuietPause);
        EXPECT_EQ(restored.pendingAutoResume, saved.pendingAutoResume);
        EXPECT_EQ(restored.automaticPauseProtected, saved.automaticPauseProtected);
    }

    // The controller holds on to the store and the events, so they are declared before it: members
    // are destroyed in reverse order, and the controller goes first.
    MemoryUserDefaults store;
    RecordingEvents events;
    // In seconds. Time stands still between reports unless a test adds to it, which is why
    // deadlines can be compared exactly.
    double now = 5000;
    double engineQuiet = 0;
    int reports = 0;
    // In the order they were emitted, and kept across remake. A test that loops over controllers
    // has to clear them itself.
    std::vector<Action> actions;
    std::unique_ptr<EnergyController> controller;
};

TEST_F(GuidedCheckTest, BeginsOnlyWhileProcessingRunsUnderNoOtherRule)
{
    struct Case {
        const char* name;
        std::function<void(EnergyController&)> arrange;
        bool begins;
    };
    // Each case starts from running processing and changes one thing. The two lock cases belong
    // together: a lock alone does not prevent a check, it takes the lock rule as well.
    const Case cases[] = {
        { "running", [](EnergyController&) {}, true },
        { "not started", [](EnergyController& c) { c.noteManualStop(); }, false },
        { "sleep timer set", [](EnergyController& c) { c.startSleepTimer(30); }, false },
        { "keep processing", [](EnergyController& c) { c.keepProcessing(3600); }, false },
        { "asleep", [](EnergyController& c) { c.setSleeping(true); }, false },
        { "locked under the lock rule",
            [](EnergyController& c) {
                c.configure([](EnergySettings& s) { s.pauseOnLock = true; });
                c.setLocked(true);
            },
            false },
        { "locked without the lock rule", [](EnergyController& c) { c.setLocked(true); }, true },
        { "a check runs already", [](EnergyController& c) { ASSERT_TRUE(c.beginTimerCheck()); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings outlive a remake through the store. Without a new one, pauseOnLock from the
        // case with the lock rule would still be on in the next case, and that check would be
        // refused. Assigning in place keeps the address given to the controllers valid.
        store = MemoryUserDefaults();
        remake();
        running();
        c.arrange(*controller);
        // Copied after the arrangement, so the comparison below covers what beginTimerCheck does
        // and not what the case itself changed.
        const EnergyPolicy before = controller->policy();
        // True only for the case where a check runs already. There a saved policy must exist, so
        // the assertions about a refusal without traces do not apply.
        const bool ran = controller->savedCheckPolicy().has_value();
        EXPECT_EQ(controller->beginTimerCheck(), c.begins);
        if (!c.begins && !ran) {
            EXPECT_FALSE(controller->savedCheckPolicy());
            expectSamePolicy(controller->policy(), before);
        }
    }
}

TEST_F(GuidedCheckTest, BeginSetsTheUsersRulesAsideForATestPolicy)
{
    running([](EnergySettings& s) {
        s.awayEnabled = true;
        s.pauseOnLock = true;
        s.timerQuietSeconds = 12;
    });
    // Has to be a copy: beginTimerCheck puts another policy in the place this one is read from.
    const EnergyPolicy user = controller->policy();
    ASSERT_TRUE(controller->beginTimerCheck());
    ASSERT_TRUE(controller->savedCheckPolicy());
    expectSamePolicy(*controller->savedCheckPolicy(), user);

    const EnergyPolicy& test = controller->policy();
    // Default settings plus the quiet length, the one value taken from the user. It decides how
    // long the last step must stay quiet, so the check uses the user's own 12 s.
    EnergySettings expected;
    expected.timerQuietSeconds = 12;
    EXPECT_TRUE(test.settings == expected) << "every rule of the user is off";
    EXPECT_TRUE(test.intent);
    EXPECT_FALSE(test.timerDeadline);
    // Quiet is counted from the beginning of the check, so silence from before it cannot help to
    // pause processing.
    EXPECT_EQ(test.lastSpeech, now);
    // running() has already delivered a speech report, but the test policy does not inherit it and
    // starts without evidence.
    EXPECT_EQ(test.lastEvidence, never);
    EXPECT_TRUE(controller->settings() == user.settings) << "the page keeps showing the user's rules";

    const TimerCheckFlow& flow = controller->timerCheck();
    EXPECT_EQ(flow.phase, Phase::speak);
    EXPECT_EQ(flow.beganAt, now);
    EXPECT_EQ(flow.phaseStarted, now);
    EXPECT_EQ(flow.quietRequired, 12);
    EXPECT_FALSE(controller->timerCheckHelp());
}

TEST_F(GuidedCheckTest, ATimerDueDuringSpeechWaitsAndSustainedQuietPauses)
{
    running();
    ASSERT_TRUE(controller->beginTimerCheck());
    // The clock moves to 5000.2 with this report, so the test timer is due at 5003.2. Beginning
    // the check does not arm it.
    report(true);
    ASSERT_TRUE(controller->timerCheck().timerStartedAt) << "armed at the first confirmed speech";
    EXPECT_EQ(controller->policy().timerDeadline, now + 3);

    continueWhile(Phase::speak, true);
    EXPECT_EQ(controller->timerCheck().phase, Phase::pause);
    EXPECT_TRUE(controller->timerDue()) << "the test timer came due while the user spoke";
    // The 1 s ticks have run with the timer due by now, yet continued speech holds back even the
    // request.
    EXPECT_TRUE(actions.empty()) << "and did not cut them off";
    continueWhile(Phase::pause, false);
    EXPECT_TRUE(controller->timerCheck().shortPauseObserved);
    EXPECT_TRUE(actions.empty()) << "a short pause does not stop processing";
    continueWhile(Phase::speakAgain, true);
    EXPECT_TRUE(controller->timerCheck().speechAgainObserved);
    continueWhile(Phase::quiet, false);
    ASSERT_EQ(controller->timerCheck().phase, Phase::committing);
    EXPECT_EQ(controller->timerCheck().message, "Checking fresh quiet on the audio worker before pausing…");
    // Exactly one: the ticks during the quiet step must not have left earlier requests behind.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions.back(), Action::requestQuietPause(EnergyPauseReason::timer, 20));
    EXPECT_TRUE(controller->timerCheck().outputCallbacksObserved);

    // The answer ends the check and brings the user's policy back, but the pause itself stays
    // real: the pause action goes out, its reason is kept and intent is dropped, so processing
    // does not count as wanted until the user resumes.
    controller->completeQuietPause(true);
    EXPECT_EQ(controller->timerCheck().phase, Phase::completed);
    EXPECT_EQ(controller->timerCheck().message,
        "Quiet stop observed. Your settings are restored. A fully paused mic "
        "cannot hear you; Resume explicitly when ready.");
    EXPECT_EQ(actions.back(), Action::pause(EnergyPauseReason::timer));
    EXPECT_FALSE(controller->savedCheckPolicy());
    EXPECT_EQ(controller->reason(), EnergyPauseReason::timer);
    EXPECT_FALSE(controller->policy().intent);
    EXPECT_FALSE(controller->timerRemaining()) << "no timer of the user was allowed, none is left";
    EXPECT_FALSE(controller->keepRemaining());
    EXPECT_EQ(controller->policy().settings.timerQuietSeconds, 20);
    // During a check these two differ, since settings() shows the user's rules while the policy
    // holds the test ones. Being equal again shows that the restore is complete.
    EXPECT_TRUE(controller->policy().settings == controller->settings());
}

TEST_F(GuidedCheckTest, OnlyFreshReportsMoveTheProgress)
{
    running();
    ASSERT_TRUE(controller->beginTimerCheck());
    // The first report gives later ones something to measure from and adds no progress itself,
    // which is why the second brings it to 0.2 and not 0.4.
    report(true);
    struct Case {
        const char* name;
        std::function<void(GuidedCheckTest&)> act;
        double progress; // after the act
    };
    // The order matters, since each case continues from the progress the one before left. One
    // report adds at most 0.25 s: 0.4 plus a 0.6 s gap gives 0.65. After a 1.5 s gap the sum is
    // dropped and the report counts as a first 0.25.
    const Case cases[] = {
        { "a report 0.2 s later", [](GuidedCheckTest& t) { t.report(true); }, 0.2 },
        { "another one", [](GuidedCheckTest& t) { t.report(true); }, 0.4 },
        { "after a 0.6 s gap only 0.25", [](GuidedCheckTest& t) { t.report(true, false, 0.6); }, 0.65 },
        { "a gap of 1.5 s starts over", [](GuidedCheckTest& t) { t.report(true, false, 1.5); }, 0.25 },
        { "a report 0.5 s old",
            [](GuidedCheckTest& t) {
                // These cases call observeTimerCheck directly, because report() would build a
                // fresh snapshot without an error.
                t.now += 0.2;
                WorkerSnapshot old = t.snapshot(true, true);
                old.activityMeasuredAt = t.now - 0.5;
                t.controller->observeTimerCheck(old, t.now);
            },
            0.25 },
        { "a report with an error",
            [](GuidedCheckTest& t) {
                t.now += 0.2;
                WorkerSnapshot failed = t.snapshot(true, true);
                failed.error = "Microphone stopped";
                t.controller->observeTimerCheck(failed, t.now);
            },
            0.25 },
        { "the same measurement again",
            [](GuidedCheckTest& t) {
                t.now += 0.2;
                WorkerSnapshot repeated = t.snapshot(true, true);
                repeated.activityMeasuredAt = t.controller->timerCheck().lastMeasurement;
                repeated.confirmedSpeechAt = repeated.speechLastDetectedAt = repeated.activityMeasuredAt;
                // Judged 0.1 s after its measurement, the report is recent enough. What keeps the
                // progress at 0.25 is that this measurement has been counted before.
                t.controller->observeTimerCheck(repeated, repeated.activityMeasuredAt + 0.1);
            },
            0.25 },
        { "quiet in a speaking step starts over",
            [](GuidedCheckTest& t) {
                // report() adds its 0.2 s gap, so the engine shows 1.0 s of quiet.
                t.engineQuiet = 0.8;
                t.report(false);
            },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act(*this);
        // Sums of 0.2 are not exact in binary, hence the tolerance.
        EXPECT_NEAR(controller->timerCheck().progress, c.progress, 1e-9);
    }
}

TEST_F(GuidedCheckTest, SoundDuringAQuietStepPushesTheCountdownBack)
{
    running();
    ASSERT_TRUE(controller->beginTimerCheck());
    continueWhile(Phase::speak, true);
    ASSERT_EQ(controller->timerCheck().phase, Phase::pause);
    // 13 reports of 0.2 s give 2.6 s, close to the end of the step but still inside it. The first
    // quiet report counts in full here, because the speaking report before it is there to measure
    // from.
    for (int i = 0; i < 13; ++i) {
        report(false);
    }
    EXPECT_NEAR(controller->timerCheck().progress, 2.6, 1e-9);
    // Sound that is detected but not confirmed as speech is enough to reset the countdown. The
    // step itself is kept, so the user does not have to speak again first.
    report(false, true); // a detection within 0.4 s of the report
    EXPECT_EQ(controller->timerCheck().progress, 0);
    EXPECT_EQ(controller->timerCheck().quietResets, 1);
    EXPECT_EQ(controller->timerCheck().phase, Phase::pause);
}

TEST_F(GuidedCheckTest, QuietBeforeTheLastStepEndsTheCheckWithoutPausing)
{
    running();
    const EnergyPolicy user = controller->policy();
    ASSERT_TRUE(controller->beginTimerCheck());
    continueWhile(Phase::speak, true);
    continueWhile(Phase::pause, false);
    ASSERT_EQ(controller->timerCheck().phase, Phase::speakAgain);
    // The test timer is already due, so 20 s of quiet would be enough for a real pause. The check
    // has to end before that request reaches the engine.
    continueWhile(Phase::speakAgain, false); // the user falls silent for good
    EXPECT_EQ(controller->timerCheck().phase, Phase::needsRetry);
    EXPECT_EQ(controller->timerCheck().message,
        "Sustained quiet arrived before the final guided step. The check did not pause your mic. Retry when "
        "ready; original settings are restored.");
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(controller->savedCheckPolicy());
    expectSamePolicy(controller->policy(), user);
}

TEST_F(GuidedCheckTest, TheFinalRequestWaitsForTheQuietStepAndAVetoRestartsIt)
{
    running();
    untilQuiet();
    // The engine counts less quiet than the rules: its queue still held
    // sound. The timer's request is withdrawn until the step has its 20 s.
    for (int i = 0; i < 200; ++i) {
        // This is report() written out, because report() would add the whole gap to the engine's
        // quiet.
        now += 0.2;
        // The engine starts at 0 after the last speaking report. It gains 0.1 s in each of the
        // first 60 reports, 6 s in all, and 0.2 s after that, so it reaches 20 s after about 130
        // reports, or 26 s. The rules have seen 20 s of quiet after 100 reports, and in between
        // their request must not go out. The limit of 200 reports leaves room for both.
        engineQuiet = std::max(0.0, engineQuiet + 0.2 - (i < 60 ? 0.1 : 0));
        controller->receiveSpeech(false);
        controller->observeTimerCheck(snapshot(false, false), now);
        if (++reports % 5 == 0) {
            controller->tick(true);
        }
        // Leaves before the expectations below, since from this phase on a request is supposed to
        // exist.
        if (controller->timerCheck().phase == Phase::committing) {
            break;
        }
        EXPECT_TRUE(actions.empty()) << "withdrawn at progress " << controller->timerCheck().progress;
        EXPECT_FALSE(controller->policy().pendingQuietPause);
    }
    ASSERT_EQ(controller->timerCheck().phase, Phase::committing);
    EXPECT_GE(controller->timerCheck().progress, 20 - 1e-6);

    // The engine's refusal counts as a reset, and the check returns to the quiet step instead of
    // ending.
    controller->completeQuietPause(false);
    EXPECT_EQ(controller->timerCheck().phase, Phase::quiet);
    EXPECT_EQ(controller->timerCheck().quietResets, 1);
    EXPECT_EQ(controller->timerCheck().message,
        "New sound or queued microphone audio vetoed the pause. Processing continues; waiting for fresh quiet.");
    EXPECT_TRUE(controller->savedCheckPolicy()) << "the check goes on";
    actions.clear();
    // A second full quiet is needed, and the 30 s limit covers it.
    continueWhile(Phase::quiet, false);
    EXPECT_EQ(controller->timerCheck().phase, Phase::committing) << "fresh quiet commits again";
}

TEST_F(GuidedCheckTest, ACancelDuringTheFinalQuietCheckWaitsForTheEngine)
{
    for (const bool accepted : { true, false }) {
        SCOPED_TRACE(accepted ? "engine paused" : "engine refused");
        store = MemoryUserDefaults();
        remake();
        // The actions of the first round survive remake. Left in place, they would satisfy the
        // check in untilCommitting that something was emitted.
        actions.clear();
        running();
        const EnergyPolicy user = controller->policy();
        untilCommitting();
        controller->cancelTimerCheck(cancelledMessage);
        // The engine may already be pausing at this point, so the cancel is noted and carried out
        // when the answer comes. Ending at once could tell the user that processing continues
        // while the mic goes off.
        EXPECT_EQ(controller->timerCheck().phase, Phase::committing);
        EXPECT_TRUE(controller->checkCancelRequested());
        EXPECT_EQ(controller->timerCheckHelp(),
            "A final quiet check is already in flight. If it has paused the mic, "
            "it will stay off until Resume.");

        controller->completeQuietPause(accepted);
        EXPECT_EQ(controller->timerCheck().phase, Phase::cancelled);
        EXPECT_FALSE(controller->savedCheckPolicy());
        EXPECT_FALSE(controller->checkCancelRequested());
        EXPECT_FALSE(controller->timerCheckHelp());
        if (accepted) {
            // The text given to cancelTimerCheck is replaced here, because it says nothing about a
            // microphone that is now off.
            EXPECT_EQ(controller->timerCheck().message,
                "Canceled during the final pause. Settings restored; Resume "
                "explicitly if the microphone is still off.");
            EXPECT_EQ(actions.back(), Action::pause(EnergyPauseReason::timer));
            EXPECT_EQ(controller->reason(), EnergyPauseReason::timer);
        } else {
            EXPECT_EQ(controller->timerCheck().message, cancelledMessage);
            // The last action is still the request itself: a refused pause emits nothing further.
            EXPECT_EQ(actions.back(), Action::requestQuietPause(EnergyPauseReason::timer, 20));
            expectSamePolicy(controller->policy(), user);
        }
    }
}

TEST_F(GuidedCheckTest, EveryWayOutRestoresTheUsersRules)
{
    struct Case {
        const char* name;
        std::function<void(EnergyController&)> end;
        Phase phase;
        std::string message;
    };
    // A cancel ends in cancelled, the other three in needsRetry. Cancel and interrupt show the
    // text of their caller, while lock and sleep bring their own.
    const Case cases[] = {
        { "cancel", [](EnergyController& c) { c.cancelTimerCheck(cancelledMessage); }, Phase::cancelled,
            cancelledMessage },
        { "interrupt",
            [](EnergyController& c) {
                c.interruptTimerCheck("Check ended by Stop. Microphone remains off until you resume.");
            },
            Phase::needsRetry, "Check ended by Stop. Microphone remains off until you resume." },
        { "screen lock", [](EnergyController& c) { c.setLocked(true); }, Phase::needsRetry,
            "Check ended because the screen locked. Original rules restored." },
        { "system sleep", [](EnergyController& c) { c.setSleeping(true); }, Phase::needsRetry,
            "Check ended for system sleep. Original rules restored." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = MemoryUserDefaults();
        remake();
        // The test policy has this rule off, so finding it on at the end shows that the user's
        // policy is back.
        running([](EnergySettings& s) { s.awayEnabled = true; });
        EnergyPolicy user = controller->policy();
        ASSERT_TRUE(controller->beginTimerCheck());
        continueWhile(Phase::speak, true);
        c.end(*controller);
        EXPECT_EQ(controller->timerCheck().phase, c.phase);
        EXPECT_EQ(controller->timerCheck().message, c.message);
        EXPECT_EQ(controller->timerCheck().progress, 0);
        ASSERT_FALSE(controller->savedCheckPolicy());
        // A lock or sleep then reaches the user's own policy.
        user.locked = controller->policy().locked;
        // Taken over from the controller, so the comparison leaves these two fields out and covers
        // everything else.
        user.sleeping = controller->policy().sleeping;
        expectSamePolicy(controller->policy(), user);
        EXPECT_TRUE(controller->policy().settings.awayEnabled);
    }
}

TEST_F(GuidedCheckTest, ALockWhileTheEngineChecksIsKeptForTheUsersPolicy)
{
    running();
    untilCommitting();
    controller->setLocked(true);
    EXPECT_TRUE(controller->checkCancelRequested());
    // The saved policy is the one that comes back after the engine's answer. A lock recorded in
    // the test policy would be lost with it.
    EXPECT_TRUE(controller->savedCheckPolicy()->locked);
    EXPECT_FALSE(controller->policy().locked) << "not the test policy";
    controller->completeQuietPause(false);
    EXPECT_EQ(controller->timerCheck().phase, Phase::cancelled);
    EXPECT_TRUE(controller->policy().locked);

    // Locked without the lock rule a check may begin; an unlock then
    // reaches the test policy only.
    ASSERT_TRUE(controller->beginTimerCheck());
    EXPECT_FALSE(controller->policy().locked) << "the test policy is not locked";
    controller->setLocked(false);
    EXPECT_EQ(controller->timerCheck().phase, Phase::speak) << "an unlock does not end the check";
    EXPECT_TRUE(controller->savedCheckPolicy()->locked);
}

TEST_F(GuidedCheckTest, AStepThatCannotBeObservedGivesUpAndProcessingGoesOn)
{
    running();
    const EnergyPolicy user = controller->policy();
    ASSERT_TRUE(controller->beginTimerCheck());
    // A single tick without any report is enough to give up, so the limit also works when the
    // engine has stopped reporting. It is reached at exactly 90 s after the step began.
    now += 90;
    controller->tick(true);
    EXPECT_EQ(controller->timerCheck().phase, Phase::needsRetry);
    EXPECT_EQ(controller->timerCheck().message,
        "This step couldn’t observe the condition within 90 seconds. Your mic "
        "is still running; test timing is cleared. Retry when ready, or cancel.");
    EXPECT_TRUE(actions.empty());
    expectSamePolicy(controller->policy(), user);
    EXPECT_TRUE(controller->policy().intent);
}

TEST_F(GuidedCheckTest, AProcessThatEndsMidCheckStartsAgainWithTheUsersRules)
{
    running([](EnergySettings& s) {
        s.awayEnabled = true;
        s.awayMinutes = 25;
    });
    const EnergySettings user = controller->settings();
    // Taken before the check begins, so any write during the check would show up as a difference.
    const auto saved = store.data(EnergyController::settingsKey);
    ASSERT_TRUE(controller->beginTimerCheck());
    continueWhile(Phase::speak, true);
    controller->configure([](EnergySettings& s) { s.awayMinutes = 5; }); // dropped during a check
    EXPECT_EQ(store.data(EnergyController::settingsKey), saved) << "the test policy is never saved";

    // The store is kept on purpose. The policy set aside lives in memory and goes with the old
    // controller, so the new one can find the user's rules, with 25 minutes and not 5, in the
    // store alone.
    remake();
    EXPECT_TRUE(controller->settings() == user);
    EXPECT_FALSE(controller->savedCheckPolicy());
    EXPECT_EQ(controller->timerCheck().phase, Phase::ready);
}

} // namespace
} // namespace ov
