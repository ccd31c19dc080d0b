// One RNNoise frame: 480 samples (10 ms at 48 kHz) of noisy input through a
// settled state. The processing worker has a 10 ms budget per frame for this
// and everything else, so this figure is the bulk of its load.

#include "rnnoise.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct StateDeleter {
    void operator()(DenoiseState* state) const { rnnoise_destroy(state); }
};

void BM_RnnoiseProcessFrame(benchmark::State& bench)
{
    const std::unique_ptr<DenoiseState, StateDeleter> state(rnnoise_create(nullptr));
    if (!state) {
        bench.SkipWithError("rnnoise_create failed");
        return;
    }
    const int frameSize = rnnoise_get_frame_size();
    // 50 distinct frames of white noise at -35 dBFS (rms 582 in 16-bit scale).
    constexpr int kFrames = 50;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 582.0f);
    std::vector<float> input(static_cast<std::size_t>(kFrames) * frameSize);
    for (float& sample : input)
        sample = noise(random);
    std::vector<float> output(frameSize);
    // One second first, so the state is past its start-up.
    for (int i = 0; i < 100; ++i)
        rnnoise_process_frame(state.get(), output.data(), &input[(i % kFrames) * frameSize]);

    int frame = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(
            rnnoise_process_frame(state.get(), output.data(), &input[static_cast<std::size_t>(frame) * frameSize]));
        benchmark::ClobberMemory();
        frame = (frame + 1) % kFrames;
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_RnnoiseProcessFrame)->Unit(benchmark::kMicrosecond);

void BM_RnnoiseCreateDestroy(benchmark::State& bench)
{
    for (auto _ : bench) {
        DenoiseState* state = rnnoise_create(nullptr);
        benchmark::DoNotOptimize(state);
        rnnoise_destroy(state);
    }
}
BENCHMARK(BM_RnnoiseCreateDestroy)->Unit(benchmark::kMicrosecond);

} // namespace
