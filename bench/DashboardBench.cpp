// The cost of the main window's dashboard and the popover content keeping up
// with the service. A refresh after a published change (goal: well under
// 1 ms each), a published change reaching every view that follows it, a
// change of the dashboard's arrangement with its layout pass (goal: under
// 16 ms, one frame), and which widgets a meter frame makes Qt repaint
// (goal: only the meter). Offscreen, on a service over a fake engine.

#include "AppCoordinator.h"
#include "Appearance.h"
#include "AudioService.h"
#include "Dashboard.h"
#include "FakeAudioWorking.h"
#include "MainQueue.h"
#include "MainView.h"
#include "ManualTimers.h"
#include "MenuControls.h"
#include "MeterPairView.h"
#include "LiveMeters.h"
#include "MicrophonePermission.h"
#include "RecordingEvents.h"
#include "RoutePanel.h"
#include "UserDefaults.h"

#include <benchmark/benchmark.h>

#include "BenchApplication.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>

#include <map>
#include <memory>
#include <string>

namespace ov {
namespace {

AudioDevice device(std::uint32_t id, const std::string& uid, const std::string& name, bool loopback)
{
    AudioDevice d;
    d.id = id;
    d.uid = uid;
    d.name = name;
    d.inputs = loopback ? 2 : 1;
    d.outputs = loopback ? 2 : 0;
    d.rate = 48000;
    d.transport = loopback ? AudioTransport::virtualDevice : AudioTransport::usb;
    d.alive = true;
    d.bufferFrames = 512;
    d.inputTerminalType = loopback ? 0 : AudioTerminal::microphone;
    return d;
}

// A service on a fake engine with a desk microphone and the loopback,
// its coordinator, the main view at 1280 and the popover content.
struct Rig {
    ManualMainQueue queue;
    testing::RecordingEvents events;
    MemoryUserDefaults store;
    testing::ManualTimers timers;
    std::shared_ptr<testing::FakeAudioWorking> worker = std::make_shared<testing::FakeAudioWorking>();
    std::vector<AudioDevice> devices{device(10, "usb-desk", "Desk Mic", false),
        device(40, "BlackHole2ch_UID", "BlackHole 2ch", true)};
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<MainView> view;
    std::unique_ptr<MenuControls> popover;

    Rig()
    {
        bench::viewApplication();
        store.setString("selectedInputUID", "usb-desk");
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
        AudioService::Parameters p;
        p.selectionMode = CaptureSelectionMode::selectedDevice;
        p.worker = worker;
        p.enumerate = [this] { return devices; };
        p.permission = std::make_shared<SettableMicrophonePermission>();
        p.preferences = &store;
        p.now = [] { return 1.7e9; };
        p.uptime = [] { return 1000.0; };
        p.inspectGain = [](const AudioDevice&) { return std::optional<InputGainCapability>{}; };
        p.reduceGain = [](const AudioDevice&, const InputGainCapability&, float) {
            return std::optional<InputGainCapability>{};
        };
        p.energyClock = [] { return 5000.0; };
        p.events = &events;
        p.makeShortcutObserver = [] { return std::unique_ptr<HoldShortcutObserving>(); };
        p.mainQueue = &queue;
        p.defaultInputDevice = [] { return std::optional<AudioObjectID>{}; };
        p.makeDeviceEvents = [](AudioDeviceEvents::Changed) { return std::unique_ptr<AudioDeviceEvents>(); };
        p.makeTimer = timers.factory();
        p.diagnostics = [] { return false; };
        p.printLine = [](std::string_view) {};
        p.hostSeconds = [] { return 2000.0; };
        AppCoordinator::Environment env;
        env.printLine = [](std::string_view) {};
        env.exit = [](int) {};
        coordinator = std::make_unique<AppCoordinator>(std::make_unique<AudioService>(std::move(p)), false, nullptr,
                                                       std::move(env));
        view = std::make_unique<MainView>(coordinator->audio(), *coordinator, ViewSlots{});
        view->resize(1280, 850);
        view->show();
        popover = std::make_unique<MenuControls>(coordinator->audio(), *coordinator, ViewSlots{});
        popover->show();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    AudioService& audio() const { return coordinator->audio(); }
};

Rig& rig()
{
    static Rig* made = new Rig;
    return *made;
}

void BM_DashboardRefresh(benchmark::State& state)
{
    Rig& r = rig();
    Dashboard& dash = *r.view->dashboardPage();
    bool on = false;
    for (auto _ : state) {
        state.PauseTiming();
        on = !on;
        r.audio().setBypass(on);
        state.ResumeTiming();
        dash.refresh();
        dash.routePanel().refresh();
        dash.refreshEnergy();
    }
}
BENCHMARK(BM_DashboardRefresh)->Unit(benchmark::kMicrosecond);

void BM_PopoverRefresh(benchmark::State& state)
{
    Rig& r = rig();
    bool on = false;
    for (auto _ : state) {
        state.PauseTiming();
        on = !on;
        r.audio().setBypass(on);
        state.ResumeTiming();
        r.popover->refresh();
    }
}
BENCHMARK(BM_PopoverRefresh)->Unit(benchmark::kMicrosecond);

// One published change through the service to every view that follows it
// (the dashboard's, the route panel's, the popover's, both badges).
void BM_PublishThroughAllViews(benchmark::State& state)
{
    Rig& r = rig();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        r.audio().setNoiseReduction(on);
    }
}
BENCHMARK(BM_PublishThroughAllViews)->Unit(benchmark::kMicrosecond);

// Wide to compact and back: the layouts are made again and laid out.
void BM_Rearrangement(benchmark::State& state)
{
    Rig& r = rig();
    bool compact = false;
    for (auto _ : state) {
        compact = !compact;
        r.view->resize(compact ? 840 : 1280, 850);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    r.view->resize(1280, 850);
    Rig::settle();
}
BENCHMARK(BM_Rearrangement)->Unit(benchmark::kMillisecond);

// Counts the paint events of the meter view (with its labels) and of every
// other widget while one meter frame is painted.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* meter) : meter_(meter) {}
    int others = 0;
    int meter = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget == meter_ || (widget && meter_->isAncestorOf(widget)))
                ++meter;
            else
                ++others;
        }
        return false;
    }

private:
    QWidget* meter_;
};

void BM_MeterFrameRepaints(benchmark::State& state)
{
    Rig& r = rig();
    MeterPairView& meter = r.view->dashboardPage()->meters().meters();
    PaintCounter counter(&meter);
    qApp->installEventFilter(&counter);
    for (auto _ : state) {
        meter.update();
        QApplication::processEvents();
    }
    qApp->removeEventFilter(&counter);
    state.counters["meterPaints"] = benchmark::Counter(counter.meter, benchmark::Counter::kAvgIterations);
    state.counters["otherPaints"] = benchmark::Counter(counter.others, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeterFrameRepaints)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ov
