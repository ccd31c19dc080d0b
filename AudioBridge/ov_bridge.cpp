// The bridge's streams, capture path, reads, writes and statistics. The
// render path is in BridgeRender.cpp.

#include "BridgeRecords.h"

#include "Clocks.h"
#include "CurrentAudioSystem.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ov::bridge {

namespace {

// The product is cut to a whole number of samples: 48000 Hz gives 12000, 22050 Hz gives 5512 from
// 5512.5.
constexpr double kRingSeconds = 0.25; // capacity of both rings
constexpr double kNoInputRate = 48000; // Hz: the capture ring of an output-only bridge
constexpr double kCaptureBacklogSeconds = 0.08; // trim the capture ring above 80 ms...
constexpr double kCaptureKeepSeconds = 0.02; // ...down to the newest 20 ms
constexpr double kMinimumRate = 8000;
constexpr double kMaximumRate = 192000;
constexpr std::uint32_t kMaximumChannels = 32;

// Opens one stream of the bridge and checks its device format: the
// stand-in for configuring a HAL output unit.
ov_status unit(ov_bridge& bridge, AudioObjectID device, StreamDirection direction)
{
    if (!bridge.system)
        return kOVStatusParamErr; // no output component to instantiate
    // The request carries a plain pointer to the bridge, so the stream must be gone before the
    // bridge is freed. ov_bridge_destroy keeps that order.
    StreamRequest request;
    request.device = device;
    request.direction = direction;
    request.context = &bridge;
    request.onInput = capture;
    request.onOutput = output;
    ov_status status = kOVStatusNoError;
    std::unique_ptr<AudioStream> stream = bridge.system->openStream(request, status);
    // A missing stream with status 0 must not pass as success, or build would go on without the
    // device the caller asked for. It becomes the unspecified error instead.
    if (!stream)
        return status != kOVStatusNoError ? status : kOVStatusUnspecified;
    const StreamFormat format = stream->format();
    const bool input = direction == StreamDirection::input;
    // Installed first, so that a refused format is closed by the destroy.
    (input ? bridge.inputUnit : bridge.outputUnit) = std::move(stream);
    // The rate test is written as a negated range so that NaN, which fails both comparisons, is
    // refused too. The accepted rate later sizes a ring and divides frame numbers in capture.
    if (!(format.sampleRate >= kMinimumRate && format.sampleRate <= kMaximumRate) || format.channels < 1
        || format.channels > kMaximumChannels)
        return kOVStatusUnitFormatNotSupported;
    if (input) {
        bridge.inputRate = format.sampleRate;
        bridge.inputChannels = format.channels;
    } else {
        bridge.outputRate = format.sampleRate;
        bridge.outputChannels = format.channels;
    }
    return kOVStatusNoError;
}

// One block of floats holds all channels end to end, and channel c starts at c * kMaximumFrames.
// If either allocation fails, the other stays in the bridge and ov_bridge_destroy frees it.
ov_status makeInputBuffers(ov_bridge& bridge)
{
    const std::uint32_t channels = bridge.inputChannels;
    bridge.inputBuffers = new (std::nothrow) AudioChannelBuffer[channels]();
    bridge.inputStorage = new (std::nothrow) float[std::size_t(channels) * kMaximumFrames]();
    if (!bridge.inputBuffers || !bridge.inputStorage)
        return kOVStatusOutOfMemory;
    for (std::uint32_t c = 0; c < channels; ++c)
        bridge.inputBuffers[c] = AudioChannelBuffer { bridge.inputStorage + std::size_t(c) * kMaximumFrames,
            kMaximumFrames * sizeof(float) };
    return kOVStatusNoError;
}

// Works in dependency order: the stream's format gives the rate, and the rate sizes the ring. On
// failure it returns at once and leaves what was made in the bridge, because ov_bridge_create
// hands that to ov_bridge_destroy.
ov_status build(ov_bridge& bridge, AudioObjectID inputDevice, AudioObjectID outputDevice)
{
    bridge.inputRate = kNoInputRate;
    if (inputDevice != kAudioObjectUnknown)
        if (const ov_status status = unit(bridge, inputDevice, StreamDirection::input))
            return status;
    // Made even without an input device, then 12000 samples at the default rate. Reads and
    // statistics use this ring without a null check, so a created bridge must have one.
    bridge.captureRing = makeRing(std::uint32_t(bridge.inputRate * kRingSeconds), true);
    if (!bridge.captureRing)
        return kOVStatusOutOfMemory;
    if (inputDevice != kAudioObjectUnknown)
        if (const ov_status status = makeInputBuffers(bridge))
            return status;
    if (outputDevice != kAudioObjectUnknown) {
        if (const ov_status status = unit(bridge, outputDevice, StreamDirection::output))
            return status;
        bridge.outputRing = makeRing(std::uint32_t(bridge.outputRate * kRingSeconds), false);
        if (!bridge.outputRing)
            return kOVStatusOutOfMemory;
    }
    return kOVStatusNoError;
}

} // namespace

