// The guided quiet-stop check of the energy controller. The user speaks,
// pauses, speaks again and stays quiet while a real 3 s sleep timer runs on a
// test policy; at the end that timer pauses processing through the normal
// quiet-pause path, in which the engine itself confirms the quiet. The
// user's policy waits in savedCheckPolicy_ and comes back on every way out.
// Nothing of the test policy is ever saved, so a process that ends mid-check
// starts again with the user's rules.

#include "EnergyController.h"

#include "EnergyTime.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

using Phase = TimerCheckFlow::Phase;

constexpr double testTimerSeconds = 3;
// A report counts only while it is this fresh: two report periods of 0.2 s.
constexpr double reportFreshness = 0.4; // seconds
// Confirmed speech within one report period counts as speaking now.
constexpr double speakingWindow = 0.2; // seconds
// A detection within two report periods makes the room not quiet.
constexpr double detectionWindow = 0.4; // seconds
// One report adds at most this much progress, so a late report after a
// stall cannot jump a step forward.
constexpr double largestStep = 0.25; // seconds
// A longer gap between fresh reports starts the step's progress over.
constexpr double progressGap = 1.0; // seconds
// The engine's own quiet count above which a silent report in a speaking
// step starts the step over (four report periods).
constexpr double speechBreak = 0.8; // seconds
// Quiet progress counts as pushed back only when it falls by more than this.
constexpr double resetMargin = 0.25; // seconds

const std::string inFlightHelp
    = "A final quiet check is already in flight. If it has paused the mic, it will stay off until Resume.";
const std::string cancelledMessage = "Check canceled. Test timing cleared; original settings restored.";

// `at` lies within `window` seconds before `reference`, not after it.
bool within(double at, double reference, double window)
{
    return at <= reference && EnergyTime::atMost(reference - at, window);
}

} // namespace

bool EnergyController::beginTimerCheck()
{
    if (checkRunning()) {
        return false;
    }
    const double now = clock_();
    const EnergyPolicy& user = policy_;
    const bool settled = user.intent && !user.reason && !user.timerDeadline && !user.keepDeadline
        && !user.pendingQuietPause && !user.sleeping && !(user.locked && user.settings.pauseOnLock);
    if (!settled) {
        return false;
    }
    savedCheckPolicy_ = policy_;
    checkCancelRequested_ = false;

    // Every rule of the user is off for the duration; only the quiet the
    // user's timer waits for is kept, so the check proves that number.
    EnergyPolicy test;
    test.settings.timerQuietSeconds = settings_.timerQuietSeconds;
    test.intent = true;
    test.lastSpeech = now;
    test.quietBaseline = now;
    test.lastEvidence = EnergyPolicy::distantPast;
    policy_ = test;

    TimerCheckFlow flow;
    flow.beganAt = now;
    flow.quietRequired = EnergySettings::timerQuietSecondsRange.clamp(settings_.timerQuietSeconds);
    flow.move(Phase::speak, now);
    checkFlow_ = flow;

    refreshCheckHelp(now);
    publish(now);
    return true;
}

