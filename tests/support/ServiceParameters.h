#pragma once
// What the simulated and the real-time service rigs share: the parameters
// of an AudioService that drives a real engine on an audio system, with the
// test's own main queue, store, timers and event sink (each rig adds its
// clocks and edits the rest), and the teardown.

#include "AudioDeviceEvents.h"
#include "AudioDevices.h"
#include "AudioService.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "SerialQueue.h"
#include "MicrophonePermission.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ov::testing {

// Everything the parameters point at must outlive the service.
template <class Timers>
AudioService::Parameters serviceParameters(CaptureSelectionMode mode, std::shared_ptr<AudioWorking> worker,
    const std::shared_ptr<AudioSystem>& system, MainQueue& queue, UserDefaults& store, AudioEventRecording& events,
    Timers& timers, std::vector<std::string>& lines)
{
    AudioService::Parameters p;
    p.selectionMode = mode;
    p.worker = std::move(worker);
    p.enumerate = [system] { return AudioDevices::list(*system); };
    p.permission = std::make_shared<SettableMicrophonePermission>();
    p.preferences = &store;
    p.pollDevices = true;
    p.events = &events;
    p.makeShortcutObserver = [] { return std::unique_ptr<HoldShortcutObserving>(); };
    p.mainQueue = &queue;
    p.makeDeviceEvents = [system, &queue](AudioDeviceEvents::Changed changed) {
        return AudioDeviceEvents::watchingDeviceList(system, queue, std::move(changed));
    };
    p.makeTimer = timers.factory();
    p.diagnostics = [] { return true; };
    p.printLine = [&lines](std::string_view line) { lines.emplace_back(line); };
    return p;
}

// The rigs' teardown: the service first, then the route and the work it
// posted, then the worker and the installed audio system.
inline void tearDown(std::unique_ptr<AudioService>& service, std::shared_ptr<AudioWorker>& worker,
    ManualMainQueue& queue)
{
    service.reset();
    worker->stop({});
    worker->queue()->sync([] {});
    queue.runPending();
    worker.reset();
    setCurrentAudioSystem(nullptr);
}

} // namespace ov::testing
