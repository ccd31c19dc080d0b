#pragma once
// An audio worker on a simulated audio system with a stepped clock: the
// test moves the simulated clock 2 ms at a time and fires the worker's tick
// by hand after each step, so routes play seconds of audio in a fraction of
// that and every run sees the same periods in the same order. Reports and
// completions arrive on a manual main queue that the rig runs after each
// step.

#include "AudioDevices.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "ManualWorkerTicks.h"
#include "RecordingEvents.h"
#include "SerialQueue.h"
#include "SimulatedAudioSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {

// Keeps the first channel of what a device's input delivers, from the
// period after start() on. Runs inside advance() on the test thread.
class InputTap {
public:
    InputTap(AudioSystem& system, AudioObjectID device, std::size_t capacity)
    {
        samples_.reserve(capacity);
        StreamRequest request;
        request.device = device;
        request.direction = StreamDirection::input;
        request.context = this;
        request.onInput = &InputTap::capture;
        ov_status status = 0;
        stream_ = system.openStream(request, status);
        EXPECT_EQ(status, 0);
        buffer_.assign(16384 * 8, 0.0f);
    }
    void start() { ASSERT_EQ(stream_->start(), 0); }
    const std::vector<float>& samples() const { return samples_; }
    // Host time of the first kept sample.
    double firstTime() const { return firstTime_; }

private:
    static void capture(void* context, const AudioTimeStamp& time, std::uint32_t frames, const InputRenderer& renderer)
    {
        auto& tap = *static_cast<InputTap*>(context);
        const std::uint32_t channels = std::min<std::uint32_t>(tap.stream_->format().channels, 8);
        std::array<AudioChannelBuffer, 8> buffers{};
        for (std::uint32_t c = 0; c < channels; ++c) {
            buffers[c] = {tap.buffer_.data() + std::size_t(c) * frames, frames * 4u};
        }
        if (renderer.render(std::span(buffers.data(), channels), frames) != 0) {
            return;
        }
        if (tap.samples_.empty()) {
            tap.firstTime_ = time.hostSeconds;
        }
        const std::size_t room = tap.samples_.capacity() - tap.samples_.size();
        tap.samples_.insert(tap.samples_.end(), tap.buffer_.begin(),
                            tap.buffer_.begin() + std::ptrdiff_t(std::min<std::size_t>(room, frames)));
    }

    std::unique_ptr<AudioStream> stream_;
    std::vector<float> buffer_;
    std::vector<float> samples_;
    double firstTime_ = 0;
};

struct Report {
    int session = 0;
    WorkerSnapshot snapshot;
    // Simulated host time when the main queue ran the report.
    double receivedAt = 0;
};

struct GateReport {
    int session = 0;
    std::uint64_t token = 0;
    bool confirmed = false;
};

class WorkerRig {
public:
    static constexpr double step = 0.002;
    static constexpr const char* microphone = "BuiltInMicrophoneDevice";
    static constexpr const char* headset = "USBHeadset:0d8c:0014:1";
    static constexpr const char* speaker = "BuiltInSpeakerDevice";
    static constexpr const char* loopback = "BlackHole2ch_UID";

    explicit WorkerRig(SimulatedFixture fixture = SimulatedFixture::defaultFixture(),
                       AudioWorker::Environment environment = {})
        : system(std::make_shared<SimulatedAudioSystem>(
              std::move(fixture), SimulatedAudioSystem::Options{SimulatedAudioSystem::ClockMode::manual, 1.0}))
    {
        setCurrentAudioSystem(system);
        environment.main = &main;
        environment.events = &events;
        environment.clock = [system = system.get()] { return system->hostSeconds(); };
        environment.scheduleTick = ticks.scheduler();
        worker = AudioWorker::create(std::move(environment));
        worker->setReport([this](int session, const WorkerSnapshot& snapshot) {
            reports.push_back({session, snapshot, system->hostSeconds()});
        });
        worker->setGateReport([this](int session, std::uint64_t token, bool confirmed) {
            gateReports.push_back({session, token, confirmed});
        });
    }

    ~WorkerRig()
    {
        worker->stop({});
        flush();
        worker.reset();
        setCurrentAudioSystem(nullptr);
    }

    WorkerRig(const WorkerRig&) = delete;
    WorkerRig& operator=(const WorkerRig&) = delete;

    AudioDevice device(const std::string& uid) const
    {
        for (const AudioDevice& d : AudioDevices::list(*system)) {
            if (d.uid == uid) {
                return d;
            }
        }
        ADD_FAILURE() << "no device " << uid;
        return {};
    }

    // Waits for the work posted so far, then runs what it posted to main.
    void flush()
    {
        worker->queue()->sync([] {});
        main.runPending();
    }

    // Starts a route and waits for its completion: nothing on success, else
    // the message.
    std::optional<std::string> start(const AudioDevice& input, const std::optional<AudioDevice>& output,
                                     int session = 1, bool fadeIn = false, bool bypass = false)
    {
        bool completed = false;
        std::optional<std::string> result;
        worker->startRoute(input, output, bypass, session, fadeIn, [&](const std::optional<std::string>& message) {
            completed = true;
            result = message;
        });
        flush();
        EXPECT_TRUE(completed);
        return result;
    }

    // Plays `seconds` of audio: each 2 ms step runs the due device periods,
    // then one tick, then the main queue.
    void play(double seconds)
    {
        const int steps = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < steps; ++i) {
            system->advance(step);
            ticks.fire(*worker->queue());
            main.runPending();
        }
    }

    std::shared_ptr<SimulatedAudioSystem> system;
    ManualMainQueue main;
    testing::RecordingEvents events;
    testing::ManualWorkerTicks ticks;
    std::shared_ptr<AudioWorker> worker;
    std::vector<Report> reports;
    std::vector<GateReport> gateReports;
};

// Normalised cross-correlation of `output` against `reference` at the lag
// (output index minus reference index) in 0...maxLag that fits best, over
// `length` samples.
struct Alignment {
    std::ptrdiff_t lag = 0;
    double correlation = 0;
};

inline Alignment align(const std::vector<float>& reference, const std::vector<float>& output, std::size_t length,
                       std::ptrdiff_t maxLag)
{
    Alignment best;
    for (std::ptrdiff_t lag = 0; lag <= maxLag; ++lag) {
        if (std::size_t(lag) + length > output.size() || length > reference.size()) {
            break;
        }
        double xy = 0;
        double xx = 0;
        double yy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = reference[i];
            const double y = output[i + std::size_t(lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (c > best.correlation) {
            best = {lag, c};
        }
    }
    return best;
}

} // namespace ov::test
