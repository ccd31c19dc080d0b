// A whole route on the simulated audio system, in real time: a 44.1 kHz
// microphone talking in room noise, resampled to 48 kHz, through the full
// chain, to the loopback device, for 60 s of audio. Reports the worker
// thread's CPU time per second of audio (the budget is 1000 ms; RNNoise
// takes the largest share) and the capture-to-delivery delay, from
// the host times of the microphone's samples and of the loopback's
// rendered samples, which come back on its input.

#include "../tests/support/SpeechLikeSignal.h"
#include "../tests/engine/WavWriter.h"

#include "AudioDevices.h"
#include "BenchWorker.h"
#include "AudioEventLog.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "SerialQueue.h"
#include "SimulatedAudioSystem.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ov {
namespace {

constexpr double audioSeconds = 60.0;
constexpr double microphoneRate = 44100.0;
// Sizes the storage, turns seconds into output sample indices and sets the fine search step; the
// time arithmetic uses the rate that the opened stream reports.
constexpr double loopbackRate = 48000.0;

// First channel of a device's input with the host time of every callback.
// Runs on the simulated clock thread; storage is reserved up front.
class TimedCapture {
public:
    TimedCapture(AudioSystem& system, AudioObjectID device, double rate)
    {
        // Two seconds more than the measured audio leave room for starting and stopping: 62 s at
        // 48 kHz are 2,976,000 samples. The callback never grows this storage.
        samples_.reserve(std::size_t((audioSeconds + 2) * rate));
        // Enough entries for callbacks of 64 frames or more, 46,500 at 48 kHz.
        blocks_.reserve(std::size_t((audioSeconds + 2) * rate / 64));
        scratch_.assign(16384 * 2, 0.0f);
        // The stream keeps `this` as the callback's context, so the object must stay at its
        // address while the stream runs.
        StreamRequest request{device, StreamDirection::input, this, &TimedCapture::callback, nullptr};
        ov_status status = 0;
        stream_ = system.openStream(request, status);
        // A failed open leaves the rate 0 and the stream null; start() then returns false and
        // stop() does nothing.
        rate_ = stream_ ? stream_->format().sampleRate : 0;
    }
    bool start() { return stream_ && stream_->start() == 0; }
    void stop()
    {
        if (stream_) {
            stream_->stop();
        }
    }

    // Host time of sample `index`, from the callback that carried it.
    double timeOf(std::size_t index) const
    {
        // Finds the first block that begins after `index`; the one before it holds the sample.
        // With blocks at 0, 441 and 882, index 500 belongs to the block at 441 and lies 59 samples
        // after its host time. At least one block must have been recorded.
        const auto block = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                            [](std::size_t i, const Block& b) { return i < b.first; });
        const Block& b = *(block - 1);
        return b.time + double(index - b.first) / rate_;
    }
    const std::vector<float>& samples() const { return samples_; }
    double rate() const { return rate_; }

private:
    struct Block {
        std::size_t first;
        double time;
    };

    static void callback(void* context, const AudioTimeStamp& time, std::uint32_t frames,
                         const InputRenderer& renderer)
    {
        auto& self = *static_cast<TimedCapture*>(context);
        // Each channel gets its own half of the scratch storage, with the size in bytes: 441
        // frames are 1764 bytes.
        std::array<AudioChannelBuffer, 2> buffers{AudioChannelBuffer{self.scratch_.data(), frames * 4u},
                                                  AudioChannelBuffer{self.scratch_.data() + 16384, frames * 4u}};
        // The frame count is tested before the render, which could otherwise write past a
        // channel's half. A callback that does not fit is dropped whole, so samples and blocks
        // stay in step and later blocks still carry their own times.
        if (frames > 16384 || renderer.render(buffers, frames) != 0 ||
            self.samples_.size() + frames > self.samples_.capacity() || self.blocks_.size() == self.blocks_.capacity()) {
            return;
        }
        // Must come before the insert: the current size is the index of this callback's first
        // sample.
        self.blocks_.push_back({self.samples_.size(), time.hostSeconds});
        self.samples_.insert(self.samples_.end(), self.scratch_.begin(), self.scratch_.begin() + frames);
    }

