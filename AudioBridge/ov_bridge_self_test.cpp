// Offline checks of the render path: they drive render(), observe_input()
// and the rings on bridge records without streams, so they need no device.

#include "BridgeRecords.h"

#include "LineWriter.h"
#include "NumberFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace ov::bridge {

namespace {

// With a constant input, any difference between neighbouring output samples comes from the
// render's own ramps. 0.25 is exact in binary, so a settled output can be compared with ==.
constexpr float kInput = 0.25f; // the constant test input
constexpr std::uint32_t kBlock = 480; // 10 ms at 48 kHz

// A bridge record with only render fields and an output ring.
struct RenderRecord {
    std::unique_ptr<ov_bridge> bridge = std::make_unique<ov_bridge>();

    // Starts from a fresh bridge, so counters, fades and the mute flag of one test cannot reach
    // the next. A false result means the ring could not be made.
    bool make(double rate, std::uint32_t capacity)
    {
        bridge = std::make_unique<ov_bridge>();
        bridge->outputRate = rate;
        bridge->outputRing = ov_ring_create(capacity);
        return bridge->outputRing != nullptr;
    }
    ~RenderRecord() { release(); }
    // The bridge does not free its rings itself, so this must. Clearing the pointer lets the
    // destructor run after an explicit release without freeing twice.
    void release()
    {
        if (bridge) {
            ov_ring_destroy(bridge->outputRing);
            bridge->outputRing = nullptr;
        }
    }
    ov_bridge& operator*() { return *bridge; }
    ov_bridge* operator->() { return bridge.get(); }
};

// Caller-made buffer list: `channels` buffers of 480 floats.
struct Buffers {
    std::vector<std::array<float, kBlock>> storage;
    std::vector<AudioChannelBuffer> list;

    // The list points into `storage`, so neither vector may be resized and a copied Buffers would
    // still point at the original's samples.
    explicit Buffers(std::size_t channels)
        : storage(channels)
        , list(channels)
    {
        for (std::size_t c = 0; c < channels; ++c) {
            storage[c].fill(0.0f);
            list[c] = AudioChannelBuffer { storage[c].data(), kBlock * sizeof(float) };
        }
    }
    float at(std::size_t channel, std::uint32_t frame) const { return storage[channel][frame]; }
};

// Queues `count` samples of the constant input in writes of at most 480.
void queue(ov_bridge& bridge, std::uint32_t count)
{
    std::array<float, kBlock> block;
    block.fill(kInput);
    while (count > 0) {
        // 2400 samples go in as five writes of 480. The write's result is not looked at, so
        // samples that do not fit are only counted as dropped by the ring.
        const std::uint32_t n = std::min(count, kBlock);
        ov_ring_write(bridge.outputRing, block.data(), n);
        count -= n;
    }
}

// Sizes are set again each time because callers vary the frame count. It must not exceed 480, the
// length of each buffer.
void renderInto(ov_bridge& bridge, Buffers& buffers, std::uint32_t frames)
{
    for (AudioChannelBuffer& buffer : buffers.list)
        buffer.byteSize = frames * sizeof(float);
    render(bridge, frames, buffers.list);
}

// Largest |x[i] - x[i-1]| of buffer 0 over `frames`, continuing from `previous`.
float largestStep(const Buffers& buffers, std::uint32_t frames, float& previous)
{
    float largest = 0.0f;
    // `previous` lives with the caller, so a jump between the last sample of one block and the
    // first of the next is measured too.
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float x = buffers.at(0, i);
        largest = std::max(largest, std::fabs(x - previous));
        previous = x;
    }
    return largest;
}

