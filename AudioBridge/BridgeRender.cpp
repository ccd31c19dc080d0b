// The render path of the bridge: priming, drift compensation, trims,
// underrun gap fades, crossfades, transition fades and the mute. At 48 kHz
// with 480-frame callbacks: playback starts once 1442 samples are queued;
// the correction steers the queue toward that target by at most ±2000 ppm;
// a backlog above 3840 samples is cut to 1922; an underrun fades to silence
// over 144 samples and the next start crossfades in over 240; a transition
// fade takes 960 samples.

#include "BridgeRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov::bridge {

namespace {

constexpr double kTargetSeconds = 0.03; // steady output queue, 30 ms
constexpr double kBacklogSeconds = 0.08; // trim above 80 ms
constexpr double kGapFadeSeconds = 0.003; // ramp to silence after an underrun
constexpr double kCrossfadeSeconds = 0.005; // into resumed or trimmed audio
constexpr double kTransitionSeconds = 0.02; // fade in / fade out
constexpr double kCorrectionGain = 0.1; // correction per second of queue error
constexpr double kCorrectionLimit = 0.002; // ±2000 ppm
constexpr double kCorrectionSmoothing = 0.005; // per callback: a time constant of 200 callbacks
constexpr float kOutputLimit = 0.891f; // about -1 dBFS

// The value goes to frame `frame` of the first two buffers, where they have
// storage that holds the frame; further channels stay silent.
void put(std::span<AudioChannelBuffer> buffers, std::uint32_t frame, float value)
{
    const std::size_t count = std::min<std::size_t>(buffers.size(), 2);
    for (std::size_t c = 0; c < count; ++c) {
        AudioChannelBuffer& buffer = buffers[c];
        if (buffer.data && buffer.byteSize >= (std::size_t(frame) + 1) * sizeof(float))
            buffer.data[frame] = value;
    }
}

void startCrossfade(ov_bridge& bridge)
{
    const auto length = std::uint32_t(std::max(bridge.outputRate * kCrossfadeSeconds, 1.0));
    bridge.crossfadeLength = length;
    bridge.crossfadeRemaining = length;
    bridge.crossfadeStart = bridge.lastOutputSample;
    bridge.gapFadeRemaining = 0;
}

} // namespace

void write_gap(ov_bridge& bridge, std::span<AudioChannelBuffer> buffers, std::uint32_t first, std::uint32_t last)
{
    for (std::uint32_t frame = first; frame < last; ++frame) {
        float value = 0.0f;
        const std::uint32_t remaining = bridge.gapFadeRemaining;
        if (remaining > 0) {
            value = bridge.lastOutputSample * float(remaining - 1) / float(remaining);
            bridge.gapFadeRemaining = remaining - 1;
        }
        bridge.lastOutputSample = value;
        put(buffers, frame, value);
    }
}

