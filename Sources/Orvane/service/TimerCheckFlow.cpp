/*
 * Keeps the step, clocks and messages of the guided check. move enters a step and restarts its
 * clock, tick ends a check that overruns, and commitVetoed sends a refused commit back to quiet.
 * Step age is measured from phaseStarted and the whole check from beganAt, which no method here
 * resets, so repeated vetoes cannot extend the total limit.
 */
#include "TimerCheckFlow.h"

#include "EnergyTime.h"

namespace ov {

namespace {

// Evidence older than this makes the step wait: a stalled detector is not quiet.
constexpr double kEvidenceFreshness = 1.0; // seconds
// A quiet step that lasts this much longer than it needs is being disturbed.
constexpr double kPauseDisturbedAfter = 13.0; // seconds: 3 s of pause plus 10
constexpr double kQuietDisturbedMargin = 10.0; // seconds beyond quietRequired

} // namespace

std::string_view TimerCheckFlow::rawValue(Phase phase)
{
    switch (phase) {
    case Phase::ready:
        return "ready";
    case Phase::speak:
        return "speak";
    case Phase::pause:
        return "pause";
    case Phase::speakAgain:
        return "speakAgain";
    case Phase::quiet:
        return "quiet";
    case Phase::committing:
        return "committing";
    case Phase::completed:
        return "completed";
    case Phase::cancelled:
        return "cancelled";
    case Phase::needsRetry:
        return "needsRetry";
    }
    return "ready";
}

std::optional<TimerCheckFlow::Phase> TimerCheckFlow::phaseFromRaw(std::string_view raw)
{
    // Searching through rawValue keeps both directions on one set of spellings. The match is
    // exact, and unknown text gives nothing.
    for (const Phase phase : allPhases) {
        if (rawValue(phase) == raw) {
            return phase;
        }
    }
    return std::nullopt;
}

bool TimerCheckFlow::active() const
{
    switch (phase) {
    case Phase::speak:
    case Phase::pause:
    case Phase::speakAgain:
    case Phase::quiet:
    case Phase::committing:
        return true;
    default:
        return false;
    }
}

int TimerCheckFlow::remaining() const
{
    double limit = 0;
    switch (phase) {
    case Phase::speak:
        limit = speakSeconds;
        break;
    case Phase::pause:
        limit = pauseSeconds;
        break;
    case Phase::speakAgain:
        limit = speakAgainSeconds;
        break;
    case Phase::quiet:
        limit = quietRequired;
        break;
    default:
        break;
    }
    // With 1 s achieved in pause, 2 s are passed on for rounding.
    return EnergyTime::wholeSecondsLeft(limit - progress);
}

void TimerCheckFlow::move(Phase next, double at)
{
    phase = next;
    phaseStarted = at;
    progress = 0;
    message.clear();
    // Each quiet countdown starts its own count, so disturbances during pause are not held against
    // quiet.
    if (next == Phase::pause || next == Phase::quiet) {
        quietResets = 0;
    }
}

void TimerCheckFlow::tick(double now)
{
    // Committing is exempt from both limits, so a timeout cannot interrupt a pause that is being
    // decided.
    if (phase == Phase::committing || !active()) {
        return;
    }
    // Tested first so that the overall limit supplies the sentence when both have passed: at 370
    // s, a check begun at 0 with a step begun at 280 meets both.
    if (EnergyTime::atLeast(now - beganAt, checkLimit)) {
        giveUp("The check reached its six-minute limit without a confirmed stop. Test timing is cleared; "
               "original settings restored. Retry when ready.");
    } else if (EnergyTime::atLeast(now - phaseStarted, stepLimit)) {
        giveUp("This step couldn’t observe the condition within 90 seconds. Your mic is still running; test "
               "timing is cleared. Retry when ready, or cancel.");
    }
}

void TimerCheckFlow::commitVetoed(double now)
{
    if (phase != Phase::committing) {
        return;
    }
    move(Phase::quiet, now);
    // Must follow move, which zeroes the count and clears the message. One reset alone does not
    // yet count as disturbed in waitingMessage.
    quietResets = 1;
    message = "New sound or queued microphone audio vetoed the pause. Processing continues; waiting for fresh quiet.";
}

std::optional<std::string> TimerCheckFlow::waitingMessage(double now) const
{
    if (phase == Phase::committing || !active()) {
        return std::nullopt;
    }
    // Before the first report, the step's start stands in for it. Stale evidence is tested first
    // because a disturbance cannot be judged without current readings.
    if (!EnergyTime::atMost(now - lastFreshAt.value_or(phaseStarted), kEvidenceFreshness)) {
        return "Waiting for fresh microphone evidence. A stalled detector is not quiet.";
    }
    const double stepAge = now - phaseStarted;
    // One reset is tolerated; a second, or a step that runs too long, counts as disturbed. With
    // quietRequired at 20, the quiet step is disturbed after 30 s.
    const bool disturbed = quietResets > 1
        || (phase == Phase::pause && !EnergyTime::atMost(stepAge, kPauseDisturbedAfter))
        || (phase == Phase::quiet && !EnergyTime::atMost(stepAge, quietRequired + kQuietDisturbedMargin));
    // The phase is tested again because the count from pause survives into speakAgain, where sound
    // is expected.
    if ((phase == Phase::pause || phase == Phase::quiet) && disturbed) {
        return "Speech or background sound is restarting the quiet countdown. Detection can’t identify who is "
               "speaking. Nothing is being made more aggressive; retry or cancel if the room won’t settle.";
    }
    return std::nullopt;
}

void TimerCheckFlow::giveUp(const char* sentence)
{
    // Set directly rather than through move, which would also restart the step clock.
    phase = Phase::needsRetry;
    message = sentence;
    progress = 0;
}

} // namespace ov
