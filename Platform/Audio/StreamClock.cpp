#include "StreamClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov {

namespace {

// The loop's bandwidth once settled: its natural frequency 2π × 0.1 Hz
// keeps the worst error of a 0.1 % drift, met from the nominal rate, near
// 0.7 ms, and passes about a tenth of the estimates' jitter.
constexpr double kBandwidthHz = 0.1;
// After an anchor, one estimate may be milliseconds off (the server had not
// yet timed the stream): for this long each callback takes a tenth of the
// error at once.
constexpr double kSettleSeconds = 1.0;
constexpr double kSettlingGain = 0.1;
// Once settled, an estimate counts at most this far off: a late callback or
// a late timing update must not pull the clock.
constexpr double kJitterSeconds = 0.002;
// Once settled, no correction moves a stamp by more than half a frame.
constexpr double kMaximumStepFrames = 0.5;
// Estimates this far off for this long are no jitter: the stream jumped.
// A single late burst (a stalled thread, one late timing update) is
// ignored.
constexpr double kAnchorAgainSeconds = 0.05;
constexpr double kJumpConfirmSeconds = 0.5;
// The period may wander at most this far from the nominal one (1 %).
constexpr double kPeriodRange = 0.01;

} // namespace

void StreamClock::restart()
{
    anchored_ = false;
    framesSinceStart_ = 0;
}

void StreamClock::anchor(double hostSeconds)
{
    anchored_ = true;
    nextSeconds_ = hostSeconds;
    period_ = 1.0 / rate_;
    sinceAnchor_ = 0;
    offSeconds_ = 0;
}

AudioTimeStamp StreamClock::next(std::uint32_t frames, double firstFrameHostSeconds)
{
    const bool estimated = std::isfinite(firstFrameHostSeconds) && firstFrameHostSeconds > 0;
    double error = 0;
    if (estimated) {
        error = firstFrameHostSeconds - nextSeconds_;
        if (anchored_ && std::abs(error) > kAnchorAgainSeconds) {
            offSeconds_ += static_cast<double>(frames) * period_;
            error = 0;
        } else {
            offSeconds_ = 0;
        }
        if (!anchored_ || offSeconds_ >= kJumpConfirmSeconds) {
            anchor(firstFrameHostSeconds);
            error = 0;
        }
    }
    AudioTimeStamp stamp;
    stamp.hostSeconds = nextSeconds_;
    stamp.hostTimeValid = anchored_;
    stamp.sampleTime = static_cast<double>(framesSinceStart_);
    follow(frames, error);
    framesSinceStart_ += frames;
    return stamp;
}

void StreamClock::follow(std::uint32_t frames, double error)
{
    const double duration = static_cast<double>(frames) * period_;
    double correction = 0;
    if (sinceAnchor_ < kSettleSeconds) {
        correction = kSettlingGain * error;
    } else {
        // The loop of a delay-locked loop with critical damping: per update
        // of length T, ω = 2π B T; the phase takes √2 ω of the error, the
        // period ω² of it spread over the frames.
        const double omega = 2 * std::numbers::pi * kBandwidthHz * duration;
        const double bounded = std::clamp(error, -kJitterSeconds, kJitterSeconds);
        const double step = kMaximumStepFrames / rate_;
        correction = std::clamp(std::numbers::sqrt2 * omega * bounded, -step, step);
        if (frames > 0) {
            period_ += omega * omega * bounded / static_cast<double>(frames);
            period_ = std::clamp(period_, (1 - kPeriodRange) / rate_, (1 + kPeriodRange) / rate_);
        }
    }
    // Never backwards, however short the callback.
    nextSeconds_ += duration + std::max(correction, -0.5 * duration);
    sinceAnchor_ += duration;
}

void StreamClock::skip(std::uint32_t frames)
{
    follow(frames, 0);
    framesSinceStart_ += frames;
}

} // namespace ov