void render(ov_bridge& bridge, std::uint32_t frames, std::span<AudioChannelBuffer> buffers)
{
    for (AudioChannelBuffer& buffer : buffers)
        if (buffer.data)
            std::memset(buffer.data, 0, buffer.byteSize);

    if (bridge.mute.load(std::memory_order_acquire)) {
        bridge.lastOutputSample = 0.0f;
        bridge.rendered.fetch_add(frames, std::memory_order_relaxed);
        return;
    }

    const std::int32_t request = bridge.transitionRequest.load(std::memory_order_acquire);
    if (request != bridge.transitionState) {
        // A request arriving mid-fade takes over from the current gain.
        if (bridge.transitionState == kTransitionNone)
            bridge.transitionGain = request == kTransitionFadeIn ? 0.0f : 1.0f;
        bridge.transitionState = request;
    }

    ov_ring& ring = *bridge.outputRing;
    const double rate = bridge.outputRate;
    const auto target = std::uint32_t(std::max(rate * kTargetSeconds, 3.0 * frames + 2));
    std::uint32_t queued = ov_ring_count(&ring);

    if (queued > rate * kBacklogSeconds && queued > frames + target) {
        ov_ring_trim(&ring, frames + target);
        bridge.readFraction = 0;
        if (bridge.primed)
            startCrossfade(bridge);
        bridge.trims.fetch_add(1, std::memory_order_relaxed);
        queued = ov_ring_count(&ring);
    }

    if (!bridge.primed) {
        if (queued < target) {
            write_gap(bridge, buffers, 0, frames);
            return;
        }
        if (bridge.crossfadePending) {
            startCrossfade(bridge);
            bridge.crossfadePending = false;
        }
        bridge.primed = true;
    }

    const double goal
        = std::clamp((double(queued) - double(target)) / rate * kCorrectionGain, -kCorrectionLimit, kCorrectionLimit);
    bridge.rateCorrection += (goal - bridge.rateCorrection) * kCorrectionSmoothing;
    bridge.driftPpm.store(std::int32_t(std::trunc(bridge.rateCorrection * 1'000'000)), std::memory_order_relaxed);

    const std::uint64_t write = ring.writeIndex.load(std::memory_order_acquire);
    std::uint64_t read = ring.readIndex.load(std::memory_order_relaxed);
    double fraction = bridge.readFraction;
    const float transitionStep = float(1.0 / (rate * kTransitionSeconds));
    const float transitionGoal = request == kTransitionFadeOut ? 0.0f : 1.0f;
    std::uint32_t written = 0;
    while (written < frames && write - read >= 2) {
        const float a = ring.samples[read % ring.capacity];
        const float b = ring.samples[(read + 1) % ring.capacity];
        float x = a + (b - a) * float(fraction);
        x = std::clamp(x, -kOutputLimit, kOutputLimit);
        if (bridge.crossfadeRemaining > 0) {
            const std::uint32_t length = bridge.crossfadeLength;
            const float weight = float(length - bridge.crossfadeRemaining + 1) / float(length);
            x = x * weight + bridge.crossfadeStart * (1.0f - weight);
            --bridge.crossfadeRemaining;
        }
        if (request != kTransitionNone) {
            float& gain = bridge.transitionGain;
            gain = gain < transitionGoal ? std::min(transitionGoal, gain + transitionStep)
                                         : std::max(transitionGoal, gain - transitionStep);
            x *= gain;
        }
        bridge.lastOutputSample = x;
        put(buffers, written, x);
        fraction += 1.0 + bridge.rateCorrection;
        const double whole = std::floor(fraction);
        read += std::uint64_t(whole);
        fraction -= whole;
        ++written;
    }
    bridge.readFraction = fraction;

    if (request == kTransitionFadeIn && bridge.transitionGain >= 1.0f) {
        std::int32_t expected = kTransitionFadeIn;
        // A newer request written meanwhile is kept.
        if (bridge.transitionRequest.compare_exchange_strong(expected, kTransitionNone, std::memory_order_acq_rel))
            bridge.transitionState = kTransitionNone;
    }

    ring.readIndex.store(read, std::memory_order_release);
    bridge.rendered.fetch_add(written, std::memory_order_relaxed);

    if (written < frames) {
        bridge.gapFadeRemaining = std::uint32_t(std::max(rate * kGapFadeSeconds, 1.0));
        bridge.crossfadeRemaining = 0;
        bridge.crossfadePending = true;
        write_gap(bridge, buffers, written, frames);
        bridge.primed = false;
        bridge.readFraction = 0;
        bridge.underruns.fetch_add(1, std::memory_order_relaxed);
    }
}

void observe_input(ov_bridge& bridge, const float* samples, std::uint32_t count)
{
    float maximum = 0.0f;
    std::uint64_t nearRail = 0;
    std::uint64_t railRuns = 0;
    std::uint32_t run = bridge.railRunLength;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        if (!std::isfinite(sample)) {
            run = 0;
            continue;
        }
        const float magnitude = std::fabs(sample);
        maximum = std::max(maximum, magnitude);
        if (magnitude >= 0.98f)
            ++nearRail;
        if (magnitude >= 0.999f) {
            if (++run > 2)
                ++railRuns;
        } else {
            run = 0;
        }
    }
    bridge.railRunLength = run;
    float stored = bridge.inputPeak.load(std::memory_order_relaxed);
    while (stored < maximum && !bridge.inputPeak.compare_exchange_weak(stored, maximum, std::memory_order_relaxed)) { }
    bridge.nearRail.fetch_add(nearRail, std::memory_order_relaxed);
    bridge.railRuns.fetch_add(railRuns, std::memory_order_relaxed);
}

void output(void* context, const AudioTimeStamp&, std::uint32_t frames, std::span<AudioChannelBuffer> buffers)
{
    render(*static_cast<ov_bridge*>(context), frames, buffers);
}

} // namespace ov::bridge
