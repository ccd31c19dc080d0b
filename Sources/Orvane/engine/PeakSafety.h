#pragma once
// The last stage of the voice chain: a per-sample look-ahead limiter on the
// estimated true (inter-sample) peak. The gain is turned down before a peak
// leaves the 96-sample delay line so that peaks land at -4 dBFS, and every
// output sample is finally clamped to +-0.891.

#include <array>
#include <cstdint>

namespace ov {

class PeakSafety {
public:
    // Samples between an input and its output: 2 ms at 48 kHz.
    static constexpr int lookAheadSamples = 96;
    // Hard clamp of every output sample.
    static constexpr float ceiling = 0.891f;

    // Takes one input sample and returns the output sample 96 inputs late,
    // limited. Non-finite input counts as 0; the result is always finite and
    // within +-0.891. Owner's thread; RT safe (no allocation, no locks).
    float sample(float x);

    // Current gain reduction in dB, -20 log10(max(gain, 1e-10)). Worked out
    // when read (once a frame), not for every sample.
    float reductionDB() const;
    // The window peak that set the gain for the last sample.
    float estimatedPeak() const { return estimatedPeak_; }
    // Current amplitude factor, 0...1.
    float gain() const { return gain_; }

private:
    static constexpr int historyLength_ = 24;
    static constexpr int delayLength_ = lookAheadSamples + 1;
    static constexpr int queueLength_ = 256;

    // The last 24 inputs, each stored twice (at i and i + 24), so the 24
    // from any position on run oldest to newest without a copy.
    std::array<float, 2 * historyLength_> history_{};
    std::array<float, delayLength_> delayed_{};
    // Where the next input goes in `delayed_`; the slot after it holds the
    // input 96 samples back.
    int delaySlot_ = 0;
    // Sliding-maximum queue over the last 97 estimates. At most 97 entries
    // are live, so the 256-slot rings never wrap onto one.
    std::array<float, queueLength_> peaks_{};
    std::array<std::int64_t, queueLength_> positions_{};
    std::int64_t head_ = 0;
    std::int64_t tail_ = 0;
    std::int64_t index_ = 0;
    int historyIndex_ = 0;
    float gain_ = 1.0f;
    float estimatedPeak_ = 0.0f;
};

} // namespace ov
