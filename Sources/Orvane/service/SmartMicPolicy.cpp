/*
 * Tracks which usable microphones are present and picks one from that record. observe must be fed
 * each device list, because ready, didFail and decide work from the candidates it keeps. didFail
 * and didActivate feed opening results back in, which shifts later decisions through the block
 * times and the last activation. decide changes nothing, so it can be called repeatedly.
 */
#include "SmartMicPolicy.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ov {

SmartMicPolicy::SmartMicPolicy(double readyDelay, double lossDebounce, double returnHold)
    : readyDelay_(readyDelay)
    , lossDebounce_(lossDebounce)
    , returnHold_(returnHold)
{
}

void SmartMicPolicy::observe(const std::vector<AudioDevice>& devices, double now)
{
    std::vector<const AudioDevice*> usable;
    std::set<std::string> present;
    for (const AudioDevice& device : devices) {
        if (device.isUsableMicrophone()) {
            usable.push_back(&device);
            present.insert(device.uid);
        }
    }
    // A device that is still listed but no longer usable counts as lost too. Erasing the candidate
    // drops its failures and block, and means later passes leave the recorded loss time alone.
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        if (present.count(it->first) == 0) {
            missingSince_[it->first] = now;
            it = candidates_.erase(it);
        } else {
            ++it;
        }
    }
    for (const AudioDevice* device : usable) {
        const Signature signature { device->id, device->rate, device->inputs, device->bufferFrames,
            device->inputTerminalType };
        // A changed sample rate, for example, makes the signature differ, so with the default
        // delay the microphone is unready for another 1.5 s.
        const auto found = candidates_.find(device->uid);
        if (found == candidates_.end() || !(found->second.signature == signature)) {
            // New or changed: it must settle again, and its failures are forgotten.
            candidates_[device->uid] = Candidate { signature, now, distantPast, 0 };
        }
        missingSince_.erase(device->uid);
    }
}

bool SmartMicPolicy::ready(const std::string& uid, double now) const
{
    const auto found = candidates_.find(uid);
    return found != candidates_.end() && now - found->second.since >= readyDelay_ && now >= found->second.blockedUntil;
}

void SmartMicPolicy::didFail(const std::string& uid, double now, double minimumDelay)
{
    const auto found = candidates_.find(uid);
    if (found == candidates_.end()) {
        return;
    }
    Candidate& candidate = found->second;
    // The cap keeps the multiplier at 32 or less, however many failures follow.
    candidate.failures = std::min(candidate.failures + 1, maximumFailures);
    // With 1 s the blocks are 1, 2, 4, 8, 16, 30 s; with 5 s: 5, 10, 20, 30 s.
    const double backOff = minimumDelay * std::ldexp(1.0, candidate.failures - 1);
    candidate.blockedUntil = now + std::min(backOff, longestBlock);
}

void SmartMicPolicy::didActivate(const std::string& uid, double now)
{
    // Recorded even when the uid is no longer a candidate, so the wait before a return starts from
    // this call regardless.
    lastActivation_ = now;
    const auto found = candidates_.find(uid);
    if (found != candidates_.end()) {
        found->second.blockedUntil = distantPast;
        found->second.failures = 0;
    }
}

SmartMicPolicy::Decision SmartMicPolicy::decide(
    const SmartMicSettings& settings, const std::string& currentUID, bool running, double now) const
{
    const std::string& preferred = settings.preferredUID;
    const std::string& fallback = settings.fallbackUID;
    if (!settings.valid()) {
        return { std::nullopt, Outcome::invalidSettings };
    }
    const bool preferredReady = ready(preferred, now);
    const bool fallbackReady = ready(fallback, now);

    // A running microphone that is present is kept, ready or not.
    if (running && (currentUID == preferred || currentUID == fallback) && isCandidate(currentUID)) {
        if (currentUID == preferred) {
            return { preferred, Outcome::keepCurrent };
        }
        // The hold prevents quick flapping between the two: with the default 5 s, an activation at
        // 100 s allows a return from 105 s, provided the preferred microphone is ready by then.
        if (settings.returnAutomatically && preferredReady && now - lastActivation_ >= returnHold_) {
            return { preferred, Outcome::returnToPreferred };
        }
        return { fallback, Outcome::keepCurrent };
    }
    // A brief dropout must not cause a switch, so this wait comes before any other ready
    // microphone is considered. With the default 0.35 s, a loss at 10 s still waits at 10.3 s and
    // moves on at 10.4 s.
    const auto lost = missingSince_.find(currentUID);
    if (lost != missingSince_.end() && now - lost->second < lossDebounce_) {
        return { std::nullopt, Outcome::waiting };
    }
    // Must precede the preferred check: without automatic return, a stopped fallback is chosen
    // again even though the preferred microphone is ready.
    if (currentUID == fallback && fallbackReady && !settings.returnAutomatically) {
        return { fallback, Outcome::useFallback };
    }
    if (preferredReady) {
        return { preferred, Outcome::usePreferred };
    }
    if (fallbackReady) {
        return { fallback, Outcome::useFallback };
    }
    // Here neither is ready, so a present one is still settling or blocked, and asking again later
    // can succeed.
    if (isCandidate(preferred) || isCandidate(fallback)) {
        return { std::nullopt, Outcome::waiting };
    }
    return { std::nullopt, Outcome::noneAvailable };
}

std::optional<int> SmartMicPolicy::failures(const std::string& uid) const
{
    // Nothing means the microphone is absent, while 0 means it is present without failures.
    const auto found = candidates_.find(uid);
    return found == candidates_.end() ? std::nullopt : std::optional<int>(found->second.failures);
}

std::optional<double> SmartMicPolicy::blockedUntil(const std::string& uid) const
{
    const auto found = candidates_.find(uid);
    return found == candidates_.end() ? std::nullopt : std::optional<double>(found->second.blockedUntil);
}

std::optional<double> SmartMicPolicy::missingSince(const std::string& uid) const
{
    const auto found = missingSince_.find(uid);
    return found == missingSince_.end() ? std::nullopt : std::optional<double>(found->second);
}

} // namespace ov
