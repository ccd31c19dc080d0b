// The processing card with twelve holds over a real service on a fake
// engine, on the offscreen platform: one full refresh() (every row, the
// recorder, the buttons and the lines, nothing changed, so what a publish
// costs), and one change of the held shortcuts (a hold and its release:
// two state-text updates of the twelve rows, no relayout).

#include "../tests/service/FakeShortcutObserver.h"
#include "../tests/service/MicrophoneDevices.h"
#include "../tests/support/FakeAudioWorking.h"
#include "../tests/support/ManualTimers.h"
#include "../tests/support/RecordingEvents.h"

#include "Appearance.h"
#include "HoldShortcutRow.h"
#include "WrappingLabel.h"
#include "AudioService.h"
#include "MainQueue.h"
#include "ProcessingModeSettings.h"
#include "UserDefaults.h"

#include "BenchApplication.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace ov {
namespace {

// Holds the service, its fakes and the card for one benchmark run. Members are destroyed in
// reverse order: the window and its card go before the service they refer to, and the service
// before the queue, events and store whose addresses it was given. Keep that order when adding
// members.
struct Rig {
    ManualMainQueue queue;
    testing::RecordingEvents events;
    MemoryUserDefaults store;
    testing::ManualTimers timers;
    testing::FakeKeyboard keyboard;
    std::shared_ptr<testing::FakeAudioWorking> worker = std::make_shared<testing::FakeAudioWorking>();
    std::unique_ptr<AudioService> service;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its Qt parent, so it is not deleted here.
    ProcessingModeSettings* card = nullptr;

    Rig()
    {
        // Qt needs the application object before any widget. The members above create none, so the
        // first line of the body is early enough.
        bench::viewApplication();
        const AudioDevice mic = testing::usbMicrophone("usb-desk", "Desk Mic");
        store.setString("selectedInputUID", mic.uid);
        store.setString("selectedOutputUID", "");
        AudioService::Parameters p;
        p.selectionMode = CaptureSelectionMode::selectedDevice;
        p.worker = worker;
        p.enumerate = [mic] { return AudioService::DeviceList{mic}; };
        p.preferences = &store;
        // The clocks return constants, so no time passes for the service between iterations.
        p.now = [] { return 1.7e9; };
        p.uptime = [] { return 1000.0; };
        p.energyClock = [] { return 5000.0; };
        p.hostSeconds = [] { return 2000.0; };
        p.events = &events;
        p.makeShortcutObserver = keyboard.factory();
        p.mainQueue = &queue;
        p.defaultInputDevice = [] { return std::optional<AudioObjectID>{}; };
        p.makeDeviceEvents = [](AudioDeviceEvents::Changed) { return std::unique_ptr<AudioDeviceEvents>(); };
        p.makeTimer = timers.factory();
        p.diagnostics = [] { return false; };
        p.printLine = [](std::string_view) {};
        service = std::make_unique<AudioService>(std::move(p));
        std::vector<HoldTrigger> holds;
        // Raw values 1 to 12 give every trigger a different modifier set; each also gets its own
        // random id, by which its row is found later.
        for (std::uint64_t raw = 1; raw <= 12; ++raw)
            holds.push_back(HoldTrigger{Uuid::random(), HoldModifiers{raw}, std::nullopt, std::nullopt});
        service->setHoldTriggers(holds);
        service->setProcessingMode(ProcessingMode::pushToProcess);
        window = std::make_unique<QWidget>();
        card = new ProcessingModeSettings(*service, window.get());
        window->resize(760, 1100);
        window->show();
        QCoreApplication::processEvents();
    }
};

void BM_RefreshTwelveRows(benchmark::State& state)
{
    // Built outside the timed loop, so setup is not counted.
    Rig rig;
    for (auto _ : state)
        rig.card->refresh();
    state.SetLabel("one refresh() of the card with 12 rows");
}
BENCHMARK(BM_RefreshTwelveRows)->Unit(benchmark::kMicrosecond);

void BM_HeldShortcutChange(benchmark::State& state)
{
    Rig rig;
    // The fake worker finishes a start only when told to, and results posted to the manual queue
    // wait until it is pumped, so the three calls belong in this order.
    rig.service->start();
    rig.worker->completeStart();
    rig.queue.runPending();
    QCoreApplication::processEvents();
    testing::FakeShortcutObserver* observer = rig.keyboard.live;
    if (!observer) {
        state.SkipWithError("no observer in push to process");
        return;
    }
    const Uuid id = rig.service->holdTriggers()[4].id;
    const std::set<Uuid> held{id};
    observer->hold(held, 999);
    // Checked before timing, as otherwise the loop could measure holds that never change a row.
    if (rig.card->row(id)->state()->text() != QStringLiteral("Pressed")) {
        state.SkipWithError("the hold did not reach the card");
        return;
    }
    // Leaves nothing held, so the first timed hold is a real change.
    observer->release(999.5);
    // Later than both trial events, and each step adds 0.1: the first pair is stamped 1000.1 and
    // 1000.2.
    double at = 1000;
    for (auto _ : state) {
        // One activeShortcutIDs change each: pressed, then released.
        observer->hold(held, at += 0.1);
        observer->release(at += 0.1);
    }
    // Events posted during the loop are handled here, outside the measured time.
    QCoreApplication::processEvents();
    // Two changes per iteration: 1000 iterations count as 2000 items, while the reported time is
    // per pair.
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel("per pair of activeShortcutIDs changes (hold and release)");
}
BENCHMARK(BM_HeldShortcutChange)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ov
