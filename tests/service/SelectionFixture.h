#pragma once
// Timelines of the microphone choice on the fake engine: microphones that
// appear and vanish at given times, reports with and without speech, and
// refresh ticks, all on the fixture's hand-driven clocks.

#include "AudioServiceFixture.h"
#include "PreferredMicrophone.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov::testing {

class SelectionTest : public AudioServiceTest {
public:
    const AudioDevice headset = microphone(30, "usb-headset", "USB Headset");

    // Saves `order` as the preferred-microphone order, highest first.
    void saveOrder(const std::vector<AudioDevice>& order)
    {
        std::vector<PreferredMicrophone> entries;
        for (const AudioDevice& device : order) {
            entries.push_back({ device.uid, device.name });
        }
        store.setData(MicrophonePriorityProfile::orderKey, PreferredMicrophone::encodeList(entries));
    }

    // A fresh start for the next case of a table.
    void reset()
    {
        service.reset();
        store = MemoryUserDefaults {};
        worker = std::make_shared<FakeAudioWorking>();
        events.clear();
        devices = { desk, builtIn, loopbackDevice() };
    }

    AudioService& makePriority(const std::vector<AudioDevice>& order)
    {
        saveOrder(order);
        return make(CaptureSelectionMode::priority);
    }

    // The device list the next refresh enumerates.
    void plug(const AudioDevice& device) { devices.push_back(device); }
    void unplug(const AudioDevice& device)
    {
        std::erase_if(devices, [&device](const AudioDevice& d) { return d.uid == device.uid; });
    }

    // The 1 s refresh, `seconds` after the previous step.
    void tick(double seconds = 1.0)
    {
        advance(seconds);
        fire(AudioService::refreshSeconds);
    }
    // The 0.25 s settling tick.
    void settle()
    {
        advance(AudioService::settlingSeconds);
        fire(AudioService::settlingSeconds);
    }

    // A live report of the newest session; `speaking` stamps speech now.
    void report(bool speaking = false, bool pushTail = false)
    {
        WorkerSnapshot s = liveSnapshot();
        if (speaking) {
            s.speechLastDetectedAt = uptime;
        }
        s.pushTail = pushTail;
        worker->report(worker->lastSession(), s);
    }

    // The engine opens the waiting route and its first audio arrives.
    void openLive()
    {
        worker->completeStart();
        report();
    }

    // The uid of the microphone of the newest start.
    std::string openedUID() const { return worker->starts.empty() ? std::string() : worker->starts.back().input.uid; }

    bool recorded(const std::string& event) const { return events.count(event) > 0; }

    // Steps of a timeline, run in time order: each moves the clocks to its
    // time (seconds from the timeline's start) and acts.
    struct Step {
        double at;
        std::function<void()> action;
    };
    void run(std::vector<Step> steps)
    {
        std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
        const double start = uptime;
        for (const Step& step : steps) {
            advance(start + step.at - uptime);
            step.action();
        }
    }
    // Refresh ticks at the whole seconds `from`...`to` of a timeline; `at`
    // becomes the first of them after which `happened` holds.
    void addTicks(std::vector<Step>& steps, int from, int to, std::function<bool()> happened, std::optional<double>& at)
    {
        for (int t = from; t <= to; ++t) {
            steps.push_back({ double(t), [this, t, happened, &at] {
                                 fire(AudioService::refreshSeconds);
                                 if (!at && happened()) {
                                     at = t;
                                 }
                             } });
        }
    }

    // Capture goes live on the best microphone once the ones present at
    // construction have settled.
    void startLiveWhenSettled()
    {
        advance(2);
        service->start();
        openLive();
    }
};

} // namespace ov::testing