    std::unique_ptr<AudioStream> stream_;
    std::vector<float> scratch_;
    std::vector<float> samples_;
    // In ascending order of `first`, as the binary search in timeOf() needs.
    std::vector<Block> blocks_;
    double rate_ = 0;
};

// The delay that best lines the delivered voice up with the captured one
// over 2 s from `from` (output sample index): the microphone is read at the
// output's host times shifted back by each candidate delay, 0.1 ms apart
// up to 250 ms, then refined to one output sample.
double deliveryDelay(const TimedCapture& in, const TimedCapture& out, std::size_t from)
{
    const std::size_t length = std::size_t(2 * out.rate());
    // The window must lie fully inside the recording; the caller filters out the NAN.
    if (from + length > out.samples().size()) {
        return NAN;
    }
    const double inStart = in.timeOf(0);
    auto inputAt = [&](double t) {
        // Positions count from the first sample at a constant rate, which presumes a capture
        // without gaps.
        const double position = (t - inStart) * in.rate();
        if (position < 0 || position + 1 >= double(in.samples().size())) {
            return 0.0;
        }
        const auto i = std::size_t(position);
        // Linear interpolation: position 100.25 takes 0.75 of sample 100 and 0.25 of sample 101,
        // which is why the check above also asks for the following sample.
        const double f = position - double(i);
        return in.samples()[i] * (1 - f) + in.samples()[i + 1] * f;
    };
    // Looked up once, since about 2500 candidate delays reuse these times.
    std::vector<double> times(length);
    for (std::size_t j = 0; j < length; ++j) {
        times[j] = out.timeOf(from + j);
    }
    // Normalized correlation, so the gain of the chain does not matter. Every second output sample
    // is enough and halves the work; silence on either side scores 0.
    auto score = [&](double delay) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t j = 0; j < length; j += 2) {
            const double x = inputAt(times[j] - delay);
            const double y = out.samples()[from + j];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    double best = 0;
    double bestScore = -1;
    for (double delay = 0; delay < 0.25; delay += 0.0001) {
        if (const double s = score(delay); s > bestScore) {
            bestScore = s;
            best = delay;
        }
    }
    // Kept apart because `best` changes during the fine search, whose bounds must stay fixed.
    const double coarse = best;
    // Steps of a quarter output sample, about 5.2 µs, across 0.1 ms on either side.
    for (double delay = coarse - 0.0001; delay <= coarse + 0.0001; delay += 1.0 / loopbackRate / 4) {
        if (const double s = score(delay); s > bestScore) {
            bestScore = s;
            best = delay;
        }
    }
    // A weak match is no measurement: at a correlation of 0.5 or less the delay is reported as
    // NAN.
    return bestScore > 0.5 ? best : NAN;
}

