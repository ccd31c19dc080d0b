/*
 * Drives the energy policy directly, with the time passed in as a plain number, and checks when it
 * asks for a quiet pause, pauses or resumes. Most rules are tested as timelines: a table entry
 * switches on rules, prepares the policy and lists steps, and one parameterised test plays the
 * steps and compares the action returned after each. The time advances only inside steps, so the
 * same policy object carries its evidence, deadlines and pending request from one step to the
 * next. Smaller tests below the table set policy fields by hand to check timer limits, engine
 * answers, speech reports and action equality.
 */
#include "EnergyPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ov {

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in namespace `ov`,
// outside the unnamed namespace below. It makes a failed step show the action in words instead of
// raw bytes.
void PrintTo(const EnergyPolicy::Action& action, std::ostream* os)
{
    switch (action.kind) {
    case EnergyPolicy::Action::Kind::pause:
        *os << "pause(" << rawValue(action.reason) << ")";
        break;
    case EnergyPolicy::Action::Kind::requestQuietPause:
        *os << "requestQuietPause(" << rawValue(action.reason) << ", " << action.seconds << ")";
        break;
    case EnergyPolicy::Action::Kind::resume:
        *os << "resume";
        break;
    }
}

namespace {

using Action = EnergyPolicy::Action;
using Reason = EnergyPauseReason;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kReport = 0.2; // the engine's report rhythm, seconds

// One step of a timeline on a manual energy clock.
struct Step {
    enum class Op {
        quiet, // detector reports without speech every 0.2 s for `seconds`
        speech, // detector reports with speech every 0.2 s for `seconds`
        silence, // `seconds` pass with no detector report
        tick, // a capturing refresh with `idle` seconds of input idleness
        idleTick, // a refresh while the engine does not capture
        lock,
        unlock,
        sleep,
        wake,
        accept, // the engine confirms the quiet
        refuse, // the engine heard sound
        protect, // Always On or a push-to-process hold holds the rules off
        unprotect,
    };
    Op op;
    double seconds = 0;
    // Empty means that the input idle time is unknown, which the away rule must not take for
    // idleness.
    std::optional<double> idle;
    // Empty means that the step must return no action, so a decision that comes too early fails
    // just like one that is missing.
    std::optional<Action> expected;
};

// The three steps that let time pass take no expected action, because a report or a silence by
// itself returns none. Decisions come from a refresh, a lock or sleep change, or the engine's
// answer.
Step quiet(double seconds)
{
    return { Step::Op::quiet, seconds, {}, {} };
}
Step speech(double seconds)
{
    return { Step::Op::speech, seconds, {}, {} };
}
Step silence(double seconds)
{
    return { Step::Op::silence, seconds, {}, {} };
}
// The expected action comes first, so a refresh with an idle time but no action has to spell out
// `std::nullopt` before it.
Step tick(std::optional<Action> expected = std::nullopt, std::optional<double> idle = std::nullopt)
{
    return { Step::Op::tick, 0, idle, expected };
}
Step idleTick(std::optional<Action> expected = std::nullopt)
{
    return { Step::Op::idleTick, 0, {}, expected };
}
Step op(Step::Op what, std::optional<Action> expected = std::nullopt)
{
    return { what, 0, {}, expected };
}

// An empty `rules` or `setup` is allowed and skipped by the test. `name` becomes part of the test
// name, so it has to be unique and made of letters, digits or underscores.
struct Timeline {
    std::string name;
    std::function<void(EnergySettings&)> rules;
    // Runs once processing is meant to run, at the start time.
    std::function<void(EnergyPolicy&, double now)> setup;
    std::vector<Step> steps;
};

void PrintTo(const Timeline& timeline, std::ostream* os)
{
    *os << timeline.name;
}

// GoogleTest builds a new fixture for every timeline, so each one starts with a default policy and
// the clock at 5000.
class EnergyTimeline : public ::testing::TestWithParam<Timeline> {
protected:
    // Feeds reports as the service does: the clock moves in 0.2 s steps, so
    // thresholds are reached by sums such as 100 × 0.2 = 19.99999999999996.
    void reports(double seconds, bool detected)
    {
        // Rounding to the nearest count keeps a quotient just below a whole number from losing a
        // report: 19.8 s must give 99 reports and not 98.
        const auto count = static_cast<int>(std::lround(seconds / kReport));
        for (int i = 0; i < count; ++i) {
            // The clock moves before the report, so the first report of a step lies 0.2 s after
            // its start and the last one at its end.
            now_ += kReport;
            policy_.receiveSpeech(now_, detected);
        }
    }

