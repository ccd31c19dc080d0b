/*
 * Turns per-frame speech probabilities into times that tell when speech was last heard and how
 * long it has been quiet. An update may first correct the probability with the noise evidence,
 * then moves the hold and the start of quiet; the queries only read them.
 */
#include "SpeechActivityTracker.h"

#include <cmath>

namespace ov {

namespace {

constexpr float onsetProbability = 0.6f;
constexpr int confirmingFrames = 6;
constexpr float protectionProbability = 0.35f;
constexpr double holdSeconds = 0.8;

} // namespace

void SpeechActivityTracker::update(float p, float inputRMS, float modelRMS, bool useEvidence, double at)
{
    // Also true on the first frame of a route, whose lastFrameAt is -inf.
    if (!(at - lastFrameAt <= frameGapSeconds)) {
        quietSince = at;
        noiseEvidence.clear();
    }
    lastFrameAt = at;

    if (useEvidence) {
        p = noiseEvidence.probability(p, inputRMS, modelRMS);
        noiseRejected = noiseEvidence.establishedNoise;
    } else {
        noiseEvidence.clear();
        noiseRejected = false;
    }

    // An unusable figure breaks the onset run and restarts the quiet stretch, but does not extend
    // the hold.
    if (!std::isfinite(p)) {
        onset = 0;
        if (at < heldUntil) {
            lastSpeechAt = at;
        }
        lastProtectionAt = at;
        quietSince = at;
        return;
    }

    if (p >= onsetProbability) {
        // Five earlier frames plus this one make six; the pinned count lets each further strong
        // frame renew the hold.
        if (onset >= confirmingFrames - 1) {
            onset = confirmingFrames;
            heldUntil = at + holdSeconds;
            markSpeech(at);
            return;
        }
        onset += 1;
    } else {
        onset = 0;
    }

    if (p >= protectionProbability) {
        if (at < heldUntil) {
            heldUntil = at + holdSeconds;
            markSpeech(at);
        } else {
            lastProtectionAt = at;
            quietSince = at;
        }
    } else if (at < heldUntil) {
        // Weak frames count as speech without extending the hold: after a last 0.4 frame at 10.0 s
        // it ends at 10.8 s.
        markSpeech(at);
    }
}

void SpeechActivityTracker::markSpeech(double at)
{
    lastSpeechAt = at;
    lastProtectionAt = at;
    quietSince = at;
}

bool SpeechActivityTracker::framesFlowing(double now) const
{
    return std::isfinite(lastFrameAt) && lastFrameAt <= now && now - lastFrameAt <= frameGapSeconds;
}

double SpeechActivityTracker::quietSeconds(double now) const
{
    if (!framesFlowing(now)) {
        return 0;
    }
    const double quiet = now - quietSince;
    return quiet >= 0 ? quiet : 0;
}

} // namespace ov
