// Speed of the audio bridge's real-time paths: one render callback of the
// output ring (48 kHz, 480 frames, steady state with drift correction), and
// ring throughput for the engine's block sizes.

#include "BridgeRecords.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

void BM_Render480(benchmark::State& state)
{
    auto bridge = std::make_unique<ov_bridge>();
    bridge->outputRate = 48000;
    bridge->outputRing = ov_ring_create(12000);
    std::vector<float> block(480, 0.25f);
    std::array<std::vector<float>, 2> storage { std::vector<float>(480), std::vector<float>(480) };
    std::array<ov::AudioChannelBuffer, 2> buffers { { { storage[0].data(), 480 * 4 },
        { storage[1].data(), 480 * 4 } } };
    // Prime, and keep the queue a little above the target so that the
    // interpolating, drift-corrected path runs every time.
    for (int i = 0; i < 4; ++i)
        ov_ring_write(bridge->outputRing, block.data(), 480);
    ov::bridge::render(*bridge, 480, buffers);
    for (auto _ : state) {
        ov_ring_write(bridge->outputRing, block.data(), 480);
        ov::bridge::render(*bridge, 480, buffers);
        benchmark::DoNotOptimize(storage[0].data());
    }
    state.SetItemsProcessed(state.iterations() * 480);
    state.counters["underruns"] = double(bridge->underruns.load());
    ov_ring_destroy(bridge->outputRing);
}
BENCHMARK(BM_Render480);

void BM_RingWriteRead(benchmark::State& state)
{
    const auto n = std::uint32_t(state.range(0));
    ov_ring* ring = ov_ring_create(12000);
    std::vector<float> in(n, 0.5f);
    std::vector<float> out(n);
    for (auto _ : state) {
        ov_ring_write(ring, in.data(), n);
        benchmark::DoNotOptimize(ov_ring_read(ring, out.data(), n));
    }
    state.SetItemsProcessed(state.iterations() * n);
    ov_ring_destroy(ring);
}
BENCHMARK(BM_RingWriteRead)->Arg(64)->Arg(480)->Arg(4096);

} // namespace