    std::optional<Action> run(const Step& step)
    {
        switch (step.op) {
        case Step::Op::quiet:
            reports(step.seconds, false);
            return std::nullopt;
        case Step::Op::speech:
            reports(step.seconds, true);
            return std::nullopt;
        case Step::Op::silence:
            // Only the clock moves and the policy is not told, so it has to notice the gap itself
            // from the times of later calls.
            now_ += step.seconds;
            return std::nullopt;
        case Step::Op::tick:
            return policy_.tick(now_, step.idle, true);
        case Step::Op::idleTick:
            // No idle time is given and capture is reported as off. Pauses that are due and
            // pending resumes can still come out of such a refresh.
            return policy_.tick(now_, std::nullopt, false);
        case Step::Op::lock:
            return policy_.setLocked(true, now_);
        case Step::Op::unlock:
            return policy_.setLocked(false, now_);
        case Step::Op::sleep:
            return policy_.setSleeping(true, now_);
        case Step::Op::wake:
            return policy_.setSleeping(false, now_);
        case Step::Op::accept:
            // The answer carries no time and takes none, so the steps around it happen at the same
            // instant.
            return policy_.completeQuietPause(true);
        case Step::Op::refuse:
            return policy_.completeQuietPause(false);
        case Step::Op::protect:
            // Setting the field returns no action; its effect shows in the steps that follow.
            policy_.automaticPauseProtected = true;
            return std::nullopt;
        case Step::Op::unprotect:
            policy_.automaticPauseProtected = false;
            return std::nullopt;
        }
        return std::nullopt;
    }

