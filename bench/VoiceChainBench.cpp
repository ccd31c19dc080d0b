// Cost of the voice chain per 10 ms frame (push gate, RNNoise, leveler,
// limiter, render, meters) and of the sample-rate converter per 10 ms of
// input. The "realtime" counter is the share of one core that real-time
// audio needs: seconds of work per second of audio.

#include "MeterMailbox.h"
#include "MeterWindow.h"
#include "MonoConverter.h"
#include "PushProcessingGate.h"
#include "SpeechLeveler.h"
#include "VoiceProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// One second of a voiced tone complex with syllable-rate modulation over
// steady noise, in 100 frames of 480 samples.
std::vector<float> talkerInNoise(double rate, double seconds)
{
    // The fixed seed gives the same noise on every run, so repeated timings work on equal input.
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        double voice = 0.0;
        // Harmonics of 140 Hz fall off as 1/h. The 20th lies at 2800 Hz, well below half of the
        // lowest rate used here, 16 kHz, so none of them folds back.
        for (int h = 1; h <= 20; ++h)
            voice += std::sin(2.0 * std::numbers::pi * 140.0 * h * t) / h;
        // The envelope swings between 0 and 1 four times a second. It and the harmonics complete
        // whole cycles within one second, so a caller that wraps a one-second signal back to its
        // start gets no jump in the voice.
        const double syllables = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
        out[n] = static_cast<float>(0.1 * voice * syllables) + noise(random);
    }
    return out;
}

// Percent of one core that real-time audio needs, from the wall time of
// the whole run.
class RealtimeShare {
public:
    // The clock starts here, so construct this after the setup, right before the timed loop;
    // anything in between would count as work.
    explicit RealtimeShare(double audioSecondsPerIteration)
        : audioSecondsPerIteration_(audioSecondsPerIteration), start_(std::chrono::steady_clock::now())
    {
    }

    void report(benchmark::State& state) const
    {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double audio = static_cast<double>(state.iterations()) * audioSecondsPerIteration_;
        // 10,000 iterations of 0.01 s are 100 s of audio, so 2 s of elapsed time gives 2 %.
        // Without iterations there is no audio to divide by and the counter is 0.
        state.counters["realtime_pct"] = audio > 0.0 ? 100.0 * elapsed / audio : 0.0;
    }

private:
    double audioSecondsPerIteration_;
    std::chrono::steady_clock::time_point start_;
};

void BM_VoiceChainFrame(benchmark::State& state)
{
    auto processor = ov::VoiceProcessor::create();
    if (!processor) {
        state.SkipWithError("RNNoise could not be created");
        return;
    }
    const std::vector<float> input = talkerInNoise(48000.0, 1.0);
    ov::PushProcessingGate gate([] { return 0.0; });
    gate.configure(ov::ProcessingMode::pushToProcess, true, false);
    ov::MeterWindow window;
    ov::MeterMailbox mailbox;
    mailbox.arm(1);
    std::array<float, ov::VoiceProcessor::frameSamples> buffer{};
    double time = 0.0;
    std::size_t frame = 0;

    const RealtimeShare share(0.01);
    for (auto _ : state) {
        // The 48,000 input samples hold 100 frames: frame 99 starts at 47,520 and frame 100 is
        // back at 0.
        const std::span<const float> block(input.data() + (frame % 100) * buffer.size(), buffer.size());
        gate.consume(
            block, time,
            [&](std::span<const float> samples) {
                // Blocks that primeContext hands over go through the processor before the current
                // samples, and their output is dropped.
                gate.primeContext([&](std::span<const float> zero) { processor->process(zero, [](auto) {}); });
                processor->process(samples, [&](std::span<const float> result) {
                    gate.render(result, buffer, [](std::span<const float> out) { benchmark::DoNotOptimize(out.data()); });
                    // The levels are read in the result callback, after the render. Only when
                    // record returns a packet does the mailbox get an offer, so its cost does not
                    // fall on frames without one.
                    if (const auto packet = window.record(processor->latestInputRMS(), processor->latestOutputRMS(),
                                                          processor->latestInputPeak(), processor->latestOutputPeak(), 1,
                                                          time))
                        mailbox.offer(*packet);
                });
            },
            [](std::span<const float>, float, float) {});
        // Audio time advances 10 ms per frame however fast the loop runs, so the gate and the
        // meter window see the timestamps of a real-time stream.
        time += 0.01;
        ++frame;
    }
    share.report(state);
}
BENCHMARK(BM_VoiceChainFrame)->Unit(benchmark::kMicrosecond);

// The leveler with its limiter alone, the part of the chain besides RNNoise.
void BM_SpeechLevelerFrame(benchmark::State& state)
{
    const std::vector<float> input = talkerInNoise(48000.0, 1.0);
    ov::SpeechLeveler leveler;
    std::array<float, ov::VoiceProcessor::frameSamples> out{};
    std::size_t frame = 0;
    const RealtimeShare share(0.01);
    for (auto _ : state) {
        const std::span<const float> block(input.data() + (frame % 100) * out.size(), out.size());
        // The same block serves as both inputs with a constant 0.9, so no RNNoise work enters the
        // timing.
        leveler.process(block, block, 0.9f, false, true, out);
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
    share.report(state);
}
BENCHMARK(BM_SpeechLevelerFrame)->Unit(benchmark::kMicrosecond);

// 10 ms of input per iteration.
void BM_MonoConverter(benchmark::State& state)
{
    const double from = static_cast<double>(state.range(0));
    const double to = static_cast<double>(state.range(1));
    // One converter serves the whole run: its construction stays out of the timing and its state
    // carries over from block to block.
    ov::MonoConverter converter(from, to);
    const std::vector<float> input = talkerInNoise(from, 1.0);
    const std::size_t block = static_cast<std::size_t>(from / 100.0);
    std::size_t at = 0;
    std::size_t produced = 0;
    const RealtimeShare share(0.01);
    for (auto _ : state) {
        // One second holds exactly 100 blocks, for example 100 times 441 samples at 44.1 kHz, so
        // the wrap drops no remainder.
        if (at + block > input.size())
            at = 0;
        // The sink may receive the output in several pieces; their sizes are summed, and the use
        // of the sum after the loop keeps it from being optimized away.
        const auto error = converter.convert(std::span<const float>(input).subspan(at, block),
                                             [&produced](std::span<const float> piece) { produced += piece.size(); });
        if (error) {
            state.SkipWithError(error->message().c_str());
            return;
        }
        at += block;
    }
    benchmark::DoNotOptimize(produced);
    share.report(state);
}
BENCHMARK(BM_MonoConverter)
    ->Args({44100, 48000})
    ->Args({48000, 44100})
    ->Args({16000, 48000})
    ->Args({96000, 48000})
    ->Unit(benchmark::kMicrosecond);

} // namespace
