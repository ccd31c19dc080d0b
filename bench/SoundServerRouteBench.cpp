// A whole route on a private test sound server, PulseAudio's of
// scripts/pulse-test-server and PipeWire's of scripts/pipewire-test-server,
// each started for its run: a pipe-source microphone fed speech in real
// time, through the worker's chain, to the BlackHole2ch_UID null sink,
// recorded back from its monitor. One run per server and stream buffering,
// so they can be compared in one go: the backend's 10 ms fragments with a
// 30 ms playback buffer on both servers, and on PulseAudio 5 ms fragments
// with a 15 ms one (about a minute in all). Reports the worker thread's CPU
// time per second of audio (as a percentage of one core), the worker's own
// CPU figure, and the delay from capture to the loopback's input on the
// host clock, with the underruns, trims and drift correction that say
// whether the buffers hold.

#include "../tests/support/PipeFeeder.h"
#include "../tests/support/PulseTestServer.h"
#include "../tests/support/RouteAlignment.h"
#include "../tests/support/SpeechLikeSignal.h"
#include "../tests/support/StreamTaps.h"

#include "AudioDevices.h"
#include "BenchWorker.h"
#include "AudioEventLog.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "PulseAudioSystem.h"
#include "SerialQueue.h"
#include "VoiceProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

namespace ov {
namespace {

constexpr double kRate = 48000;
// Audio measured after the route has settled.
constexpr double kMeasuredSeconds = 15;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void pump(ManualMainQueue& main, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        main.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    main.runPending();
}

std::optional<AudioDevice> findDevice(AudioSystem& system, ManualMainQueue& main, const std::string& uid)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        for (const AudioDevice& d : AudioDevices::list(system))
            if (d.uid == uid)
                return d;
        pump(main, 0.05);
    }
    return std::nullopt;
}

// range(0): fragment in ms; range(1): the playback buffer in fragments;
// range(2): 1 on PipeWire, 0 on PulseAudio.
void BM_SoundServerRoute(benchmark::State& bench)
{
    const auto kind = bench.range(2) ? test::SoundServerKind::pipeWire : test::SoundServerKind::pulseAudio;
    test::PrivatePulseServer privateServer(kind);
    const std::unique_ptr<test::PulseTestServer> server
        = privateServer.start() ? test::PulseTestServer::connect(privateServer.address()) : nullptr;
    if (!server) {
        bench.SkipWithError(kind == test::SoundServerKind::pipeWire ? "scripts/pipewire-test-server did not start"
                                                                    : "scripts/pulse-test-server did not start");
        return;
    }
    const double fragmentSeconds = double(bench.range(0)) / 1000.0;

    for (auto _ : bench) {
        PulseAudioSystem::Options options;
        options.server = privateServer.address();
        options.buffering.fragmentSeconds = fragmentSeconds;
        options.buffering.playbackFragments = std::uint32_t(bench.range(1));
        ov_status status = kOVStatusNoError;
        const auto system = PulseAudioSystem::connect(options, status);
        if (!system) {
            bench.SkipWithError("no connection to the sound server");
            return;
        }
        setCurrentAudioSystem(system);
        BenchWorker harness;
        ManualMainQueue& main = harness.main;
        const std::shared_ptr<AudioWorker>& worker = harness.worker;
        WorkerSnapshot last;
        double cpuPercentSum = 0;
        int reports = 0;
        worker->setReport([&](int, const WorkerSnapshot& snapshot) {
            last = snapshot;
            if (snapshot.frames > 0) {
                cpuPercentSum += snapshot.cpuPercent;
                ++reports;
            }
        });

        test::TestMicrophone microphone(*server, int(kRate));
        const auto input = findDevice(*system, main, microphone.name);
        const auto output = findDevice(*system, main, "BlackHole2ch_UID");
        if (!microphone.module.loaded() || !input || !output) {
            bench.SkipWithError("the test devices are missing");
            return;
        }
        const test::SpeechLikeSignal talk = test::SpeechLikeSignal::make(12.0, 0.3f, 0.003f);
        const std::vector<float> mixed = talk.mixed();
        test::StreamRecorder raw;
        auto rawStream = system->openStream(raw.request(input->id), status);
        test::PipeFeeder feeder(
            microphone.fifo, kRate, [&mixed](std::uint64_t frame) { return mixed[frame % mixed.size()]; },
            test::PipeFeeder::defaultChunkSeconds, microphone.primeSeconds);
        if (!rawStream || rawStream->start() != kOVStatusNoError || !feeder.start()) {
            bench.SkipWithError("the microphone does not record");
            return;
        }

        std::optional<std::string> failure;
        bool started = false;
        worker->startRoute(*input, *output, false, 1, false, [&](const std::optional<std::string>& message) {
            failure = message;
            started = true;
        });
        // The null sink takes the route's latency at the end of its idle
        // block (up to 2 s); measure from then on.
        pump(main, 2.5);
        test::StreamRecorder loopback;
        auto loopbackStream = system->openStream(loopback.request(output->id), status);
        if (!started || failure || !loopbackStream || loopbackStream->start() != kOVStatusNoError) {
            bench.SkipWithError(failure ? failure->c_str() : "the route did not start");
            return;
        }
        const WorkerSnapshot settled = last;
        double cpuStart = 0;
        worker->queue()->sync([&] { cpuStart = threadCpuSeconds(); });
        const double audioStart = system->hostSeconds();
        cpuPercentSum = 0;
        reports = 0;
        pump(main, kMeasuredSeconds);
        double cpuEnd = 0;
        worker->queue()->sync([&] { cpuEnd = threadCpuSeconds(); });
        const double audio = system->hostSeconds() - audioStart;
        loopbackStream.reset();
        worker->stop({});
        worker->queue()->sync([] {});
        main.runPending();
        feeder.stop();
        rawStream.reset();

        const std::vector<float> reference = raw.samples();
        const std::vector<float> recorded = loopback.samples();
        auto processor = VoiceProcessor::create();
        const test::RouteAlignment alignment = test::alignRoute(
            raw, reference, loopback, recorded, processor ? processor->processFrames(reference) : reference, kRate);

        bench.counters["worker_cpu_percent"] = 100 * (cpuEnd - cpuStart) / audio;
        bench.counters["snapshot_cpu_percent"] = reports ? cpuPercentSum / reports : 0.0;
        bench.counters["delay_ms"] = alignment.delaySeconds * 1000;
        bench.counters["alignment"] = alignment.route.correlation;
        bench.counters["underruns"] = double(last.underruns - settled.underruns);
        bench.counters["trims"] = double(last.trims - settled.trims);
        bench.counters["drift_ppm"] = last.driftPPM;
        bench.counters["queued_ms"] = last.queuedMS;
        setCurrentAudioSystem(nullptr);
    }
}
BENCHMARK(BM_SoundServerRoute)
    ->ArgNames({ "fragment_ms", "playback_fragments", "pipewire" })
    ->Args({ 10, 3, 0 })
    ->Args({ 5, 3, 0 })
    ->Args({ 10, 3, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace ov
