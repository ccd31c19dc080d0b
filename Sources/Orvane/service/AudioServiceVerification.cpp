// The receiver check: the engine starts the receiver helper on the BlackHole
// loopback and hands back every line it prints; the service turns the lines
// into `verificationStatus` and ends the check on the first "RESULT " or
// "ERROR ". Every check has its own `verificationGeneration`; lines of an
// older or finished check change nothing.

#include "AudioService.h"

#include "LatencyConfidence.h"
#include "MainQueue.h"
#include "NumberFormat.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <cmath>

namespace ov {

namespace {

constexpr std::string_view permissionPrefix = "PERMISSION";
constexpr std::string_view readyPrefix = "READY ";
constexpr std::string_view resultPrefix = "RESULT ";
constexpr std::string_view errorPrefix = "ERROR ";

// The receiver's 45 s check guides the user through its own phases.
constexpr int guidedCheckSeconds = 45;

// The status of a "RESULT " object.
std::string resultStatus(std::string_view text)
{
    const nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    const auto isTrue = [&result](const char* key) {
        const auto it = result.find(key);
        return it != result.end() && it->is_boolean() && it->get<bool>();
    };
    if (result.is_discarded() || !result.is_object() || !isTrue("waveformVerified")) {
        return "Not enough matching non-silent audio to verify delivery. See diagnostics.";
    }
    if (isTrue("captureToReceiverLatencyVerified")) {
        const auto match = result.find("captureToReceiverMatch");
        if (match != result.end() && match->is_object()) {
            const auto delay = match->find("delayMS");
            const auto correlation = match->find("correlation");
            if (delay != match->end() && delay->is_number() && correlation != match->end() &&
                correlation->is_number()) {
                const double delayMS = delay->get<double>();
                if (LatencyConfidence::accepts(correlation->get<double>(), delayMS, true)) {
                    return "Receiver waveform verified · capture→receiver estimate " + fixed(delayMS, 1) +
                           " ms. See diagnostics for scope.";
                }
            }
        }
    }
    return "Receiver waveform verified. Latency needs a coherent speech sample.";
}

} // namespace

void AudioService::verifyRoute(int seconds)
{
    const auto output = selectedOutput();
    if (!isRunning_ || isVerifying_ || !output || output->uid != builtInLoopbackUID) {
        return;
    }
    const int check = ++verificationGeneration_;
    verificationSeconds_ = seconds;
    publish(isVerifying_, true, &AudioService::isVerifyingChanged);
    verificationStart_.reset();
    publish(verificationStatus_, std::string("Opening independent BlackHole receiver…"),
            &AudioService::verificationStatusChanged);
    const QPointer<AudioService> self(this);
    worker_->verify(seconds, [self, check, seconds](const std::string& line) {
        if (self) {
            self->handleVerificationLine(check, seconds, line);
        }
    });
    // A receiver that hangs (stuck on a device, or killed without its pipe
    // closing) would otherwise leave the check running until the route
    // changes.
    mainQueue_->after(seconds + verificationAnswerMarginSeconds, [self, check] {
        if (self) {
            self->abandonUnansweredVerification(check);
        }
    });
}

void AudioService::handleVerificationLine(int check, int seconds, const std::string& line)
{
    if (check != verificationGeneration_) {
        return;
    }
    if (diagnosticsEnabled()) {
        printLine("VERIFY " + line);
    }
    const std::string_view text = line;
    if (text.starts_with(permissionPrefix)) {
        publish(verificationStatus_, std::string("Allow Orvane Receiver microphone access; it reads BlackHole only."),
                &AudioService::verificationStatusChanged);
    } else if (text.starts_with(readyPrefix)) {
        // A time that is no finite number gives no progress; the check goes
        // on without it.
        double ready = 0;
        const bool readable = parseDouble(std::string(text.substr(readyPrefix.size())), ready) && std::isfinite(ready);
        verificationStart_ = readable ? std::optional<double>(ready) : std::nullopt;
        publish(verificationStatus_,
                seconds == guidedCheckSeconds ? std::string("Keep quiet · 0/45 s")
                                              : "Comparing live waveforms · 0/" + decimal(seconds) + " s",
                &AudioService::verificationStatusChanged);
    } else if (text.starts_with(resultPrefix)) {
        finishVerification(resultStatus(text.substr(resultPrefix.size())));
    } else if (text.starts_with(errorPrefix)) {
        finishVerification(std::string(text.substr(errorPrefix.size())));
    }
}

void AudioService::finishVerification(const std::string& status)
{
    // Nothing the receiver says after its result matters: a late line must
    // not replace the result shown.
    ++verificationGeneration_;
    publish(isVerifying_, false, &AudioService::isVerifyingChanged);
    verificationStart_.reset();
    publish(verificationStatus_, status, &AudioService::verificationStatusChanged);
    worker_->endVerification();
}

void AudioService::abandonUnansweredVerification(int check)
{
    if (check != verificationGeneration_ || !isVerifying_) {
        return;
    }
    finishVerification("The receiver did not answer in time. The check was stopped; no delivery result is claimed.");
}

} // namespace ov
