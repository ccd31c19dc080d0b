#include "PeakSafety.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov {
namespace {

// Three 24-tap interpolators at the quarter, half and three-quarter points
// between the samples 12 and 11 positions back: Hann-windowed sinc over
// +-12 samples, each normalised to unit DC gain.
using Filter = std::array<float, 24>;
using FilterBank = std::array<Filter, 3>;

FilterBank makeCoefficients()
{
    FilterBank bank{};
    for (int k = 1; k <= 3; ++k) {
        Filter& taps = bank[static_cast<std::size_t>(k - 1)];
        for (int m = 0; m < 24; ++m) {
            const double b = k / 4.0 + (m - 12);
            const double sinc = std::abs(b) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * b) / (std::numbers::pi * b);
            const double window = std::abs(b) < 12.0 ? 0.5 + 0.5 * std::cos(std::numbers::pi * b / 12.0) : 0.0;
            taps[static_cast<std::size_t>(m)] = static_cast<float>(window * sinc);
        }
        double sum = 0.0;
        for (float tap : taps)
            sum += tap;
        for (float& tap : taps)
            tap = static_cast<float>(tap / sum);
    }
    return bank;
}

// Built once per process on first use; read-only afterwards.
const FilterBank& coefficients()
{
    static const FilterBank bank = makeCoefficients();
    return bank;
}

constexpr float targetPeak = 0.6309573f;    // -4 dBFS
constexpr float releaseRate = 0.0001736f;   // of the distance per sample, about 120 ms at 48 kHz
constexpr float attackStep = 0.020833334f;  // 1/48 per sample: 1 to 0 within 48 of the 96 look-ahead samples

} // namespace

float PeakSafety::reductionDB() const
{
    return -20.0f * std::log10(std::max(gain_, 1e-10f));
}

float PeakSafety::sample(float x)
{
    if (!std::isfinite(x))
        x = 0.0f;
    history_[static_cast<std::size_t>(historyIndex_)] = x;
    history_[static_cast<std::size_t>(historyIndex_ + historyLength_)] = x;

    // The history oldest first, the newest sample last; the three
    // interpolators side by side, each summed tap by tap in order.
    const float* samples = history_.data() + historyIndex_ + 1;
    const FilterBank& bank = coefficients();
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (std::size_t m = 0; m < historyLength_; ++m) {
        s0 += samples[m] * bank[0][m];
        s1 += samples[m] * bank[1][m];
        s2 += samples[m] * bank[2][m];
    }
    const float estimate = std::max({ std::abs(x), std::abs(s0), std::abs(s1), std::abs(s2) });
    historyIndex_ = historyIndex_ + 1 == historyLength_ ? 0 : historyIndex_ + 1;

    const auto slot = [](std::int64_t counter) { return static_cast<std::size_t>(counter % queueLength_); };
    while (head_ < tail_ && peaks_[slot(tail_ - 1)] <= estimate)
        --tail_;
    peaks_[slot(tail_)] = estimate;
    positions_[slot(tail_)] = index_;
    ++tail_;
    while (head_ < tail_ && positions_[slot(head_)] < index_ - lookAheadSamples)
        ++head_;
    const float peak = peaks_[slot(head_)];

    const float target = peak <= 1e-10f ? 1.0f : std::min(targetPeak / peak, 1.0f);
    if (target >= gain_)
        gain_ += (target - gain_) * releaseRate;
    else
        gain_ = std::max(target, gain_ - attackStep);

    delayed_[static_cast<std::size_t>(delaySlot_)] = x;
    delaySlot_ = delaySlot_ + 1 == delayLength_ ? 0 : delaySlot_ + 1;
    const float out = index_ < lookAheadSamples ? 0.0f : gain_ * delayed_[static_cast<std::size_t>(delaySlot_)];

    ++index_;
    estimatedPeak_ = peak;

    if (!std::isfinite(out))
        return 0.0f;
    return std::clamp(out, -ceiling, ceiling);
}

} // namespace ov