    EnergyPolicy policy_;
    double now_ = 5000.0;
};

TEST_P(EnergyTimeline, DecidesAsExpectedAtEveryStep)
{
    const Timeline& timeline = GetParam();
    if (timeline.rules) {
        timeline.rules(policy_.settings);
    }
    // The order matters here. The intent must be set before `setup` runs, because a timer is not
    // armed while processing is not meant to run, and the quiet baseline has to start at the same
    // time as the timeline.
    policy_.intent = true;
    policy_.restartQuietEvidence(now_);
    if (timeline.setup) {
        timeline.setup(policy_, now_);
    }
    for (std::size_t i = 0; i < timeline.steps.size(); ++i) {
        const auto action = run(timeline.steps[i]);
        // The start time is subtracted so that a failure shows seconds since the beginning of the
        // timeline.
        EXPECT_EQ(action, timeline.steps[i].expected) << "step " << i << " at t=" << now_ - 5000.0;
    }
}

// Returns a function to use as `setup`. The length is captured by value because the function runs
// later, when the timeline is played.
auto armTimer(double seconds)
{
    return [seconds](EnergyPolicy& policy, double now) { policy.armTimer(seconds, now, SleepTimerMode::afterQuiet); };
}

// 20 s of quiet for the timer and 30 s of grace for lock and away are the default settings, as no
// timeline changes the numbers. Changing those defaults changes these requests and the step
// lengths in the table.
const Action timerRequest = Action::requestQuietPause(Reason::timer, 20);
const Action lockRequest = Action::requestQuietPause(Reason::lock, 30);
const Action awayRequest = Action::requestQuietPause(Reason::away, 30);

std::vector<Timeline> timelines()
{
    const auto lockRule = [](EnergySettings& s) { s.pauseOnLock = true; };
    // Resuming needs its own switch: with `lockRule` alone, unlocking returns nothing. If the
    // unlock comes while the request is still open, nothing is returned then either; the accepted
    // pause still happens, and the next refresh resumes.
    const auto lockRuleWithResume = [](EnergySettings& s) {
        s.pauseOnLock = true;
        s.resumeAfterUnlock = true;
    };
    // With the defaults this needs 900 s of input idleness, and 900 + 30 = 930 s of quiet after
    // speech. Both must then hold for 3 more seconds before the request is made.
    const auto awayRule = [](EnergySettings& s) { s.awayEnabled = true; };
    // The default away time in seconds. In the first away timeline 929.8 s of quiet is too short;
    // at 930 s an idle time of 899.8 s is still refused and 900 s starts the candidacy, so the
    // request comes with the refresh 3 s later.
    const double away = 15 * 60;
    // In the first timeline speech runs until the timer is due at 60 s. After 99 quiet reports,
    // 19.8 s, the refresh returns nothing; the hundredth report completes 20 s and the request
    // follows. The refresh after it returns nothing because the request is still waiting for its
    // answer. A refusal, as in the second timeline, lets the policy ask again.
    return {
        { "TimerWaitsForTwentySecondsOfQuietAfterSpeech", {}, armTimer(60),
            { speech(60), tick(), quiet(19.8), tick(), quiet(0.2), tick(timerRequest), tick(),
                op(Step::Op::accept, Action::pause(Reason::timer)) } },
        { "TimerRefusedByTheEngineAsksAgain", {}, armTimer(60),
            { quiet(60), tick(timerRequest), op(Step::Op::refuse), quiet(1), tick(timerRequest) } },
        { "TimerWithoutFreshEvidenceNeverPauses", {}, armTimer(60),
            { silence(61), tick(), silence(600), tick(), quiet(1.2), silence(1.2), tick() } },
        { "TimerDueWhileEngineIsNotCapturingWaits", {}, armTimer(60), { quiet(80), idleTick(), tick(timerRequest) } },
        { "HardStopModeStillWaitsForQuiet", {},
            [](EnergyPolicy& policy, double now) { policy.armTimer(60, now, SleepTimerMode::hardStop); },
            { speech(70), tick(), quiet(20), tick(timerRequest) } },
        { "TimerDueWhilePausedForAwayTurnsIntoATimerPause", {},
            [](EnergyPolicy& policy, double now) {
                // The timer has to be armed before the pause, because arming does nothing once
                // processing is paused. The deadline survives the away pause, and at 60 s the
                // refresh returns a timer pause at once, without asking for quiet. The refresh
                // after that returns nothing, so it is reported once.
                policy.armTimer(60, now, SleepTimerMode::afterQuiet);
                policy.enterPause(Reason::away);
            },
            { silence(59.8), idleTick(), silence(0.2), idleTick(Action::pause(Reason::timer)), idleTick() } },
        { "TimerDueDuringSleepPausesOnWake", {}, armTimer(60),
            { op(Step::Op::sleep), silence(3600), op(Step::Op::wake, Action::pause(Reason::timer)), idleTick() } },
        { "TimerDueDuringSleepIgnoresResumeAfterWake", [](EnergySettings& s) { s.resumeAfterWake = true; },
            armTimer(60),
            { op(Step::Op::sleep), silence(60), op(Step::Op::wake, Action::pause(Reason::timer)), idleTick() } },
        { "SleepRulePausesAtOnceAndWakeResumes",
            [](EnergySettings& s) {
                // The sleep rule asks for no quiet: it pauses in the same call, even straight
                // after speech. The resume is returned on waking and again on the next refresh,
                // since nothing in the timeline has started processing in between.
                s.pauseOnSleep = true;
                s.resumeAfterWake = true;
            },
            {},
            { speech(5), op(Step::Op::sleep, Action::pause(Reason::sleep)), silence(600),
                op(Step::Op::wake, Action::resume()), idleTick(Action::resume()) } },
        { "SleepPauseWithoutResumeAfterWakeStays", [](EnergySettings& s) { s.pauseOnSleep = true; }, {},
            { op(Step::Op::sleep, Action::pause(Reason::sleep)), op(Step::Op::wake), idleTick() } },
        { "SleepPauseThenLockBecomesALockPause",
            [](EnergySettings& s) {
                // The lock takes over the sleep pause, so waking returns nothing although
                // `resumeAfterWake` is on. Only the unlock, which belongs to the new reason,
                // resumes.
                s.pauseOnSleep = true;
                s.resumeAfterWake = true;
                s.pauseOnLock = true;
                s.resumeAfterUnlock = true;
            },
            {},
            { op(Step::Op::sleep, Action::pause(Reason::sleep)), op(Step::Op::lock, Action::pause(Reason::lock)),
                op(Step::Op::wake), op(Step::Op::unlock, Action::resume()) } },
        { "LockWaitsForGraceQuietThenResumesOnUnlock", lockRuleWithResume, {},
            { speech(3), op(Step::Op::lock), quiet(29.8), tick(), quiet(0.2), tick(lockRequest),
                op(Step::Op::accept, Action::pause(Reason::lock)), idleTick(),
                op(Step::Op::unlock, Action::resume()) } },
        { "UnlockBeforeTheAnswerArmsTheResumeForTheNextTick", lockRuleWithResume, {},
            { speech(1), op(Step::Op::lock), quiet(30), tick(lockRequest), op(Step::Op::unlock),
                op(Step::Op::accept, Action::pause(Reason::lock)), idleTick(Action::resume()) } },
        { "LockPauseWithoutResumeAfterUnlockStays", lockRule, {},
            { speech(1), op(Step::Op::lock), quiet(30), tick(lockRequest),
                op(Step::Op::accept, Action::pause(Reason::lock)), op(Step::Op::unlock), idleTick() } },
        { "SpeechDuringTheGraceRestartsTheLockCountdown", lockRule, {},
            { op(Step::Op::lock), quiet(29), speech(0.2), quiet(29.8), tick(), quiet(0.2), tick(lockRequest) } },
        { "LockedWithoutTheLockRuleNeverPauses", {}, {}, { op(Step::Op::lock), quiet(120), tick() } },
        { "KeepProcessingHoldsTheLockRuleUntilItsDeadline", lockRule,
            [](EnergyPolicy& policy, double now) { policy.keepDeadline = now + 60; },
            // The deadline restarts the quiet evidence; the new run of reports
            // begins with the first one after it, so 30 s of quiet take 30.2 s.
            { op(Step::Op::lock), quiet(59.8), tick(), quiet(0.2), tick(), quiet(30), tick(), quiet(0.2),
                tick(lockRequest) } },
        { "KeepProcessingLeavesTheSleepTimerRunning", lockRule,
            [](EnergyPolicy& policy, double now) {
                // After 60 s of quiet the lock rule would long have asked with its 30 s grace, but
                // the override holds it off. The sleep timer is the user's own request and still
                // fires, so the reason is `timer`.
                policy.keepDeadline = now + 3600;
                policy.armTimer(60, now, SleepTimerMode::afterQuiet);
            },
            { op(Step::Op::lock), quiet(60), tick(timerRequest), op(Step::Op::accept, Action::pause(Reason::timer)) } },
        { "KeepProcessingHoldsTheSleepRule", [](EnergySettings& s) { s.pauseOnSleep = true; },
            [](EnergyPolicy& policy, double now) { policy.keepDeadline = now + 3600; },
            { op(Step::Op::sleep), op(Step::Op::wake), tick() } },
        { "AwayNeedsIdleQuietAndThreeSecondsOfCandidacy", awayRule, {},
            { speech(0.2), quiet(away + 29.8), tick(std::nullopt, away), quiet(0.2), tick(std::nullopt, away - 0.2),
                tick(std::nullopt, away), quiet(1), tick(std::nullopt, away + 1), quiet(1),
                tick(std::nullopt, away + 2), quiet(1), tick(awayRequest, away + 3),
                op(Step::Op::accept, Action::pause(Reason::away)), idleTick() } },
        { "SpeechClearsTheAwayCandidacy", awayRule, {},
            { speech(0.2), quiet(away + 30), tick(std::nullopt, away), quiet(2), tick(std::nullopt, away + 2),
                speech(0.2), quiet(away + 30), tick(std::nullopt, away), quiet(2.8), tick(std::nullopt, away + 3),
                quiet(0.2), tick(awayRequest, away + 3) } },
        { "AGapInTheReportsClearsTheAwayCandidacy", awayRule, {},
            // The gap also starts a new run of reports: the quiet counts again.
            { speech(0.2), quiet(away + 30), tick(std::nullopt, away), silence(1.5), quiet(3),
                tick(std::nullopt, away + 5), quiet(away + 30), tick(std::nullopt, 2 * away), quiet(3),
                tick(awayRequest, 2 * away) } },
        { "AwayWithUnknownOrBrokenIdleNeverPauses", awayRule, {},
            { quiet(away + 60), tick(), quiet(3), tick(), tick(std::nullopt, -1.0), quiet(3), tick(std::nullopt, -1.0),
                tick(std::nullopt, kInf), quiet(3), tick(std::nullopt, kInf), tick(std::nullopt, std::nan("")),
                quiet(3), tick(std::nullopt, std::nan("")) } },
        { "AlwaysOnProtectionHoldsTheDueTimerUntilLifted", {}, armTimer(60),
            { op(Step::Op::protect), quiet(120), tick(), op(Step::Op::unprotect), tick(timerRequest) } },
        { "AlwaysOnProtectionHoldsTheSleepRule", [](EnergySettings& s) { s.pauseOnSleep = true; }, {},
            { op(Step::Op::protect), op(Step::Op::sleep), op(Step::Op::wake), op(Step::Op::unprotect), tick() } },
        { "PushToProcessHoldClearsTheAwayCandidacy", awayRule, {},
            { speech(0.2), quiet(away + 30), tick(std::nullopt, away), quiet(2), op(Step::Op::protect),
                tick(std::nullopt, away + 2), op(Step::Op::unprotect), quiet(1), tick(std::nullopt, away + 3),
                quiet(2.8), tick(std::nullopt, away + 6), quiet(0.2), tick(awayRequest, away + 6) } },
    };
}

// The generated names use the timeline's name in place of an index, so a failing entry can be
// found in the table and run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Rules, EnergyTimeline, ::testing::ValuesIn(timelines()),
    [](const ::testing::TestParamInfo<Timeline>& info) { return info.param.name; });

