// Cost of the receiver's verdict and of the engine's reference offer.
//
// BM_ReceiverVerdict: one verdict on a realistic 8 s capture (10 ms
// received blocks 40 ms after the delivered audio, 480-sample processed and
// microphone reference blocks of one speech-like signal): the processed
// match with 1 candidate plus the capture match with 3. `realtimePercent`
// is the CPU time of one verdict over the 8 s it judges (about 1 % is
// expected; near 10 % is a fault); `gridPeakMB` the most memory the matcher
// held at once.
//
// BM_Offer480: one ReferenceFeed::offer of 480 samples, the cost that a
// running check adds to every engine tick.

#include "../tests/support/SpeechLikeSignal.h"
#include "ReferenceFeed.h"
#include "TimedAudioBlock.h"
#include "WaveformAnalysis.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

// Heap bytes in use and their peak, for the matcher's memory.
std::atomic<std::size_t> heapInUse { 0 };
std::atomic<std::size_t> heapPeak { 0 };

void* tracked(std::size_t size)
{
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    const std::size_t now = heapInUse.fetch_add(malloc_usable_size(memory)) + malloc_usable_size(memory);
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return memory;
}

void untracked(void* memory)
{
    if (!memory)
        return;
    heapInUse.fetch_sub(malloc_usable_size(memory));
    std::free(memory);
}

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::vector<ov::TimedAudioBlock> cut(const std::vector<float>& samples, double time, std::uint32_t kind)
{
    std::vector<ov::TimedAudioBlock> blocks;
    for (std::size_t at = 0; at + 480 <= samples.size(); at += 480)
        blocks.push_back({ kind, time + double(at) / 48000,
            std::vector<float>(samples.begin() + long(at), samples.begin() + long(at + 480)) });
    return blocks;
}

void BM_ReceiverVerdict(benchmark::State& state)
{
    constexpr double kCaptureSeconds = 8;
    constexpr double kStart = 1000.0;
    const auto talk = ov::test::SpeechLikeSignal::make(kCaptureSeconds, 0.4f, 0.01f).mixed();
    const auto input = cut(talk, kStart, ov::TimedAudioBlock::microphoneInput);
    const auto processed = cut(talk, kStart + 0.012, ov::TimedAudioBlock::processedOutput);
    const auto received = cut(talk, kStart + 0.052, ov::TimedAudioBlock::received);

    std::size_t peakBytes = 0;
    bool matched = true;
    const double cpuBefore = threadSeconds();
    for (auto _ : state) {
        const std::size_t base = heapInUse.load();
        heapPeak.store(base);
        const auto delivery = ov::WaveformAnalysis::match(processed, received, 1);
        const auto capture = ov::WaveformAnalysis::match(input, received, 3);
        peakBytes = std::max(peakBytes, heapPeak.load() - base);
        matched = matched && delivery && capture;
        benchmark::DoNotOptimize(capture);
    }
    const double cpuPerVerdict = (threadSeconds() - cpuBefore) / double(state.iterations());
    state.counters["realtimePercent"] = cpuPerVerdict / kCaptureSeconds * 100;
    state.counters["gridPeakMB"] = double(peakBytes) / 1e6;
    if (!matched)
        state.SkipWithError("the capture did not match");
}
BENCHMARK(BM_ReceiverVerdict)->Unit(benchmark::kMillisecond);

void BM_Offer480(benchmark::State& state)
{
    const auto feed = ov::ReferenceFeed::create(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    feed->begin();
    const std::vector<float> block(480, 0.25f);
    double time = 100;
    int offered = 0;
    for (auto _ : state) {
        feed->offer(ov::TimedAudioBlock::processedOutput, time, block);
        time += 0.01;
        // At most 64 records wait; let the 5 ms drain empty the queue so
        // that every measured offer is accepted, not dropped.
        if (++offered % 60 == 0) {
            state.PauseTiming();
            // Four drain periods: room for a loaded machine's late drain;
            // "dropped" tells when even that was not enough.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            state.ResumeTiming();
        }
    }
    state.counters["dropped"] = feed->droppedPackets();
    feed->close();
}
BENCHMARK(BM_Offer480)->Iterations(60 * 40);

} // namespace

void* operator new(std::size_t size) { return tracked(size); }
void* operator new[](std::size_t size) { return tracked(size); }
void operator delete(void* memory) noexcept { untracked(memory); }
void operator delete[](void* memory) noexcept { untracked(memory); }
void operator delete(void* memory, std::size_t) noexcept { untracked(memory); }
void operator delete[](void* memory, std::size_t) noexcept { untracked(memory); }
