#pragma once
// When a capture-to-receiver latency estimate can be trusted: the received
// waveform matched the delivered one, the match is strong and the delay is
// a plausible one. Shared by the application and the receiver helper.

namespace ov {

namespace LatencyConfidence {

// Weakest correlation of a trusted match.
inline constexpr double minimumCorrelation = 0.8;
// A correlation a little above 1 is rounding in the matcher, not a better
// match; anything further above is a broken measurement.
inline constexpr double maximumCorrelation = 1.000001;
// A delay from half a second on is a second match of repeated speech, not
// the route's latency.
inline constexpr double delayLimitMS = 500;

// True exactly when `deliveryVerified`, the correlation is finite within
// 0.8...1.000001 and the delay is finite within 0 (included) to 500 ms
// (excluded). No side effects; any thread.
bool accepts(double correlation, double delayMS, bool deliveryVerified);

} // namespace LatencyConfidence

} // namespace ov
