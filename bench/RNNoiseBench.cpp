// One RNNoise frame: 480 samples (10 ms at 48 kHz) of noisy input through a
// settled state. The processing worker has a 10 ms budget per frame for this
// and everything else, so this figure is the bulk of its load.
//
// Over the WebAssembly module the frame is measured as the engine runs it
// (accelerated: the native kernels' fastest path here), untouched (all of it
// in the translated module), and on each kernel path. Native RNNoise with
// AVX2 takes about 0.16 ms per frame on the same machine.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM
#include "WasmDenoiseState.h"
#endif

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct StateDeleter {
    void operator()(DenoiseState* state) const { rnnoise_destroy(state); }
};

// Which code the state's native kernels run; ignored by a native library.
enum class Layers { asBuilt, translated, scalar, sse41, avx2 };

// Between frames the real route sleeps 10 ms while the sound server and
// everything else run, so the model's weights (about 3 MB) are rarely still
// in cache; `cold` evicts them before every frame, as the worst case.
enum class Caches { warm, cold };

// Reads a buffer larger than the last-level cache, a byte per line (reads,
// so no dirty lines are left to write back during the frame).
void evictCaches()
{
    constexpr std::size_t kBytes = 96u << 20;
    static const std::vector<std::uint8_t> buffer(kBytes, 1);
    unsigned sum = 0;
    for (std::size_t at = 0; at < kBytes; at += 64)
        sum += buffer[at];
    benchmark::DoNotOptimize(sum);
}

void BM_RnnoiseProcessFrame(benchmark::State& bench, Layers layers, Caches caches = Caches::warm)
{
    const std::unique_ptr<DenoiseState, StateDeleter> state(rnnoise_create(nullptr));
    if (!state) {
        bench.SkipWithError("rnnoise_create failed");
        return;
    }
#ifdef ORVANE_RNNOISE_WASM
    using ov::rnnoise::KernelPath;
    constexpr KernelPath paths[] = { KernelPath::translated, KernelPath::scalar, KernelPath::sse41, KernelPath::avx2 };
    if (layers != Layers::asBuilt) {
        const KernelPath path = paths[static_cast<int>(layers) - 1];
        if (!ov::rnnoise::kernelPathSupported(path)) {
            bench.SkipWithError("this CPU lacks the instructions");
            return;
        }
        state->env.kernelPath = path;
    }
#else
    if (layers != Layers::asBuilt) {
        bench.SkipWithError("native RNNoise has no translated module");
        return;
    }
#endif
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
        if (caches == Caches::cold) {
            bench.PauseTiming();
            evictCaches();
            bench.ResumeTiming();
        }
        benchmark::DoNotOptimize(
            rnnoise_process_frame(state.get(), output.data(), &input[static_cast<std::size_t>(frame) * frameSize]));
        benchmark::ClobberMemory();
        frame = (frame + 1) % kFrames;
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK_CAPTURE(BM_RnnoiseProcessFrame, accelerated, Layers::asBuilt)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RnnoiseProcessFrame, accelerated_cold, Layers::asBuilt, Caches::cold)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RnnoiseProcessFrame, untouched, Layers::translated)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RnnoiseProcessFrame, kernel_scalar, Layers::scalar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RnnoiseProcessFrame, kernel_sse41, Layers::sse41)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RnnoiseProcessFrame, kernel_avx2, Layers::avx2)->Unit(benchmark::kMicrosecond);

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