TEST(EnergyPolicyTimer, ArmsOnlyAFiniteLengthHeldInOneSecondToOneDay)
{
    struct Case {
        double seconds;
        std::optional<double> armedFor;
    };
    // Zero, negative and non-finite lengths are refused, not raised to the minimum. A finite
    // positive length is held to the range, so 0.5 arms 1 s and 200000 arms 86400 s.
    const Case cases[] = { { 0, std::nullopt }, { -5, std::nullopt }, { kInf, std::nullopt },
        { std::nan(""), std::nullopt }, { 0.5, 1.0 }, { 60, 60.0 }, { 200000, 86400.0 } };
    for (const Case& c : cases) {
        EnergyPolicy policy;
        policy.intent = true;
        policy.armTimer(c.seconds, 100.0, SleepTimerMode::hardStop);
        if (c.armedFor) {
            ASSERT_TRUE(policy.timerDeadline) << c.seconds;
            // The deadline is a point in time, not a length: 60 s armed at 100 is stored as 160.
            EXPECT_DOUBLE_EQ(*policy.timerDeadline, 100.0 + *c.armedFor);
            // The timer is armed with `hardStop` above, yet the policy stores `afterQuiet`, so a
            // timer waits for quiet whichever mode the caller passes.
            EXPECT_EQ(policy.timerMode, SleepTimerMode::afterQuiet);
        } else {
            EXPECT_FALSE(policy.timerDeadline) << c.seconds;
        }
    }
}