// At each rate it lets the ring run dry, refills it and then mutes, and checks that no step is
// steeper than the gap ramp. Returns 6 for a missing ring, 7 when the gap did not end in silence
// with an underrun, 8 for a steep step or sound after the mute.
int32_t rateSweep()
{
    static constexpr std::array<double, 6> kRates { 8000, 16000, 44100, 48000, 96000, 192000 };
    // Uneven block lengths put ramps across block edges. One cycle is 246 frames, so the 1000
    // calls below render 49200, far more than the 9600 samples queued at 192000 Hz.
    static constexpr std::array<std::uint32_t, 5> kCycle { 17, 31, 7, 127, 64 };
    Buffers buffers(3);
    for (const double rate : kRates) {
        RenderRecord record;
        if (!record.make(rate, 24000))
            return 6;
        const auto chunk = std::uint32_t(rate * 0.05);
        queue(*record, chunk);
        // Rendered before measuring starts, so the step from silence to the input level is not
        // counted.
        renderInto(*record, buffers, 17);
        float previous = record->lastOutputSample;
        float largest = 0.0f;
        for (int i = 0; i < 1000; ++i) {
            const std::uint32_t frames = kCycle[std::size_t(i) % kCycle.size()];
            renderInto(*record, buffers, frames);
            largest = std::max(largest, largestStep(buffers, frames, previous));
        }
        if (record->lastOutputSample != 0.0f || record->underruns.load() == 0)
            return 7;
        // `largest` is carried on, so one limit covers both the way into the gap and the way out.
        queue(*record, chunk);
        for (int i = 0; i < 50; ++i) {
            const std::uint32_t frames = kCycle[std::size_t(i) % kCycle.size()];
            renderInto(*record, buffers, frames);
            largest = std::max(largest, largestStep(buffers, frames, previous));
        }
        ov_bridge_mute_output(record.bridge.get());
        // This block is checked for silence only. Its drop from the input level to 0 is left out
        // of `largest`, since a mute has no ramp to respect.
        renderInto(*record, buffers, 127);
        bool silent = true;
        for (std::uint32_t i = 0; i < 127; ++i)
            silent = silent && buffers.at(0, i) == 0.0f && buffers.at(1, i) == 0.0f;
        // The steepest allowed step is the 3 ms gap ramp's from the input level.
        const double allowed = kInput / std::max(rate * 0.003, 1.0) + 0.00001;
        // At 48000 Hz the ramp lasts 144 samples, which allows about 0.00175 per step; at 8000 Hz
        // it lasts 24 and allows about 0.0104.
        if (largest > allowed || !silent)
            return 8;
    }
    return 0;
}

// Feeds the ring 0.1 percent too slowly (-1) or too fast (+1) and expects the drift correction to
// absorb it without an underrun, trim or drop.
int32_t clockSimulation(int direction)
{
    RenderRecord record;
    if (!record.make(48000, 12000))
        return 6;
    Buffers buffers(1);
    const double ratio = 1 + direction * 0.001;
    double owed = 0;
    for (int round = 0; round < 12000; ++round) { // 120 s of audio
        // Each round owes 479.52 or 480.48 samples but queues whole blocks, so one block is
        // missing or extra about every 1000 rounds. Over 12000 rounds that is some 5760 samples,
        // more than the 3840 allowed to wait at the end.
        owed += ratio * kBlock;
        while (owed >= kBlock) {
            queue(*record, kBlock);
            owed -= kBlock;
        }
        renderInto(*record, buffers, kBlock);
    }
    const std::uint64_t underruns = record->underruns.load();
    const std::uint64_t trims = record->trims.load();
    if (underruns == 0 && trims == 0 && ov_ring_dropped(record->outputRing) == 0
        && ov_ring_count(record->outputRing) < 3840)
        return 0;
    writeStderrLine("Clock simulation direction=" + decimal(direction) + " underruns=" + decimal(underruns)
        + " trims=" + decimal(trims));
    return direction < 0 ? 7 : 8;
}

} // namespace

} // namespace ov::bridge

using namespace ov;
using namespace ov::bridge;

