#pragma once
// The progress of the guided quiet-stop check: its step, the seconds achieved
// in it, what has been observed and the sentence shown for it. Times are
// energy-clock seconds. A plain value; main thread only.

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

struct TimerCheckFlow {
    // Raw values equal the case names; enumerable in this order.
    enum class Phase { ready, speak, pause, speakAgain, quiet, committing, completed, cancelled, needsRetry };
    static constexpr std::array<Phase, 9> allPhases { Phase::ready, Phase::speak, Phase::pause, Phase::speakAgain,
        Phase::quiet, Phase::committing, Phase::completed, Phase::cancelled, Phase::needsRetry };
    static std::string_view rawValue(Phase phase);
    static std::optional<Phase> phaseFromRaw(std::string_view raw);

    // Seconds each step must achieve.
    static constexpr double speakSeconds = 6;
    static constexpr double pauseSeconds = 3;
    static constexpr double speakAgainSeconds = 3;
    // The check gives up after this long in one step, or in all.
    static constexpr double stepLimit = 90; // seconds
    static constexpr double checkLimit = 360; // seconds, six minutes

    Phase phase = Phase::ready;
    double progress = 0; // seconds achieved in the current step
    double quietRequired = 20; // seconds of quiet the last step needs
    double phaseStarted = 0;
    std::optional<double> timerStartedAt; // the 3 s test timer, armed at the first confirmed speech
    bool dueDuringSpeech = false;
    bool shortPauseObserved = false;
    bool speechAgainObserved = false;
    int quietResets = 0; // how often sound pushed the quiet countdown back
    bool outputCallbacksObserved = false;
    std::string message;
    std::optional<double> lastFreshAt; // energy-clock time of the last fresh report used
    double lastMeasurement = -std::numeric_limits<double>::infinity(); // engine time of that report
    double beganAt = 0;

    bool operator==(const TimerCheckFlow&) const = default;

    // speak, pause, speakAgain, quiet or committing.
    bool active() const;
    // Whole seconds left in the step; 0 outside the four timed steps.
    int remaining() const;

    void move(Phase next, double at);
    // Ends the check with needsRetry when a time limit has passed.
    void tick(double now);
    // Only in committing: the engine refused the pause; back to quiet.
    void commitVetoed(double now);
    // The help line under the step, if any.
    std::optional<std::string> waitingMessage(double now) const;

private:
    void giveUp(const char* sentence);
};

} // namespace ov