void EnergyController::observeTimerCheck(const WorkerSnapshot& snapshot, double workerNow)
{
    if (!checkRunning()) {
        return;
    }
    const double measured = snapshot.activityMeasuredAt;
    const bool fresh = snapshot.capturing && !snapshot.error && std::isfinite(measured)
        && within(measured, workerNow, reportFreshness);
    const bool speaking = within(snapshot.confirmedSpeechAt, measured, speakingWindow);
    const bool recentlyDetected = within(snapshot.speechLastDetectedAt, measured, detectionWindow);
    const double engineQuiet = snapshot.energyQuietSeconds;

    const double now = clock_();
    TimerCheckFlow& flow = checkFlow_;
    const bool timerWasArmed = flow.timerStartedAt.has_value();
    const bool counts = flow.active() && flow.phase != Phase::committing && std::isfinite(now)
        && std::isfinite(measured) && fresh && (!flow.lastFreshAt || *flow.lastFreshAt <= now)
        && measured > flow.lastMeasurement && std::isfinite(engineQuiet) && engineQuiet >= 0;
    if (counts) {
        double step = 0;
        if (flow.lastFreshAt) {
            const double gap = now - *flow.lastFreshAt;
            step = std::max(std::min(gap, largestStep), 0.0);
            if (!EnergyTime::atMost(gap, progressGap)) {
                flow.progress = 0;
            }
        }
        flow.lastFreshAt = now;
        flow.lastMeasurement = measured;
        if (snapshot.rendering) {
            flow.outputCallbacksObserved = true;
        }

        switch (flow.phase) {
        case Phase::speak:
        case Phase::speakAgain: {
            const double goal
                = flow.phase == Phase::speak ? TimerCheckFlow::speakSeconds : TimerCheckFlow::speakAgainSeconds;
            if (speaking) {
                // The test timer starts at the first confirmed speech, so it
                // comes due while the user is still talking.
                if (!flow.timerStartedAt) {
                    flow.timerStartedAt = now;
                }
                if (EnergyTime::atLeast(now - *flow.timerStartedAt, testTimerSeconds)) {
                    flow.dueDuringSpeech = true;
                }
                flow.progress = std::min(flow.progress + step, goal);
            } else if (engineQuiet > speechBreak && !recentlyDetected) {
                flow.progress = 0;
            }
            const bool reached = EnergyTime::atLeast(flow.progress, goal);
            if (flow.phase == Phase::speak && reached && flow.dueDuringSpeech) {
                flow.move(Phase::pause, now);
            } else if (flow.phase == Phase::speakAgain && reached) {
                flow.speechAgainObserved = true;
                flow.move(Phase::quiet, now);
            }
            break;
        }
        case Phase::pause:
        case Phase::quiet: {
            const double limit = flow.phase == Phase::pause ? TimerCheckFlow::pauseSeconds : flow.quietRequired;
            const double quiet
                = recentlyDetected ? 0 : std::min({ std::max(now - flow.phaseStarted, 0.0), engineQuiet, limit });
            if (flow.progress > resetMargin && quiet < flow.progress - resetMargin) {
                ++flow.quietResets;
            }
            flow.progress = quiet;
            if (flow.phase == Phase::pause && EnergyTime::atLeast(quiet, TimerCheckFlow::pauseSeconds)) {
                flow.shortPauseObserved = true;
                flow.move(Phase::speakAgain, now);
            }
            break;
        }
        default:
            break;
        }
    }
    if (!timerWasArmed && flow.timerStartedAt) {
        policy_.armTimer(testTimerSeconds, now, SleepTimerMode::afterQuiet);
    }
    refreshCheckHelp(now);
    publish(now);
}

void EnergyController::cancelTimerCheck(const std::string& message)
{
    if (!checkRunning()) {
        return;
    }
    const double now = clock_();
    if (checkFlow_.phase == Phase::committing) {
        // Only the help changes now; the engine's answer finishes the cancel.
        cancelCheck(message, now);
        if (timerCheckHelp_ != checkHelp_) {
            timerCheckHelp_ = checkHelp_;
            emit timerCheckHelpChanged(timerCheckHelp_);
        }
        return;
    }
    cancelCheck(message, now);
    publish(now);
}

void EnergyController::interruptTimerCheck(const std::string& message)
{
    if (!checkRunning()) {
        return;
    }
    const double now = clock_();
    interruptCheck(message, now);
    publish(now);
}

