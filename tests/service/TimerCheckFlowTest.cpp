/*
 * Tests the guided check as a plain value: a test sets a phase and its times, calls a method with
 * a made-up time, then reads phase, progress and message. move() starts a step and clears what
 * belonged to the last one, so the fields a case needs are set after it. A flow can be copied and
 * compared whole, which is how the cases where nothing may change are checked.
 */
#include "TimerCheckFlow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ov {
namespace {

using Phase = TimerCheckFlow::Phase;

// The texts are compared in full, typographic apostrophes included, so a change of wording has to
// be made here too.
const std::string kSixMinutes = "The check reached its six-minute limit without a confirmed stop. Test timing is "
                                "cleared; original settings restored. Retry when ready.";
const std::string kNinetySeconds = "This step couldn’t observe the condition within 90 seconds. Your mic is still "
                                   "running; test timing is cleared. Retry when ready, or cancel.";
const std::string kStalled = "Waiting for fresh microphone evidence. A stalled detector is not quiet.";
const std::string kRestarting = "Speech or background sound is restarting the quiet countdown. Detection can’t "
                                "identify who is speaking. Nothing is being made more aggressive; retry or cancel "
                                "if the room won’t settle.";

// A check that began at 1000 and entered `phase` at `phaseStarted`.
TimerCheckFlow flowIn(Phase phase, double phaseStarted)
{
    TimerCheckFlow flow;
    flow.beganAt = 1000;
    flow.move(phase, phaseStarted);
    // Set after move(), which zeroes it; a value other than 0 shows later whether a call cleared
    // it.
    flow.progress = 1.5;
    return flow;
}

TEST(TimerCheckFlowLimits, GiveUpAfterNinetySecondsInAStepOrSixMinutesInAll)
{
    struct Case {
        double phaseStarted;
        double now;
        std::optional<std::string> message; // nothing: the step goes on
    };
    // The check began at 1000 in each row, so its overall limit falls at 1360. A step begun at
    // 1000 runs out at 1090; one begun at 1280 would last to 1370, but the six minutes end first.
    // Both limits take effect at the exact second.
    const Case cases[] = {
        { 1000, 1089.9, std::nullopt }, { 1000, 1090, kNinetySeconds }, { 1280, 1359.9, std::nullopt },
        { 1280, 1360, kSixMinutes }, { 1000, 1400, kSixMinutes }, // both passed: the six-minute limit wins
    };
    for (const Case& c : cases) {
        TimerCheckFlow flow = flowIn(Phase::quiet, c.phaseStarted);
        flow.tick(c.now);
        if (c.message) {
            EXPECT_EQ(flow.phase, Phase::needsRetry) << c.now;
            EXPECT_EQ(flow.message, *c.message);
            EXPECT_EQ(flow.progress, 0);
        } else {
            EXPECT_EQ(flow.phase, Phase::quiet) << c.now;
            EXPECT_EQ(flow.progress, 1.5);
        }
    }
}

TEST(TimerCheckFlowLimits, TickLeavesCommittingAndInactivePhasesAlone)
{
    for (const Phase phase :
        { Phase::committing, Phase::ready, Phase::completed, Phase::cancelled, Phase::needsRetry }) {
        TimerCheckFlow flow = flowIn(phase, 1000);
        const TimerCheckFlow before = flow;
        // Far past both limits, so just the phase can hold the tick back.
        flow.tick(5000);
        EXPECT_EQ(flow, before) << TimerCheckFlow::rawValue(phase);
    }
}

TEST(TimerCheckFlowSteps, RemainingSecondsRoundUpAndStopAtZero)
{
    struct Case {
        Phase phase;
        double progress;
        int remaining;
    };
    // 30 reports of 0.2 s sum to 6.000000000000003 and 29 to 5.8 (rounded up to 1).
    double sixBySteps = 0;
    for (int i = 0; i < 30; ++i) {
        // Added up as reports would arrive: the sum keeps the rounding error that a literal 6
        // wouldn't have.
        sixBySteps += 0.2;
    }
    // Step length minus progress, rounded up: speaking takes 6 s, so 4.2 leaves 1.8 and shows 2.
    // Quiet at 25 s is past its length and shows 0 instead of a negative number.
    const Case cases[] = {
        { Phase::speak, 4.2, 2 },
        { Phase::speak, 0, 6 },
        { Phase::speak, sixBySteps, 0 },
        { Phase::pause, 0.1, 3 },
        { Phase::speakAgain, 2.5, 1 },
        { Phase::quiet, 25, 0 },
        { Phase::quiet, 0.5, 20 },
        { Phase::committing, 0, 0 },
        { Phase::ready, 0, 0 },
    };
    for (const Case& c : cases) {
        TimerCheckFlow flow;
        flow.phase = c.phase;
        flow.progress = c.progress;
        EXPECT_EQ(flow.remaining(), c.remaining) << TimerCheckFlow::rawValue(c.phase) << " " << c.progress;
    }
}

TEST(TimerCheckFlowSteps, MoveStartsTheStepAndOnlyQuietStepsClearTheResets)
{
    TimerCheckFlow flow = flowIn(Phase::speak, 1000);
    flow.quietResets = 4;
    flow.message = "old";
    flow.move(Phase::speakAgain, 1010);
    EXPECT_EQ(flow.phaseStarted, 1010);
    EXPECT_EQ(flow.progress, 0);
    EXPECT_EQ(flow.message, "");
    EXPECT_EQ(flow.quietResets, 4);
    flow.move(Phase::quiet, 1020);
    EXPECT_EQ(flow.quietResets, 0);
}

TEST(TimerCheckFlowSteps, AVetoReturnsToQuietOnlyFromCommitting)
{
    TimerCheckFlow quiet = flowIn(Phase::quiet, 1000);
    const TimerCheckFlow before = quiet;
    // A veto that arrives outside committing changes no field.
    quiet.commitVetoed(1050);
    EXPECT_EQ(quiet, before);

    TimerCheckFlow committing = flowIn(Phase::committing, 1000);
    committing.commitVetoed(1050);
    EXPECT_EQ(committing.phase, Phase::quiet);
    EXPECT_EQ(committing.phaseStarted, 1050);
    EXPECT_EQ(committing.progress, 0);
    // Entering quiet clears the count, so the veto has to be counted after that move to end at 1.
    EXPECT_EQ(committing.quietResets, 1);
    EXPECT_EQ(committing.message,
        "New sound or queued microphone audio vetoed the pause. Processing continues; "
        "waiting for fresh quiet.");
}

TEST(TimerCheckFlowHelp, SaysWhatTheStepIsWaitingFor)
{
    struct Case {
        const char* name;
        Phase phase;
        // Without a value no report has come yet, and the wait is measured from the start of the
        // step.
        std::optional<double> lastFreshAt;
        int quietResets;
        double now; // the step began at 1000
        std::optional<std::string> help;
    };
    // A report older than 1 s counts as stalled: 1010 to 1011.2 does, 1010 to 1010.8 doesn't. The
    // restarting text needs a second reset, or more than 13 s in pause or 30 s in quiet. The rows
    // for these long steps have a report from 0.1 s before, so the stalled text can't show in its
    // place.
    const Case cases[] = {
        { "no report yet, within a second", Phase::speak, std::nullopt, 0, 1001, std::nullopt },
        { "no report yet, after a second", Phase::speak, std::nullopt, 0, 1001.5, kStalled },
        { "stale report", Phase::quiet, 1010, 0, 1011.2, kStalled },
        { "fresh report", Phase::quiet, 1010, 0, 1010.8, std::nullopt },
        { "second reset in pause", Phase::pause, 1010, 2, 1010.5, kRestarting },
        { "one reset in quiet", Phase::quiet, 1010, 1, 1010.5, std::nullopt },
        { "pause longer than 13 s", Phase::pause, 1013.5, 0, 1013.6, kRestarting },
        { "pause of 13 s", Phase::pause, 1012.9, 0, 1013, std::nullopt },
        { "quiet longer than 30 s", Phase::quiet, 1030.5, 0, 1030.6, kRestarting },
        { "resets do not matter while speaking", Phase::speak, 1010, 3, 1010.5, std::nullopt },
        { "committing", Phase::committing, std::nullopt, 3, 1100, std::nullopt },
        { "completed", Phase::completed, std::nullopt, 0, 1100, std::nullopt },
    };
    for (const Case& c : cases) {
        TimerCheckFlow flow = flowIn(c.phase, 1000);
        flow.quietRequired = 20;
        flow.lastFreshAt = c.lastFreshAt;
        // Has to follow flowIn(), as a move into quiet clears the count.
        flow.quietResets = c.quietResets;
        EXPECT_EQ(flow.waitingMessage(c.now), c.help) << c.name;
    }
}

TEST(TimerCheckFlowPhases, RawValuesAreTheCaseNamesInOrder)
{
    const char* names[]
        = { "ready", "speak", "pause", "speakAgain", "quiet", "committing", "completed", "cancelled", "needsRetry" };
    // The bound comes from allPhases, so a new phase there needs its name at the same place in the
    // list above.
    for (std::size_t i = 0; i < TimerCheckFlow::allPhases.size(); ++i) {
        EXPECT_EQ(TimerCheckFlow::rawValue(TimerCheckFlow::allPhases[i]), names[i]);
        EXPECT_EQ(TimerCheckFlow::phaseFromRaw(names[i]), TimerCheckFlow::allPhases[i]);
    }
    EXPECT_EQ(TimerCheckFlow::phaseFromRaw("Speak"), std::nullopt);
    // Committing counts as active even though tick() leaves it alone.
    EXPECT_TRUE(flowIn(Phase::committing, 0).active());
    EXPECT_FALSE(flowIn(Phase::needsRetry, 0).active());
}

} // namespace
} // namespace ov
