/*
 * Builds an AudioService whose surroundings are plain members of the test fixture. The service
 * gets callbacks that read those members when called, so a test changes a device list, clock or
 * flag and the service sees it at its next call. The usual path is make(), then startLive() or
 * openWithReport(), then advance() and fire(), with the fake engine completing starts and
 * delivering reports in between. Nothing moves on its own: time, timers and queued tasks wait for
 * the test.
 */
#pragma once
// A service on a fake engine, with hand-driven clocks, timers and main queue.

#include "AudioService.h"
#include "FakeAudioWorking.h"
#include "MainQueue.h"
#include "ManualTimers.h"
#include "MicrophonePermission.h"
#include "RecordingEvents.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov::testing {

// A device with a single input channel and a microphone terminal; the fields not set here keep the
// defaults of AudioDevice.
inline AudioDevice microphone(std::uint32_t id, const std::string& uid, const std::string& name,
                              std::uint32_t transport = AudioTransport::usb)
{
    AudioDevice device;
    device.id = id;
    device.uid = uid;
    device.name = name;
    device.inputs = 1;
    device.rate = 48000;
    device.transport = transport;
    device.alive = true;
    device.bufferFrames = 512;
    device.inputTerminalType = AudioTerminal::microphone;
    return device;
}

// Has inputs and outputs, so it can stand at either end of a route.
inline AudioDevice loopbackDevice()
{
    AudioDevice device;
    device.id = 40;
    device.uid = "BlackHole2ch_UID";
    device.name = "BlackHole 2ch";
    device.inputs = 2;
    device.outputs = 2;
    device.rate = 48000;
    device.transport = AudioTransport::virtualDevice;
    device.alive = true;
    device.bufferFrames = 512;
    return device;
}

// The program's own virtual input. It is not in the default device list, so a test that needs it
// adds it to devices.
inline AudioDevice privateMicrophone()
{
    AudioDevice device;
    device.id = 50;
    device.uid = AudioDevice::ownedInputUID;
    device.name = "Orvane Mic";
    device.inputs = 2;
    device.rate = 48000;
    device.transport = AudioTransport::virtualDevice;
    device.alive = true;
    device.bufferFrames = 512;
    device.ownedInput = true;
    return device;
}

class AudioServiceTest : public ::testing::Test {
public:
    // Declared ahead of devices, whose initializer copies both microphones.
    const AudioDevice desk = microphone(10, "usb-desk", "Desk Mic");
    const AudioDevice builtIn = microphone(20, "builtin-mic", "MacBook Microphone", AudioTransport::builtIn);

    // The callbacks capture this fixture and the pointers lead to its members, so a service built
    // from the result must not outlive it.
    AudioService::Parameters parameters(CaptureSelectionMode mode, bool withStore, bool poll)
    {
        AudioService::Parameters p;
        p.selectionMode = mode;
        p.worker = worker;
        p.enumerate = [this] { return devices; };
        p.permission = permission;
        p.preferences = withStore ? &store : nullptr;
        p.pollDevices = poll;
        p.now = [this] { return wall; };
        p.uptime = [this] { return uptime; };
        // An empty capability from both gain callbacks means no device here offers a hardware
        // gain.
        p.inspectGain = [](const AudioDevice&) { return std::optional<InputGainCapability>{}; };
        p.reduceGain = [](const AudioDevice&, const InputGainCapability&, float) {
            return std::optional<InputGainCapability>{};
        };
        p.energyClock = [this] { return energyClock; };
        p.events = &events;
        // The null observer keeps real keyboard monitoring out; the null device events below do
        // the same for system device changes.
        p.makeShortcutObserver = [] { return std::unique_ptr<HoldShortcutObserving>(); };
        p.mainQueue = &queue;
        p.defaultInputDevice = [this] { return defaultInput; };
        p.makeDeviceEvents = [](AudioDeviceEvents::Changed) { return std::unique_ptr<AudioDeviceEvents>(); };
        p.makeTimer = timers.factory();
        p.diagnostics = [this] { return diagnostics; };
        p.printLine = [this](std::string_view line) { lines.emplace_back(line); };
        p.hostSeconds = [this] { return host; };
        return p;
    }

    // A selected-device service on the desk microphone, meters only, unless
    // the store already says otherwise.
    AudioService& make(CaptureSelectionMode mode = CaptureSelectionMode::selectedDevice, bool withStore = true,
                       bool poll = true)
    {
        // Tests contains() rather than the value, so a selection a test stored beforehand
        // survives, even an empty one.
        if (withStore && !store.contains("selectedInputUID")) {
            store.setString("selectedInputUID", desk.uid);
        }
        if (withStore && !store.contains("selectedOutputUID")) {
            store.setString("selectedOutputUID", "");
        }
        // The new service is built before the assignment destroys the old one, so both briefly
        // share the worker and the store. restart() avoids that.
        service = std::make_unique<AudioService>(parameters(mode, withStore, poll));
        return *service;
    }

    // Moves the four clocks together but fires no timer: after advance(2) uptime goes from 1000 to
    // 1002, and a due timer still waits for fire().
    void advance(double seconds)
    {
        uptime += seconds;
        wall += seconds;
        energyClock += seconds;
        host += seconds;
    }

    WorkerSnapshot liveSnapshot() const
    {
        WorkerSnapshot s;
        s.capturing = true;
        s.rendering = true;
        s.frames = 100;
        // Stamped with the current uptime, so a snapshot taken before advance() is old by that
        // much afterwards.
        s.activityMeasuredAt = uptime;
        return s;
    }

    // Starts over with a new engine and an empty store.
    void restart()
    {
        // The service holds a pointer to the store, so it goes first. Clocks, events, permission
        // and devices keep their state, and the test calls make() again.
        service.reset();
        store = MemoryUserDefaults{};
        worker = std::make_shared<FakeAudioWorking>();
    }

    // Start, open, and deliver one live report changed by `edit`.
    void openWithReport(const std::function<void(WorkerSnapshot&)>& edit)
    {
        service->start();
        // Throws if start() did not reach the engine, for instance when permission was refused.
        worker->completeStart();
        WorkerSnapshot s = liveSnapshot();
        edit(s);
        worker->report(worker->lastSession(), s);
    }

    // Start, open and confirm the first live report.
    void startLive()
    {
        service->start();
        worker->completeStart();
        worker->report(worker->lastSession(), liveSnapshot());
    }

    // Fires the refresh or settling timer and runs the task it posted.
    void fire(double interval)
    {
        timers.fire(interval);
        queue.runPending();
    }

    std::vector<std::string> namesFrom(std::size_t first) const
    {
        // A start past the end is clamped and gives an empty list: first = 3 with 2 names returns
        // nothing.
        const auto all = events.names();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }

    ManualMainQueue queue;
    RecordingEvents events;
    MemoryUserDefaults store;
    ManualTimers timers;
    std::shared_ptr<FakeAudioWorking> worker = std::make_shared<FakeAudioWorking>();
    std::shared_ptr<SettableMicrophonePermission> permission = std::make_shared<SettableMicrophonePermission>();
    std::vector<AudioDevice> devices{desk, builtIn, loopbackDevice()};
    std::optional<AudioObjectID> defaultInput;
    // The clocks start at different values, so a reading taken from the wrong one shows up in the
    // numbers.
    double uptime = 1000;
    double wall = 1.7e9;
    double energyClock = 5000;
    double host = 2000;
    bool diagnostics = false;
    std::vector<std::string> lines;
    // Declared last and therefore destroyed first, while the members its parameters refer to still
    // exist.
    std::unique_ptr<AudioService> service;
};

} // namespace ov::testing