void EnergyController::tickTimerCheck(bool capturing, double now)
{
    checkFlow_.tick(now);
    refreshCheckHelp(now);
    if (!checkFlow_.active()) {
        // A time limit ran out: processing keeps running under the user's rules.
        restoreCheckPolicy(false, now);
        publish(now);
        return;
    }
    std::optional<EnergyPolicy::Action> handOn;
    if (capturing && checkFlow_.phase != Phase::committing) {
        // The test policy's only rule is the 3 s timer, which asks for the
        // user's quiet seconds once it is due.
        handOn = policy_.tick(now, std::nullopt, true);
        if (handOn && handOn->kind == EnergyPolicy::Action::Kind::requestQuietPause) {
            if (checkFlow_.phase != Phase::quiet) {
                policy_.pendingQuietPause.reset();
                endCheck(Phase::needsRetry,
                    "Sustained quiet arrived before the final guided step. The check did not pause your mic. "
                    "Retry when ready; original settings are restored.",
                    now);
                publish(now);
                return;
            }
            if (!EnergyTime::atLeast(checkFlow_.progress, checkFlow_.quietRequired)) {
                // The timer is due, but the guided quiet step has not seen
                // enough of the quiet yet: the request is asked again later.
                policy_.pendingQuietPause.reset();
                publish(now);
                return;
            }
            checkFlow_.phase = Phase::committing;
            checkFlow_.message = "Checking fresh quiet on the audio worker before pausing…";
        }
    }
    publish(now);
    hand(handOn);
}

void EnergyController::completeCheckPause(bool accepted, double now)
{
    if (checkFlow_.phase != Phase::committing) {
        return;
    }
    policy_.completeQuietPause(accepted);
    if (accepted) {
        const bool cancelled = checkCancelRequested_;
        checkFlow_.phase = cancelled ? Phase::cancelled : Phase::completed;
        checkFlow_.message = cancelled ? "Canceled during the final pause. Settings restored; Resume explicitly if "
                                         "the microphone is still off."
                                       : "Quiet stop observed. Your settings are restored. A fully paused mic cannot "
                                         "hear you; Resume explicitly when ready.";
        checkFlow_.progress = 0;
        restoreCheckPolicy(true, now);
        refreshCheckHelp(now);
        publish(now);
        hand(EnergyPolicy::Action::pause(EnergyPauseReason::timer));
        return;
    }
    if (checkCancelRequested_) {
        endCheck(Phase::cancelled, cancelledMessage, now);
    } else {
        // Sound reached the engine in the meantime: the quiet step starts over.
        checkFlow_.commitVetoed(now);
        policy_.restartQuietEvidence(now);
    }
    refreshCheckHelp(now);
    publish(now);
}

void EnergyController::cancelCheck(const std::string& message, double now)
{
    if (!checkRunning()) {
        return;
    }
    if (checkFlow_.phase == Phase::committing) {
        checkCancelRequested_ = true;
        checkHelp_ = inFlightHelp;
        return;
    }
    endCheck(Phase::cancelled, message, now);
}

void EnergyController::interruptCheck(const std::string& message, double now)
{
    if (!checkRunning()) {
        return;
    }
    endCheck(Phase::needsRetry, message, now);
}

void EnergyController::endCheck(Phase phase, const std::string& message, double now)
{
    checkFlow_.phase = phase;
    checkFlow_.message = message;
    checkFlow_.progress = 0;
    restoreCheckPolicy(false, now);
    refreshCheckHelp(now);
}

void EnergyController::restoreCheckPolicy(bool paused, double now)
{
    if (!checkRunning()) {
        return;
    }
    policy_ = *savedCheckPolicy_;
    policy_.restartQuietEvidence(now);
    if (paused) {
        // Paused by the check's own timer: the user's timer and override
        // (none were allowed at the start) stay cleared.
        policy_.timerDeadline.reset();
        policy_.keepDeadline.reset();
        policy_.enterPause(EnergyPauseReason::timer);
    }
    savedCheckPolicy_.reset();
    checkCancelRequested_ = false;
}

void EnergyController::refreshCheckHelp(double now)
{
    checkHelp_ = checkCancelRequested_ ? std::optional<std::string>(inFlightHelp) : checkFlow_.waitingMessage(now);
}

} // namespace ov
