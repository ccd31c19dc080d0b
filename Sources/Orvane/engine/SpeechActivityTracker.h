#pragma once
// Speech timing for the energy rules, updated once per processed frame on
// the worker queue. Speech is confirmed after six consecutive frames
// (60 ms) at probability 0.6 or more and held for 0.8 s; every frame at
// 0.35 or more counts as possible speech and restarts the quiet stretch.

#include "SpeechNoiseEvidence.h"

#include <limits>

namespace ov {

struct SpeechActivityTracker {
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    // A longer pause in the frame stream (standby, a stall) restarts the quiet stretch.
    static constexpr double frameGapSeconds = 0.1;

    // Consecutive frames at 0.6 or more, pinned at 6 once speech is confirmed.
    int onset = 0;
    double heldUntil = distantPast;
    double lastSpeechAt = distantPast;
    double lastProtectionAt = distantPast;
    double lastFrameAt = distantPast;
    double quietSince = distantPast;
    SpeechNoiseEvidence noiseEvidence;
    bool noiseRejected = false;

    // One frame: its speech probability, input and model RMS, whether the
    // steady-noise rule applies (noise reduction on and not bypassed), and
    // the frame's uptime.
    void update(float probability, float inputRMS, float modelRMS, bool useEvidence, double at);

    // Frames are flowing: the last one is at most 0.1 s old and not in the future.
    bool framesFlowing(double now) const;
    // Seconds of the current quiet stretch while frames flow, else 0.
    double quietSeconds(double now) const;

    friend bool operator==(const SpeechActivityTracker&, const SpeechActivityTracker&) = default;

private:
    void markSpeech(double at);
};

} // namespace ov
