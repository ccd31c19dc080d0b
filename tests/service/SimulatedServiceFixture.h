#pragma once
// The service driving the real engine on the simulated audio system: the
// test steps the simulated clock 2 ms at a time and fires the worker's tick,
// the main queue and the service's timers by hand, so seconds of audio play
// in a fraction of that and every run is the same.

#include "AudioDeviceEvents.h"
#include "AudioDevices.h"
#include "AudioService.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "ManualTimers.h"
#include "ManualWorkerTicks.h"
#include "MicrophonePermission.h"
#include "RecordingEvents.h"
#include "SerialQueue.h"
#include "ServiceParameters.h"
#include "SimulatedAudioSystem.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ov::testing {

class SimulatedServiceRig : public ::testing::Test {
public:
    static constexpr double step = 0.002;

    SimulatedServiceRig()
    {
        setCurrentAudioSystem(system);
        AudioWorker::Environment environment;
        environment.main = &queue;
        environment.events = &events;
        environment.clock = [this] { return system->hostSeconds(); };
        environment.scheduleTick = ticks.scheduler();
        worker = AudioWorker::create(std::move(environment));
    }

    ~SimulatedServiceRig() override { tearDown(service, worker, queue); }

    // Makes the service on what `store` holds by now; `edit` changes the
    // parameters last.
    void makeService(CaptureSelectionMode mode, const std::function<void(AudioService::Parameters&)>& edit = {})
    {
        AudioService::Parameters p = serviceParameters(mode, worker, system, queue, store, events, timers, lines);
        // One clock for the engine's report times and the service's logic.
        p.uptime = [this] { return system->hostSeconds(); };
        p.now = [this] { return 1.7e9 + system->hostSeconds(); };
        p.energyClock = [this] { return system->hostSeconds(); };
        p.hostSeconds = [this] { return system->hostSeconds(); };
        if (edit) {
            edit(p);
        }
        service = std::make_unique<AudioService>(std::move(p));
    }

    // Plays `seconds` of audio: each 2 ms the due device periods, one tick,
    // the main queue; the settling timer every 0.25 s and the refresh every
    // second.
    void play(double seconds)
    {
        const int steps = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < steps; ++i) {
            system->advance(step);
            if (!ticks.fire(*worker->queue())) {
                worker->queue()->sync([] {}); // what was posted before the route's timer
            }
            queue.runPending();
            ++stepCount_;
            if (stepCount_ % 125 == 0) {
                timers.fire(AudioService::settlingSeconds);
            }
            if (stepCount_ % 500 == 0) {
                timers.fire(AudioService::refreshSeconds);
            }
            queue.runPending();
        }
    }

    std::size_t linesStartingWith(std::string_view prefix) const
    {
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [prefix](const std::string& line) { return line.starts_with(prefix); }));
    }

    std::shared_ptr<SimulatedAudioSystem> system
        = std::make_shared<SimulatedAudioSystem>(SimulatedFixture::defaultFixture(),
            SimulatedAudioSystem::Options { SimulatedAudioSystem::ClockMode::manual, 1.0 });
    ManualMainQueue queue;
    RecordingEvents events;
    MemoryUserDefaults store;
    ManualTimers timers;
    ManualWorkerTicks ticks;
    std::shared_ptr<AudioWorker> worker;
    std::vector<std::string> lines;
    std::unique_ptr<AudioService> service;

private:
    long stepCount_ = 0;
};

} // namespace ov::testing
