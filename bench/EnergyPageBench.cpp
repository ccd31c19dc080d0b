// The energy page over a real service on a fake engine, on the offscreen
// platform, mid-route: processing runs with a sleep timer and a Keep
// Processing override counting down, the rules on. One refresh() pushes
// every value into the existing widgets (nothing changed: what each
// republished countdown or engine report costs the page).

#include "../tests/service/MicrophoneDevices.h"
#include "../tests/support/FakeAudioWorking.h"
#include "../tests/support/ManualTimers.h"
#include "../tests/support/RecordingEvents.h"

#include "Appearance.h"
#include "AudioService.h"
#include "EnergyController.h"
#include "EnergyPage.h"
#include "MainQueue.h"
#include "UserDefaults.h"

#include "BenchApplication.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace ov {
namespace {

void BM_EnergyPageRefreshMidRoute(benchmark::State& state)
{
    bench::viewApplication();
    ManualMainQueue queue;
    testing::RecordingEvents events;
    MemoryUserDefaults store;
    testing::ManualTimers timers;
    auto worker = std::make_shared<testing::FakeAudioWorking>();
    const AudioDevice mic = testing::usbMicrophone("usb-desk", "Desk Mic");
    store.setString("selectedInputUID", mic.uid);
    store.setString("selectedOutputUID", "");
    double clock = 5000;
    AudioService::Parameters p;
    p.selectionMode = CaptureSelectionMode::selectedDevice;
    p.worker = worker;
    p.enumerate = [mic] { return AudioService::DeviceList{mic}; };
    p.preferences = &store;
    p.now = [] { return 1.7e9; };
    p.uptime = [] { return 1000.0; };
    p.energyClock = [&clock] { return clock; };
    p.hostSeconds = [] { return 2000.0; };
    p.events = &events;
    p.mainQueue = &queue;
    p.defaultInputDevice = [] { return std::optional<AudioObjectID>{}; };
    p.makeDeviceEvents = [](AudioDeviceEvents::Changed) { return std::unique_ptr<AudioDeviceEvents>(); };
    p.makeTimer = timers.factory();
    p.diagnostics = [] { return false; };
    p.printLine = [](std::string_view) {};
    auto service = std::make_unique<AudioService>(std::move(p));
    service->start();
    worker->completeStart();
    queue.runPending();
    EnergyController& energy = service->energy();
    energy.configure([](EnergySettings& s) {
        s.awayEnabled = true;
        s.pauseOnLock = true;
    });
    energy.startSleepTimer(60);
    energy.keepProcessing(7200);
    auto window = std::make_unique<QWidget>();
    auto* page = new EnergyPage(*service, energy, window.get());
    window->resize(760, 2200);
    page->resize(760, 2200);
    window->show();
    QCoreApplication::processEvents();
    if (!energy.timerRemaining() || !energy.keepRemaining() || !service->requested()) {
        state.SkipWithError("the route, the timer or the override did not start");
        return;
    }
    for (auto _ : state)
        page->refresh();
    state.SetLabel("one refresh() of the whole page, route running, timer and override set");
    window.reset();
    service.reset();
}
BENCHMARK(BM_EnergyPageRefreshMidRoute)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ov
