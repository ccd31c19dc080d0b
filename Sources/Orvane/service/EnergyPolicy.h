#pragma once
// The energy rules: when processing pauses by rule (sleep timer, away, lock,
// system sleep) and when it comes back by itself. A plain value without a
// clock: every operation takes the time as an argument, in seconds of the
// continuous energy clock (CLOCK_BOOTTIME, which keeps counting through
// system sleep, so a sleep timer or Keep Processing period counts on while
// the machine sleeps). Never mix these times with uptime seconds.
//
// The policy decides; it never stops audio. Its owner carries out the
// returned action. The timer, lock and away rules only ask for a quiet pause
// and the engine confirms the quiet; only the sleep rule and a timer that came
// due during sleep pause at once. Main thread only.

#include "EnergyPauseReason.h"
#include "EnergySettings.h"
#include "SleepTimerMode.h"

#include <limits>
#include <optional>

namespace ov {

struct EnergyPolicy {
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    // A detector report older than this is stale: its quiet does not count.
    static constexpr double evidenceFreshness = 1.0; // seconds
    // Uninterrupted away candidacy before an away pause is asked for.
    static constexpr double awayCandidacy = 3.0; // seconds
    static constexpr double shortestTimer = 1.0; // seconds
    static constexpr double longestTimer = 86400.0; // seconds, one day

    // A decision handed to the owner. Make it with the three factories.
    struct Action {
        enum class Kind { pause, requestQuietPause, resume };
        Kind kind = Kind::resume;
        EnergyPauseReason reason = EnergyPauseReason::manual; // pause and requestQuietPause
        double seconds = 0; // requestQuietPause: the quiet the engine must confirm

        // Stop now, for this reason.
        static Action pause(EnergyPauseReason reason) { return { Kind::pause, reason, 0 }; }
        // Stop only when the engine confirms at least `seconds` of quiet.
        static Action requestQuietPause(EnergyPauseReason reason, double seconds)
        {
            return { Kind::requestQuietPause, reason, seconds };
        }
        // Start processing again.
        static Action resume() { return {}; }

        bool operator==(const Action&) const = default;
    };

    // While true no rule decides anything (Always On, holds of push to process).
    bool automaticPauseProtected = false;
    EnergySettings settings;
    std::optional<EnergyPauseReason> reason; // why processing is paused
    bool intent = false; // processing is meant to run
    std::optional<double> timerDeadline; // when the sleep timer is due
    SleepTimerMode timerMode = SleepTimerMode::afterQuiet;
    std::optional<EnergyPauseReason> pendingQuietPause; // asked for and not yet answered
    std::optional<double> keepDeadline; // end of the Keep Processing override
    bool locked = false; // screen locked or login session inactive
    bool sleeping = false;
    double lastSpeech = distantPast; // last report that detected speech
    double lastEvidence = distantPast; // last detector report, speech or not
    double quietBaseline = 0; // start of the current unbroken run of reports
    std::optional<double> candidateSince; // start of the current away candidacy
    bool pendingAutoResume = false; // a resume after unlock or wake is armed

    // One speech-detector observation at `at`.
    void receiveSpeech(double at, bool detected);
    // Evaluates the rules. `idleSeconds` is the time since the last keyboard
    // or mouse input (nothing when unknown); `capturing` says the engine
    // captures now.
    std::optional<Action> tick(double now, std::optional<double> idleSeconds, bool capturing);
    // The engine's answer to the outstanding quiet-pause request.
    std::optional<Action> completeQuietPause(bool accepted);
    std::optional<Action> setLocked(bool isLocked, double now);
    std::optional<Action> setSleeping(bool isSleeping, double now);
    // Arms the sleep timer for `seconds` held in 1...86400; only while
    // processing is meant to run and no quiet pause is pending. Every timer
    // waits for quiet, whatever `mode` says.
    void armTimer(double seconds, double at, SleepTimerMode mode);

    // `now` minus the later of the last speech and the start of the run.
    double quietTime(double now) const;
    bool freshEvidence(double now) const;
    bool keepProcessingActive(double now) const;
    // Forgets the speech evidence: the quiet counts from `at` and waits for a
    // new detector report.
    void restartQuietEvidence(double at);
    void enterPause(EnergyPauseReason pauseReason);

private:
    // Asks for a quiet pause of `seconds` for `pauseReason` once the engine
    // captures with fresh evidence and that much quiet has passed.
    std::optional<Action> requestQuietPauseAfter(
        EnergyPauseReason pauseReason, double seconds, double now, bool capturing);
    std::optional<Action> automaticResume(double now) const;
    bool lockHoldsPause(double now) const;
};

} // namespace ov
