#pragma once
// The records behind the opaque ov_ring and ov_bridge handles, and the
// bridge's internal functions. Only the bridge's own sources and its tests
// include this: the self tests drive render() on records that have no
// streams at all.

#include "ov_bridge.h"

#include "AudioSystem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

struct ov_ring {
    float* samples = nullptr; // `capacity` entries, zeroed at creation
    double* times = nullptr; // host seconds per slot; the capture ring only
    std::uint32_t capacity = 0; // > 0
    std::atomic<std::uint64_t> readIndex { 0 }; // samples consumed since creation
    std::atomic<std::uint64_t> writeIndex { 0 }; // samples produced since creation
    std::atomic<std::uint64_t> dropped { 0 }; // samples refused, ring full
};

struct ov_bridge {
    std::shared_ptr<ov::AudioSystem> system; // keeps the streams' system alive
    std::unique_ptr<ov::AudioStream> inputUnit;
    std::unique_ptr<ov::AudioStream> outputUnit;

    // One non-interleaved buffer per input channel, 8192 floats each.
    ov::AudioChannelBuffer* inputBuffers = nullptr;
    float* inputStorage = nullptr;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
    double inputRate = 0;
    double outputRate = 0;
    ov_ring* captureRing = nullptr;
    ov_ring* outputRing = nullptr;

    // Render fields: render thread only.
    bool primed = false;
    double readFraction = 0; // 0 <= fraction < 1
    double rateCorrection = 0; // extra input samples per output sample
    std::atomic<std::int32_t> driftPpm { 0 }; // written by render, read by stats

    std::atomic<std::uint64_t> captured { 0 };
    std::atomic<std::uint64_t> rendered { 0 };
    std::atomic<std::uint64_t> underruns { 0 };
    std::atomic<std::uint64_t> trims { 0 };
    std::atomic<std::int32_t> callbackStatus { 0 };

    // Input observation.
    std::atomic<float> inputPeak { 0 };
    std::atomic<std::uint64_t> nearRail { 0 };
    std::atomic<std::uint64_t> railRuns { 0 };
    std::uint32_t railRunLength = 0; // capture thread only

    std::atomic<std::int32_t> transitionRequest { 0 }; // 0 none, 1 fade out, 2 fade in
    std::atomic<bool> mute { false };
    std::int32_t transitionState = 0;
    float transitionGain = 0;
    float lastOutputSample = 0;
    std::uint32_t gapFadeRemaining = 0;
    std::uint32_t crossfadeRemaining = 0;
    std::uint32_t crossfadeLength = 0;
    float crossfadeStart = 0;
    bool crossfadePending = false;
};

namespace ov::bridge {

// Largest callback the capture buffers hold, and the units' slice limit.
inline constexpr std::uint32_t kMaximumFrames = 8192;

enum : std::int32_t { kTransitionNone = 0, kTransitionFadeOut = 1, kTransitionFadeIn = 2 };

// Makes a ring, with a zeroed times array when `timed`; null on failure.
ov_ring* makeRing(std::uint32_t capacity, bool timed);

// Capture callback of the input stream. Audio thread; RT safe.
void capture(void* context, const AudioTimeStamp& time, std::uint32_t frames, const InputRenderer& renderer);
// Render callback of the output stream: calls render(). Audio thread; RT safe.
void output(void* context, const AudioTimeStamp& time, std::uint32_t frames, std::span<AudioChannelBuffer> buffers);
// Fills `frames` frames of the buffers from the output ring. Audio thread;
// RT safe; needs only the render fields, the output rate and the ring.
void render(ov_bridge& bridge, std::uint32_t frames, std::span<AudioChannelBuffer> buffers);
// Counts peaks and railed samples of one block. Capture thread; RT safe.
void observe_input(ov_bridge& bridge, const float* samples, std::uint32_t count);
// Writes the gap ramp over frames [first, last). Render thread; RT safe.
void write_gap(ov_bridge& bridge, std::span<AudioChannelBuffer> buffers, std::uint32_t first, std::uint32_t last);

} // namespace ov::bridge