TEST(EnergyPolicyTimer, IsNotArmedWhilePausedOrWhileAQuietPauseIsPending)
{
    // A default policy has no intent to process, which is enough for the arming to be ignored.
    EnergyPolicy paused;
    paused.armTimer(60, 0, SleepTimerMode::afterQuiet);
    EXPECT_FALSE(paused.timerDeadline);

    EnergyPolicy pending;
    pending.intent = true;
    // The field is set by hand to reach the pending state without playing a whole lock sequence.
    // The deadline must not change while the engine still owes its answer.
    pending.pendingQuietPause = EnergyPauseReason::lock;
    pending.armTimer(60, 0, SleepTimerMode::afterQuiet);
    EXPECT_FALSE(pending.timerDeadline);
}

TEST(EnergyPolicyAnswers, AnswerWithNothingPendingChangesNothing)
{
    EnergyPolicy policy;
    policy.intent = true;
    policy.armTimer(60, 0, SleepTimerMode::afterQuiet);
    // The copy keeps the state before the call, so a late or repeated answer can be shown to leave
    // the timer, the intent and the reason untouched.
    const EnergyPolicy before = policy;
    EXPECT_EQ(policy.completeQuietPause(true), std::nullopt);
    EXPECT_EQ(policy.timerDeadline, before.timerDeadline);
    EXPECT_TRUE(policy.intent);
    EXPECT_FALSE(policy.reason);
}

