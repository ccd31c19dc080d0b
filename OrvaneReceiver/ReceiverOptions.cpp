/*
 * Turns the command line into one run's mode, device and duration. The modes are tried in order
 * and the first match returns, so a self test or paired run never looks at the capture flags after
 * it. Capture durations leave here clamped, while the paired one stays raw until pairedSeconds is
 * applied.
 */
#include "ReceiverOptions.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr double kShortest = 5;
constexpr double kLongest = 120;
constexpr double kObserveDefault = 30;
constexpr double kVerificationDefault = 45;
// Verification keeps every received sample: at most 45 s of them.
constexpr double kVerificationLongest = 45;
constexpr double kPairedDefault = 60;

// The finite number after `flag`, clamped to 5...120, or `fallback`.
double secondsAfter(const CommandLine& commandLine, const char* flag, double fallback)
{
    const auto value = commandLine.number(flag);
    // Tested before the clamp, so an infinite value gives the fallback and not 120.
    if (!value || !std::isfinite(*value))
        return fallback;
    return std::clamp(*value, kShortest, kLongest);
}

} // namespace

ReceiverOptions ReceiverOptions::parse(const CommandLine& commandLine)
{
    ReceiverOptions options;
    if (commandLine.has("--self-test")) {
        options.mode = Mode::selfTest;
        return options;
    }
    if (const auto uid = commandLine.value("--paired-levels")) {
        options.mode = Mode::pairedLevels;
        options.pairedUID = *uid;
        options.seconds = commandLine.number("--observe").value_or(kPairedDefault);
        return options;
    }
    if (commandLine.has("--owned-input"))
        options.deviceUID = privateMicrophoneUID;
    if (commandLine.has("--observe")) {
        options.mode = Mode::observe;
        options.seconds = secondsAfter(commandLine, "--observe", kObserveDefault);
    } else {
        options.mode = Mode::verification;
        // The second bound applies after the clamp: 90 passes it unchanged and becomes 45, while 3
        // becomes 5.
        options.seconds = std::min(secondsAfter(commandLine, "--seconds", kVerificationDefault), kVerificationLongest);
    }
    return options;
}

double ReceiverOptions::pairedSeconds(double seconds)
{
    // NaN compares false with both bounds, so the clamp would return it unchanged.
    if (std::isnan(seconds))
        return kShortest;
    return std::clamp(seconds, kShortest, kLongest);
}

} // namespace ov
