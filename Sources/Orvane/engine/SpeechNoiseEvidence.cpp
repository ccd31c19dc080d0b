#include "SpeechNoiseEvidence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {

namespace {

// Below this input RMS the frame is digital silence (about -140 dBFS).
constexpr float silentInputRMS = 1e-7f;
// The model keeps the signal when its output is within 20 dB of its input.
constexpr float keptRatio = 0.1f;
// It rejects the frame when its output is 24 dB or more below its input.
constexpr float rejectedRatio = 0.06309573f;
// Probability at which a frame may leave established noise.
constexpr float escapeProbability = 0.2f;
// Probability given to a frame that clearly rises above the noise.
constexpr float risingProbability = 0.35f;
constexpr float powerFloor = 1e-14f;
// The learned noise power follows new noise frames by 1 % per frame.
constexpr float noiseSmoothing = 0.01f;

} // namespace

float SpeechNoiseEvidence::probability(float p, float inputRMS, float modelRMS)
{
    if (!std::isfinite(p) || !std::isfinite(inputRMS) || !std::isfinite(modelRMS) || inputRMS < 0 || modelRMS < 0) {
        clear();
        return std::numeric_limits<float>::quiet_NaN();
    }
    const float power = inputRMS * inputRMS;
    if (inputRMS <= silentInputRMS) {
        clear();
        return p;
    }
    const float ratio = modelRMS / inputRMS;
    const bool kept = ratio >= keptRatio;
    const bool rejected = ratio <= rejectedRatio;

    if (!establishedNoise) {
        if (!rejected) {
            rejectedFrames = 0;
            return p;
        }
        return count(power) ? 0.0f : p;
    }

    const float floor = std::max(noisePower, powerFloor);
    const bool rising = power > 2 * floor;
    if (p >= escapeProbability && (kept || rising)) {
        establishedNoise = false;
        rejectedFrames = 0;
        return rising ? std::max(p, risingProbability) : p;
    }
    if (p < escapeProbability && kept) {
        establishedNoise = false;
        rejectedFrames = 0;
        return p;
    }
    if (rejected) {
        count(power);
    }
    return 0.0f;
}

bool SpeechNoiseEvidence::count(float power)
{
    rejectedFrames += 1;
    if (rejectedFrames == 1) {
        noisePower = power;
    } else {
        noisePower += (power - noisePower) * noiseSmoothing;
    }
    if (rejectedFrames >= establishingFrames) {
        rejectedFrames = establishingFrames;
        establishedNoise = true;
        return true;
    }
    return false;
}

} // namespace ov