// Counts the calling thread only, so the route's figure is taken inside the worker's queue, as the
// difference of two readings.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_WorkerRoute44kToLoopback(benchmark::State& bench)
{
    // Removes the file on every way out of the benchmark, early returns included. The error_code
    // overload keeps a failed removal from throwing in the destructor.
    struct TemporaryFile {
        std::filesystem::path path;
        ~TemporaryFile()
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } const temporary{std::filesystem::temp_directory_path() /
                      ("orvane-worker-bench-" + std::to_string(::getpid()) + ".wav")};
    const std::filesystem::path& wav = temporary.path;
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    // 65 s of talk, longer than the 60 s measured.
    const auto talk = test::SpeechLikeSignal::make(audioSeconds + 5, 0.4f, 0.01f).mixed();
    for (auto& device : fixture.devices) {
        if (device.uid == "BuiltInMicrophoneDevice") {
            device.rate = microphoneRate;
            // 10 ms at 44.1 kHz.
            device.bufferFrames = 441;
            device.signal.kind = SimulatedSignal::Kind::wav;
            device.signal.path = wav;
            test::writeWav(wav, talk, 48000);
            device.signal.level = 1.0;
        }
    }

    for (auto _ : bench) {
        auto system = std::make_shared<SimulatedAudioSystem>(fixture);
        setCurrentAudioSystem(system);
        BenchWorker harness;
        ManualMainQueue& main = harness.main;
        const std::shared_ptr<AudioWorker>& worker = harness.worker;
        WorkerSnapshot last;
        int reports = 0;
        worker->setReport([&](int, const WorkerSnapshot& snapshot) {
            last = snapshot;
            ++reports;
        });

        AudioDevice mic;
        AudioDevice loopback;
        for (const AudioDevice& d : AudioDevices::list(*system)) {
            if (d.uid == "BuiltInMicrophoneDevice") {
                mic = d;
            } else if (d.uid == "BlackHole2ch_UID") {
                loopback = d;
            }
        }
        TimedCapture captured(*system, mic.id, microphoneRate);
        TimedCapture delivered(*system, loopback.id, loopbackRate);
        // Both captures start before the route, so the microphone's recording reaches back before
        // the first delivered voice.
        captured.start();
        delivered.start();

        std::optional<std::string> failure;
        worker->startRoute(mic, loopback, false, 1, false,
                           [&](const std::optional<std::string>& message) { failure = message; });
        double cpuStart = 0;
        worker->queue()->sync([&] { cpuStart = threadCpuSeconds(); });
        const double audioStart = system->hostSeconds();
        // Runs on the simulated system's host clock and pumps the main queue by hand. The loop can
        // overshoot by a sleep of 50 ms or more, so the audio time is measured afterwards, not
        // taken as 60 s.
        while (system->hostSeconds() - audioStart < audioSeconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            main.runPending();
        }
        double cpuEnd = 0;
        worker->queue()->sync([&] { cpuEnd = threadCpuSeconds(); });
        const double audio = system->hostSeconds() - audioStart;
        worker->stop({});
        worker->queue()->sync([] {});
        main.runPending();
        // Stopped before the recordings are read below, because the callbacks append to them from
        // the clock thread.
        captured.stop();
        delivered.stop();
        if (failure) {
            bench.SkipWithError(failure->c_str());
            return;
        }

        std::vector<double> delays;
        // Six windows, at 5, 15, 25, 35, 45 and 55 s of the delivered recording; the first begins
        // at sample 240,000. Skipping the first 5 s keeps the route's start out of the delay.
        for (double at = 5; at + 3 < audioSeconds; at += 10) {
            const double delay = deliveryDelay(captured, delivered, std::size_t(at * loopbackRate));
            if (std::isfinite(delay)) {
                delays.push_back(delay * 1000);
            }
        }
        // 3 s of CPU time over 60 s of audio would give 50 ms per second, or 5 % of a core.
        bench.counters["worker_cpu_ms_per_audio_s"] = (cpuEnd - cpuStart) * 1000 / audio;
        // The snapshot figures come from the last report alone and are not averaged over the run.
        bench.counters["snapshot_cpu_percent"] = last.cpuPercent;
        bench.counters["snapshot_queued_ms"] = last.queuedMS;
        bench.counters["converter_ms"] = last.converterMS;
        bench.counters["underruns"] = double(last.underruns);
        bench.counters["trims"] = double(last.trims);
        bench.counters["reports_per_s"] = reports / audio;
        // An empty list has no minimum to dereference, so the delay counters are then left out;
        // delay_windows tells how many of the six windows matched.
        if (!delays.empty()) {
            bench.counters["delay_ms_min"] = *std::min_element(delays.begin(), delays.end());
            bench.counters["delay_ms_max"] = *std::max_element(delays.begin(), delays.end());
        }
        bench.counters["delay_windows"] = double(delays.size());
        setCurrentAudioSystem(nullptr);
    }
}
// One iteration already lasts a minute. Real time is used because this thread mostly sleeps, so
// its own CPU time says little.
BENCHMARK(BM_WorkerRoute44kToLoopback)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace ov