// Renders every input channel into the bridge's own buffers, then queues only the first channel
// with a time for each sample. A failed call queues nothing and leaves its status behind; later
// good calls do not clear it.
void capture(void* context, const AudioTimeStamp& time, std::uint32_t frames, const InputRenderer& renderer)
{
    ov_bridge& bridge = *static_cast<ov_bridge*>(context);
    // Each channel has room for kMaximumFrames floats, so a larger request would write past its
    // part of the storage.
    if (frames > kMaximumFrames) {
        bridge.callbackStatus.store(kOVStatusUnitTooManyFramesToProcess, std::memory_order_release);
        return;
    }
    for (std::uint32_t c = 0; c < bridge.inputChannels; ++c)
        bridge.inputBuffers[c].byteSize = frames * sizeof(float);
    const ov_status status = renderer.render(std::span(bridge.inputBuffers, bridge.inputChannels), frames);
    if (status != kOVStatusNoError) {
        bridge.callbackStatus.store(status, std::memory_order_release);
        return;
    }

    ov_ring& ring = *bridge.captureRing;
    // This callback is the ring's only producer, so a relaxed load gives back its own last stored
    // value.
    const std::uint64_t write = ring.writeIndex.load(std::memory_order_relaxed);
    const std::uint64_t read = ring.readIndex.load(std::memory_order_acquire);
    // Indices run freely and are not wrapped. With capacity 12000, write 30000 and read 20000,
    // 10000 samples wait and 2000 slots are free.
    const std::uint64_t space = read + ring.capacity - write;
    const auto kept = std::uint32_t(std::min<std::uint64_t>(frames, space));
    const double firstTime = time.hostTimeValid ? time.hostSeconds : 0.0;
    const float* first = bridge.inputBuffers[0].data;

    // Looks at the whole block, so level and rail figures also cover samples that a full ring is
    // about to refuse.
    observe_input(bridge, first, frames);
    // The start of the block is kept and its end dropped when space is short. Sample times count
    // on from the block's first one: at 48000 Hz sample 240 is 5 ms later. Without a valid host
    // time every slot gets 0, the mark for an unknown time.
    for (std::uint32_t j = 0; j < kept; ++j) {
        const std::uint64_t slot = (write + j) % ring.capacity;
        ring.samples[slot] = std::isfinite(first[j]) ? first[j] : 0.0f;
        ring.times[slot] = firstTime > 0 ? firstTime + double(j) / bridge.inputRate : 0.0;
    }
    // Release order publishes the samples and times written above. Moving this store up would let
    // the reader see slots that are not filled yet.
    ring.writeIndex.store(write + kept, std::memory_order_release);
    // With 100 free slots and 480 frames, 380 are counted as dropped, while the captured count
    // below still grows by 480.
    ring.dropped.fetch_add(frames - kept, std::memory_order_relaxed);
    bridge.captured.fetch_add(frames, std::memory_order_relaxed);
}

} // namespace ov::bridge

using namespace ov;
using namespace ov::bridge;

