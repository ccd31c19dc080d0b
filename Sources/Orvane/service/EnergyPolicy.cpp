/*
 * Decides when processing should pause or resume and returns each decision as an action instead of
 * carrying it out. Speech reports supply the quiet evidence, and tick weighs it against the sleep
 * timer, Keep Processing, sleep, lock and away rules, in that order. A rule that must not cut
 * speech first returns a request and records it in pendingQuietPause; completeQuietPause then
 * turns the engine's answer into a pause or drops the request. Lock and sleep changes run the same
 * tick before their own handling. Times come from the caller and must share one clock.
 */
#include "EnergyPolicy.h"

#include "EnergyTime.h"

#include <algorithm>
#include <cmath>

namespace ov {

using Action = EnergyPolicy::Action;

// Silent reports matter too: they refresh lastEvidence, without which no rule may ask for a quiet
// pause.
void EnergyPolicy::receiveSpeech(double at, bool detected)
{
    if (!intent || !std::isfinite(at)) {
        return;
    }
    // Time without reports is unknown, not quiet, so the quiet count restarts after a gap.
    if (!EnergyTime::atMost(at - lastEvidence, evidenceFreshness)) {
        // The previous report is stale or there was none: a new run starts.
        quietBaseline = at;
        candidateSince.reset();
    }
    lastEvidence = at;
    if (detected) {
        lastSpeech = at;
        candidateSince.reset();
    }
}

std::optional<Action> EnergyPolicy::tick(double now, std::optional<double> idleSeconds, bool capturing)
{
    if (automaticPauseProtected) {
        candidateSince.reset();
        return std::nullopt;
    }

    // This return also applies when no request is made, so the lock and away rules are not reached
    // while a due timer waits for quiet.
    if (timerDeadline && EnergyTime::atLeast(now, *timerDeadline)) {
        if (intent && !sleeping) {
            // A due timer waits for quiet; speech is never cut.
            return requestQuietPauseAfter(EnergyPauseReason::timer, settings.timerQuietSeconds, now, capturing);
        }
        // Already paused or asleep, there is no speech to wait for. The reason becomes timer even
        // over a sleep or lock pause, which ends that pause's automatic resume.
        timerDeadline.reset();
        keepDeadline.reset();
        enterPause(EnergyPauseReason::timer);
        return Action::pause(EnergyPauseReason::timer);
    }

    // Quiet gathered during Keep Processing must not count once it ends; lock and away need new
    // reports before they can ask.
    if (keepDeadline && EnergyTime::atLeast(now, *keepDeadline)) {
        keepDeadline.reset();
        restartQuietEvidence(now);
    }

    if (!intent) {
        return automaticResume(now);
    }

    if (keepProcessingActive(now)) {
        // Away, lock and sleep wait; the sleep timer above does not.
        candidateSince.reset();
        return std::nullopt;
    }

    // Sleep pauses at once, without asking the engine for quiet.
    if (sleeping && settings.pauseOnSleep) {
        enterPause(EnergyPauseReason::sleep);
        return Action::pause(EnergyPauseReason::sleep);
    }

    if (locked && settings.pauseOnLock) {
        // Away is not looked at while the lock rule applies.
        return requestQuietPauseAfter(EnergyPauseReason::lock, settings.postSpeechGraceSeconds, now, capturing);
    }

    const double awaySeconds = settings.awayMinutes * 60.0;
    const bool idleKnown = idleSeconds && std::isfinite(*idleSeconds) && *idleSeconds >= 0;
    // Input idle time and room quiet must both be long enough. With 10 away minutes and 30 grace
    // seconds, that is 600 s idle and 630 s quiet.
    const bool away = settings.awayEnabled && !sleeping && capturing && freshEvidence(now) && idleKnown
        && EnergyTime::atLeast(*idleSeconds, awaySeconds)
        && EnergyTime::atLeast(quietTime(now), awaySeconds + settings.postSpeechGraceSeconds);
    if (away) {
        if (!candidateSince) {
            candidateSince = now;
        }
        // The away conditions must hold for awayCandidacy without a break, since a tick that fails
        // them clears candidateSince.
        if (EnergyTime::atLeast(now - *candidateSince, awayCandidacy) && !pendingQuietPause) {
            pendingQuietPause = EnergyPauseReason::away;
            return Action::requestQuietPause(EnergyPauseReason::away, settings.postSpeechGraceSeconds);
        }
        return std::nullopt;
    }

    candidateSince.reset();
    return std::nullopt;
}

// An answer that arrives after another pause finds nothing pending, because enterPause clears the
// request, and is ignored.
std::optional<Action> EnergyPolicy::completeQuietPause(bool accepted)
{
    if (!pendingQuietPause) {
        return std::nullopt;
    }
    const EnergyPauseReason requested = *pendingQuietPause;
    pendingQuietPause.reset();
    if (!accepted || !intent) {
        // The engine heard sound: processing goes on and the rule may ask again.
        return std::nullopt;
    }
    if (requested == EnergyPauseReason::timer) {
        timerDeadline.reset();
        keepDeadline.reset();
        enterPause(EnergyPauseReason::timer);
        return Action::pause(EnergyPauseReason::timer);
    }
    enterPause(requested);
    // Must follow enterPause, which clears pendingAutoResume.
    if (requested == EnergyPauseReason::lock && !locked && settings.resumeAfterUnlock) {
        // Unlocked before the engine answered: the next tick resumes.
        pendingAutoResume = true;
    }
    return Action::pause(requested);
}

std::optional<Action> EnergyPolicy::setLocked(bool isLocked, double now)
{
    locked = isLocked;
    if (auto action = tick(now, std::nullopt, false)) {
        return action;
    }
    // Moving a sleep pause to lock makes unlocking, not waking, the event that can resume it.
    if (isLocked) {
        // While processing runs the lock rule waits for the next capturing tick.
        if (reason == EnergyPauseReason::sleep && settings.pauseOnLock && !keepProcessingActive(now)) {
            enterPause(EnergyPauseReason::lock);
            return Action::pause(EnergyPauseReason::lock);
        }
        return std::nullopt;
    }
    if (reason == EnergyPauseReason::lock && settings.resumeAfterUnlock && !sleeping) {
        pendingAutoResume = true;
        return Action::resume();
    }
    return std::nullopt;
}

std::optional<Action> EnergyPolicy::setSleeping(bool isSleeping, double now)
{
    // Handled before tick: with processing still meant to run, an awake tick would wait for quiet
    // instead of pausing.
    if (sleeping && !isSleeping && !automaticPauseProtected && timerDeadline
        && EnergyTime::atMost(*timerDeadline, now)) {
        // The timer came due while the machine slept; it never resumes by itself.
        sleeping = false;
        timerDeadline.reset();
        keepDeadline.reset();
        enterPause(EnergyPauseReason::timer);
        return Action::pause(EnergyPauseReason::timer);
    }
    sleeping = isSleeping;
    if (auto action = tick(now, std::nullopt, false)) {
        return action;
    }
    if (isSleeping) {
        return std::nullopt;
    }
    // Waking behind a lock that still applies does not resume.
    if (reason == EnergyPauseReason::sleep && settings.resumeAfterWake && !lockHoldsPause(now)) {
        pendingAutoResume = true;
        return Action::resume();
    }
    return std::nullopt;
}

// Does nothing while paused or while a quiet request is pending. Positive lengths outside the
// limits are clamped, not refused.
void EnergyPolicy::armTimer(double seconds, double at, SleepTimerMode)
{
    if (!intent || pendingQuietPause || !std::isfinite(seconds) || seconds <= 0) {
        return;
    }
    timerDeadline = at + std::clamp(seconds, shortestTimer, longestTimer);
    timerMode = SleepTimerMode::afterQuiet;
}

double EnergyPolicy::quietTime(double now) const
{
    // The later start wins: speech at 100 and a baseline of 130 give 20 s of quiet at 150, not 50.
    return now - std::max(lastSpeech, quietBaseline);
}

bool EnergyPolicy::freshEvidence(double now) const
{
    return EnergyTime::atMost(now - lastEvidence, evidenceFreshness);
}

bool EnergyPolicy::keepProcessingActive(double now) const
{
    return keepDeadline && !EnergyTime::atLeast(now, *keepDeadline);
}

void EnergyPolicy::restartQuietEvidence(double at)
{
    lastSpeech = at;
    quietBaseline = at;
    // Makes the evidence stale, so the next report starts a new run.
    lastEvidence = distantPast;
    candidateSince.reset();
}

// Leaves the timer and Keep Processing deadlines alone; callers ending them reset them themselves.
void EnergyPolicy::enterPause(EnergyPauseReason pauseReason)
{
    reason = pauseReason;
    intent = false;
    candidateSince.reset();
    pendingAutoResume = false;
    pendingQuietPause.reset();
}

std::optional<Action> EnergyPolicy::requestQuietPauseAfter(
    EnergyPauseReason pauseReason, double seconds, double now, bool capturing)
{
    if (!capturing || !freshEvidence(now)) {
        return std::nullopt;
    }
    // Intent stays on until the engine answers, and the pending mark prevents a second request
    // meanwhile.
    if (EnergyTime::atLeast(quietTime(now), seconds) && !pendingQuietPause) {
        pendingQuietPause = pauseReason;
        return Action::requestQuietPause(pauseReason, seconds);
    }
    return std::nullopt;
}

// Only sleep and lock pauses can resume here; manual, timer and away pauses leave armed false.
std::optional<Action> EnergyPolicy::automaticResume(double now) const
{
    bool armed = false;
    if (reason == EnergyPauseReason::sleep) {
        armed = !sleeping && pendingAutoResume && settings.resumeAfterWake;
    } else if (reason == EnergyPauseReason::lock) {
        armed = !locked && settings.resumeAfterUnlock && pendingAutoResume && !sleeping;
    }
    if (!armed || lockHoldsPause(now)) {
        return std::nullopt;
    }
    // Returned on every tick until the owner marks processing as meant to run.
    return Action::resume();
}

bool EnergyPolicy::lockHoldsPause(double now) const
{
    return locked && settings.pauseOnLock && !keepProcessingActive(now);
}

} // namespace ov