TEST(EnergyPolicyAnswers, AcceptedTimerPauseClearsBothDeadlines)
{
    EnergyPolicy policy;
    policy.intent = true;
    // The override would have run until 7200. A timer pause ends it as well, so that it is no
    // longer in force when processing starts again.
    policy.keepDeadline = 7200;
    policy.pendingQuietPause = EnergyPauseReason::timer;
    policy.timerDeadline = 60;
    EXPECT_EQ(policy.completeQuietPause(true), Action::pause(EnergyPauseReason::timer));
    EXPECT_FALSE(policy.timerDeadline);
    EXPECT_FALSE(policy.keepDeadline);
    EXPECT_FALSE(policy.intent);
    EXPECT_EQ(policy.reason, EnergyPauseReason::timer);
}

TEST(EnergyPolicySpeech, ReportsCountOnlyWhileProcessingIsMeantToRun)
{
    EnergyPolicy policy;
    // The intent is still off, so the report is dropped and the evidence stays at its starting
    // value.
    policy.receiveSpeech(10, true);
    EXPECT_EQ(policy.lastEvidence, EnergyPolicy::distantPast);

    policy.intent = true;
    // Times that are not finite are refused even while processing runs. A stored infinity or NaN
    // would spoil every later comparison of times.
    policy.receiveSpeech(std::nan(""), true);
    policy.receiveSpeech(kInf, false);
    EXPECT_EQ(policy.lastEvidence, EnergyPolicy::distantPast);

    policy.receiveSpeech(10, false);
    // The evidence before this report lies in the distant past, so the report opens a new run and
    // its own time becomes the baseline.
    EXPECT_EQ(policy.quietBaseline, 10);
    policy.receiveSpeech(11, false); // exactly 1 s later: the same run
    EXPECT_EQ(policy.quietBaseline, 10);
    policy.receiveSpeech(12.5, false); // a 1.5 s gap starts a new run
    // The quiet before the gap no longer counts, because nobody was listening during the gap to
    // confirm it.
    EXPECT_EQ(policy.quietBaseline, 12.5);
}

// The timelines compare actions with this equality, so a field left out of it would let wrong
// reasons or lengths pass unnoticed there.
TEST(EnergyActions, QuietPauseRequestsAreEqualByReasonAndSeconds)
{
    EXPECT_EQ(
        Action::requestQuietPause(EnergyPauseReason::lock, 30), Action::requestQuietPause(EnergyPauseReason::lock, 30));
    EXPECT_NE(
        Action::requestQuietPause(EnergyPauseReason::lock, 30), Action::requestQuietPause(EnergyPauseReason::lock, 31));
    EXPECT_NE(
        Action::requestQuietPause(EnergyPauseReason::lock, 30), Action::requestQuietPause(EnergyPauseReason::away, 30));
    // The kind has to be compared too: a pause and a request for zero seconds of quiet share the
    // reason but ask for different things.
    EXPECT_NE(Action::pause(EnergyPauseReason::lock), Action::requestQuietPause(EnergyPauseReason::lock, 0));
    EXPECT_EQ(Action::resume(), Action::resume());
}

} // namespace
} // namespace ov