extern "C" {

ov_bridge* ov_bridge_create(uint32_t input_device, uint32_t output_device, int32_t* status)
{
    ov_bridge* bridge = new (std::nothrow) ov_bridge;
    if (!bridge) {
        if (status)
            *status = kOVStatusOutOfMemory;
        return nullptr;
    }
    bridge->system = currentAudioSystem();
    const ov_status result = build(*bridge, input_device, output_device);
    if (status)
        *status = result;
    // A half-built bridge goes through the same teardown as a whole one, which copes with streams,
    // buffers and rings that were never made.
    if (result != kOVStatusNoError) {
        ov_bridge_destroy(bridge);
        return nullptr;
    }
    return bridge;
}

void ov_bridge_destroy(ov_bridge* bridge)
{
    if (!bridge)
        return;
    // The stream's destructor stops it and waits out a callback in progress.
    if (bridge->inputUnit)
        bridge->inputUnit->stop();
    bridge->inputUnit.reset();
    if (bridge->outputUnit)
        bridge->outputUnit->stop();
    bridge->outputUnit.reset();
    // Freed only after both streams are gone, since the capture callback writes through these
    // pointers.
    delete[] bridge->inputStorage;
    delete[] bridge->inputBuffers;
    ov_ring_destroy(bridge->captureRing);
    ov_ring_destroy(bridge->outputRing);
    delete bridge;
}

// A positive or negative status counts as failure, and only 0 lets the next step run. Both sides
// run on success, or neither is left running after an input failure.
int32_t ov_bridge_start(ov_bridge* bridge)
{
    if (!bridge)
        return kOVStatusParamErr;
    if (bridge->outputUnit) {
        if (const ov_status status = bridge->outputUnit->start()) {
            bridge->outputUnit->stop();
            return status;
        }
    }
    if (bridge->inputUnit) {
        if (const ov_status status = bridge->inputUnit->start()) {
            if (bridge->outputUnit)
                bridge->outputUnit->stop();
            return status;
        }
    }
    return kOVStatusNoError;
}

void ov_bridge_stop(ov_bridge* bridge)
{
    if (!bridge)
        return;
    if (bridge->inputUnit)
        bridge->inputUnit->stop();
    if (bridge->outputUnit)
        bridge->outputUnit->stop();
}

double ov_bridge_input_rate(const ov_bridge* bridge)
{
    return bridge ? bridge->inputRate : kNoInputRate;
}

double ov_bridge_output_rate(const ov_bridge* bridge)
{
    return bridge ? bridge->outputRate : 0.0;
}

// There is a single request slot, so a second request made before the render takes the first one
// replaces it.
void ov_bridge_transition(ov_bridge* bridge, bool fade_in)
{
    if (!bridge)
        return;
    bridge->transitionRequest.store(fade_in ? kTransitionFadeIn : kTransitionFadeOut, std::memory_order_release);
}

void ov_bridge_mute_output(ov_bridge* bridge)
{
    if (!bridge)
        return;
    bridge->mute.store(true, std::memory_order_release);
}

uint32_t ov_bridge_read_timed(ov_bridge* bridge, float* destination, uint32_t max, double* host_time)
{
    // Cleared before the early return below, so the caller never reads an old time after a refused
    // call.
    if (host_time)
        *host_time = 0.0;
    // A null destination is accepted with max 0. Such a call takes no samples but can still trim a
    // backlog and report the time of the oldest one.
    if (!bridge || (!destination && max > 0))
        return 0;
    ov_ring& ring = *bridge->captureRing;
    const std::uint32_t queued = ov_ring_count(&ring);
    // At 48000 Hz the limit is 3840 samples and the trim keeps 960, so a backlog of 5000 loses its
    // oldest 4040. The time is looked up after this, because the trim moves the read index.
    if (queued > bridge->inputRate * kCaptureBacklogSeconds) {
        ov_ring_trim(&ring, std::uint32_t(bridge->inputRate * kCaptureKeepSeconds));
        bridge->trims.fetch_add(1, std::memory_order_relaxed);
    }
    // One look at the producer's index for both the time and the count: a
    // read that took samples the callback wrote after the time was looked
    // up would hand them out with the time 0 of an empty ring.
    const std::uint64_t read = ring.readIndex.load(std::memory_order_relaxed);
    // Acquire pairs with the release store in capture, so samples and times below this index are
    // complete.
    const std::uint64_t write = ring.writeIndex.load(std::memory_order_acquire);
    if (host_time)
        *host_time = write > read && ring.times ? ring.times[read % ring.capacity] : 0.0;
    return ov_ring_read(&ring, destination, std::uint32_t(std::min<std::uint64_t>(max, write - read)));
}

uint32_t ov_bridge_read(ov_bridge* bridge, float* destination, uint32_t max)
{
    return ov_bridge_read_timed(bridge, destination, max, nullptr);
}

uint32_t ov_bridge_write(ov_bridge* bridge, const float* samples, uint32_t n)
{
    if (!bridge)
        return 0;
    // All n samples are reported as taken, so a caller without an output side sees no loss.
    if (!bridge->outputRing)
        return n;
    return ov_ring_write(bridge->outputRing, samples, n);
}

bool ov_bridge_capture_drained(const ov_bridge* bridge)
{
    return bridge && bridge->captureRing && ov_ring_count(bridge->captureRing) == 0
        && bridge->callbackStatus.load(std::memory_order_acquire) == kOVStatusNoError;
}

ov_bridge_stats_record ov_bridge_stats(ov_bridge* bridge)
{
    ov_bridge_stats_record stats {};
    if (!bridge)
        return stats;
    // Reading and resetting in one exchange keeps a peak that the callback raises in between from
    // being lost.
    stats.input_peak = bridge->inputPeak.exchange(0.0f, std::memory_order_acq_rel);
    stats.captured = bridge->captured.load(std::memory_order_acquire);
    stats.rendered = bridge->rendered.load(std::memory_order_acquire);
    stats.input_dropped = ov_ring_dropped(bridge->captureRing);
    stats.output_dropped = bridge->outputRing ? ov_ring_dropped(bridge->outputRing) : 0;
    stats.underruns = bridge->underruns.load(std::memory_order_acquire);
    stats.trims = bridge->trims.load(std::memory_order_acquire);
    stats.input_queued = ov_ring_count(bridge->captureRing);
    stats.output_queued = bridge->outputRing ? ov_ring_count(bridge->outputRing) : 0;
    stats.callback_status = bridge->callbackStatus.load(std::memory_order_acquire);
    stats.drift_ppm = double(bridge->driftPpm.load(std::memory_order_acquire));
    stats.input_near_rail = bridge->nearRail.load(std::memory_order_acquire);
    stats.input_rail_runs = bridge->railRuns.load(std::memory_order_acquire);
    return stats;
}

double ov_host_seconds(void)
{
    if (const std::shared_ptr<AudioSystem> system = currentAudioSystem())
        return system->hostSeconds();
    return uptimeSeconds();
}

} // extern "C"
