#pragma once
// The bookkeeping and decisions behind Smart Switching: which usable
// microphones are present and since when, whether they recently failed to
// open, and when a microphone was last activated. The readiness rule and the
// failure back-off also guard the saved-order choice. Never touches devices:
// the service feeds it the device list and the outcome of opening attempts.
// Times are uptime seconds. A value; main thread only.

#include "AudioDevice.h"
#include "SmartMicSettings.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class SmartMicPolicy {
public:
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    static constexpr int maximumFailures = 6;
    static constexpr double longestBlock = 30; // seconds

    enum class Outcome {
        usePreferred = 0, // the preferred microphone is ready
        useFallback = 1, // use, or stay on, the fallback
        returnToPreferred = 2, // running on the fallback and it is time to return
        keepCurrent = 3, // running on a configured microphone that is still present
        waiting = 4, // a configured microphone is present but not ready, or the current one just vanished
        noneAvailable = 5, // neither configured microphone is present
        invalidSettings = 6,
    };

    struct Decision {
        std::optional<std::string> uid; // the microphone to use; none: select nothing
        Outcome outcome = Outcome::noneAvailable;
        bool operator==(const Decision&) const = default;
    };

    // A microphone is ready `readyDelay` after it appeared or changed; the
    // loss of the current one is ignored for `lossDebounce`; a return to the
    // preferred one waits `returnHold` after any activation.
    explicit SmartMicPolicy(double readyDelay = 1.5, double lossDebounce = 0.35, double returnHold = 5.0);

    // Updates the candidates from the full current device list.
    void observe(const std::vector<AudioDevice>& devices, double now);
    bool ready(const std::string& uid, double now) const;
    // Opening or capturing from `uid` failed: block it for an exponential
    // back-off from `minimumDelay`, 30 s at most.
    void didFail(const std::string& uid, double now, double minimumDelay);
    // Capture on `uid` is confirmed.
    void didActivate(const std::string& uid, double now);
    Decision decide(const SmartMicSettings& settings, const std::string& currentUID, bool running, double now) const;

    double lastActivation() const { return lastActivation_; }
    double readyDelay() const { return readyDelay_; }
    double lossDebounce() const { return lossDebounce_; }
    double returnHold() const { return returnHold_; }
    bool isCandidate(const std::string& uid) const { return candidates_.count(uid) > 0; }
    // Consecutive failed openings of a present microphone, 0...6.
    std::optional<int> failures(const std::string& uid) const;
    std::optional<double> blockedUntil(const std::string& uid) const;
    std::optional<double> missingSince(const std::string& uid) const;

private:
    // What makes a microphone the same candidate; any change makes it new.
    struct Signature {
        std::uint32_t id = 0;
        double rate = 0;
        int channels = 0;
        std::uint32_t frames = 0;
        std::uint32_t terminal = 0;
        bool operator==(const Signature&) const = default;
    };
    struct Candidate {
        Signature signature;
        double since = 0; // first seen with this signature
        double blockedUntil = distantPast;
        int failures = 0;
    };

    std::map<std::string, Candidate> candidates_;
    std::map<std::string, double> missingSince_;
    double lastActivation_ = distantPast;
    double readyDelay_;
    double lossDebounce_;
    double returnHold_;
};

} // namespace ov