extern "C" {

int32_t ov_bridge_quality_self_test(void)
{
    RenderRecord record;
    if (!record.make(48000, 12000))
        return 1;
    Buffers buffers(3);
    queue(*record, 2400);
    renderInto(*record, buffers, kBlock);

    // The first block is taken to have reached the input level, so measuring continues from there.
    float previous = kInput;
    float gapStep = 0.0f;
    for (int i = 0; i < 8; ++i) {
        // About 1920 samples are left and these eight blocks ask for 3840, so the gap falls inside
        // them.
        renderInto(*record, buffers, kBlock);
        for (std::uint32_t f = 0; f < kBlock; ++f) {
            const float value = buffers.at(0, f);
            // The first two channels must match and the third must stay silent.
            if (value != buffers.at(1, f) || !std::isfinite(value) || buffers.at(2, f) != 0.0f)
                return 2;
        }
        gapStep = std::max(gapStep, largestStep(buffers, kBlock, previous));
    }
    const std::uint64_t underruns = record->underruns.load();

    queue(*record, 2400);
    float recoveryStep = 0.0f;
    for (int i = 0; i < 3; ++i) {
        renderInto(*record, buffers, kBlock);
        recoveryStep = std::max(recoveryStep, largestStep(buffers, kBlock, previous));
    }
    record.release();
    // Printed before the checks below, so a run that fails them still shows its figures.
    writeStdoutLine("MEASURED offline render gap/recovery maximum adjacent step: " + fixed(gapStep, 8) + " / "
        + fixed(recoveryStep, 8) + " (constant 0.25 input)");
    if (underruns == 0)
        return 3;
    // The 3 ms ramp needs about 0.0017 per sample, while a hard cut would show 0.25.
    if (gapStep > 0.003f)
        return 4;
    if (recoveryStep > 0.003f)
        return 5;
    return rateSweep();
}

int32_t ov_bridge_buffer_self_test(void)
{
    {
        // Results are gathered in `ok` so that the ring is freed once, before any verdict is
        // returned.
        ov_bridge bridge;
        bridge.captureRing = ov_ring_create(64);
        if (!bridge.captureRing)
            return 21;
        const float half = 0.5f;
        observe_input(bridge, &half, 1);
        const float peak = bridge.inputPeak.load();
        bool ok = ov_bridge_capture_drained(&bridge);
        ov_ring_write(bridge.captureRing, &half, 1);
        ok = ok && !ov_bridge_capture_drained(&bridge);
        float sink = 0;
        ov_ring_read(bridge.captureRing, &sink, 1);
        ok = ok && ov_bridge_capture_drained(&bridge);
        // An empty ring is not enough: after a callback error the bridge must no longer count as
        // drained.
        bridge.callbackStatus.store(-1);
        ok = ok && !ov_bridge_capture_drained(&bridge) && bridge.inputPeak.load() == peak;
        ov_ring_destroy(bridge.captureRing);
        if (!ok)
            return 22;
    }

    Buffers buffers(1);
    {
        RenderRecord record;
        if (!record.make(48000, 12000))
            return 1;
        renderInto(*record, buffers, kBlock);
        if (buffers.at(0, 0) != 0.0f)
            return 1;
        queue(*record, 2400);
        renderInto(*record, buffers, kBlock);
        for (std::uint32_t f = 0; f < kBlock; ++f)
            if (std::fabs(buffers.at(0, f) - kInput) > 1e-6f)
                return 2;
        // Ten blocks need 4800 samples and about 1920 are left, so the render must run dry and
        // drop its primed state.
        for (int i = 0; i < 10; ++i)
            renderInto(*record, buffers, kBlock);
        if (record->underruns.load() == 0 || record->primed)
            return 3;
        queue(*record, 2400);
        renderInto(*record, buffers, kBlock);
        const float first = buffers.at(0, 0);
        // The recovery ramp must start just above 0 and be over within the block, so the last
        // sample equals the input exactly.
        if (!record->primed || !(first > 0.0f && first <= 0.003f) || buffers.at(0, kBlock - 1) != kInput)
            return 4;
        // Brings the queue to well over 4800 samples, about 100 ms, which the next render must
        // trim.
        queue(*record, 2400);
        queue(*record, 2400);
        renderInto(*record, buffers, kBlock);
        if (record->trims.load() == 0)
            return 5;
    }

    {
        ov_bridge bridge;
        static constexpr std::array<float, 8> kSamples { 0.1f, 0.99f, 0.9999f, 1.0f, 1.0f, 0.0f, NAN, INFINITY };
        observe_input(bridge, kSamples.data(), std::uint32_t(kSamples.size()));
        // 0.99, 0.9999 and the two 1.0 values make four near the rail. The last three form one
        // run, and only its third sample goes beyond two. NaN and infinity count nowhere.
        if (bridge.nearRail.load() != 4 || bridge.railRuns.load() != 1)
            return 14;
        if (bridge.inputPeak.load() != 1.0f)
            return 15;
    }

    {
        RenderRecord record;
        if (!record.make(48000, 12000))
            return 1;
        ov_bridge_transition(record.bridge.get(), true);
        queue(*record, 2400);
        renderInto(*record, buffers, kBlock);
        float first = buffers.at(0, 0);
        float last = buffers.at(0, kBlock - 1);
        // A 20 ms fade is 960 samples, so this block ends halfway, near 0.125.
        if (!(first > 0.0f && first <= 0.001f) || !(last >= 0.12f && last <= 0.13f))
            return 9;
        renderInto(*record, buffers, kBlock);
        renderInto(*record, buffers, kBlock);
        if (std::fabs(buffers.at(0, kBlock - 1) - kInput) > 1e-6f || record->transitionRequest.load() != 0)
            return 10;
        queue(*record, 2400);
        ov_bridge_transition(record.bridge.get(), false);
        renderInto(*record, buffers, kBlock);
        first = buffers.at(0, 0);
        last = buffers.at(0, kBlock - 1);
        if (!(first >= 0.249f) || !(last <= 0.126f))
            return 11;
        renderInto(*record, buffers, kBlock);
        renderInto(*record, buffers, kBlock);
        if (buffers.at(0, kBlock - 1) != 0.0f)
            return 12;
    }

    {
        RenderRecord record;
        if (!record.make(48000, 12000))
            return 1;
        queue(*record, 2400);
        renderInto(*record, buffers, kBlock);
        ov_bridge_mute_output(record.bridge.get());
        // About 1920 samples are still queued, so silence here comes from the mute and not from an
        // empty ring.
        renderInto(*record, buffers, kBlock);
        for (std::uint32_t f = 0; f < kBlock; ++f)
            if (buffers.at(0, f) != 0.0f)
                return 13;
    }

    if (const int32_t code = clockSimulation(-1))
        return code;
    return clockSimulation(+1);
}

} // extern "C"
