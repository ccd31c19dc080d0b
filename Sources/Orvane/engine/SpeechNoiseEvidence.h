#pragma once
// Steady-noise detector of the speech tracker. RNNoise's output level
// against its input level shows whether the model removes almost
// everything; a long run of such frames is steady noise (a fan, hum), and
// its speech probability is then suppressed until the input clearly rises
// or the model keeps the signal.

namespace ov {

struct SpeechNoiseEvidence {
    // 1 s of frames (100 x 10 ms) removed by the model establishes noise.
    static constexpr int establishingFrames = 100;

    int rejectedFrames = 0;
    // Smoothed input power (RMS squared) of noise-like frames.
    float noisePower = 0;
    bool establishedNoise = false;

    // Takes one frame's speech probability, input RMS and model (RNNoise
    // output) RMS and returns the probability after the steady-noise check;
    // NaN for unusable figures, which the tracker counts as possible speech.
    float probability(float probability, float inputRMS, float modelRMS);

    void clear() { *this = SpeechNoiseEvidence{}; }

    friend bool operator==(const SpeechNoiseEvidence&, const SpeechNoiseEvidence&) = default;

private:
    // Counts a rejected frame; true when this frame established the noise.
    bool count(float power);
};

} // namespace ov
