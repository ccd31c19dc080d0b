// The meter pair view's cost. One frame's paint of the regular 608×126 view
// and of the 52-high compact one (goal: at most 0.5 ms each), and the
// process's CPU time while two regular views run their 60 Hz clocks for 10 s
// over levels that never rest (goal: at most 3 % of one core). The paint
// goes into an image (the view and its labels, whole); the clocks run on the
// platform QT_QPA_PLATFORM names, so under a real X server the CPU figure
// includes handing each frame to the server.

#include "Clocks.h"
#include "MeterDisplayOptions.h"
#include "MeterMailbox.h"
#include "MeterPairView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

namespace ov {
namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "MeterPairBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Offers a packet every 10 ms from its own thread, as the engine does, with
// a level that swings over 50 dB about 1.4 times a second.
class SwingingFeed {
public:
    explicit SwingingFeed(MeterMailbox& mailbox) : mailbox_(mailbox)
    {
        thread_ = std::jthread([this](std::stop_token stop) {
            auto next = std::chrono::steady_clock::now();
            while (!stop.stop_requested()) {
                offer();
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }

    void offer()
    {
        MeterPacket packet;
        packet.session = 1;
        packet.sequence = ++sequence_;
        packet.time = uptimeSeconds();
        const double db = -30 + 25 * std::sin(packet.time * 9);
        packet.inputDB = db;
        packet.outputDB = db - 3;
        packet.inputPeakDB = std::min(db + 6, 0.0);
        packet.outputPeakDB = std::min(db + 3, 0.0);
        mailbox_.offer(packet);
    }

private:
    MeterMailbox& mailbox_;
    std::uint64_t sequence_ = 0;
    std::jthread thread_;
};

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds of the process (RUSAGE_SELF) or of the calling thread
// (RUSAGE_THREAD: the main thread, where the views run).
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Rig {
    explicit Rig(int count, bool compact, int height)
    {
        mailbox->arm(1);
        for (int i = 0; i < count; ++i) {
            MeterPairView::Options options;
            options.compact = compact;
            options.display = &display;
            options.profile = false;
            views.push_back(std::make_unique<MeterPairView>(mailbox, options));
            views.back()->resize(608, height);
            views.back()->show();
        }
        // Levels moving, trails and peaks showing.
        runEventLoop(300);
    }

    // First: the views need the application object.
    QApplication& app = application();
    std::shared_ptr<MeterMailbox> mailbox = std::make_shared<MeterMailbox>();
    FakeMeterDisplayOptions display;
    SwingingFeed feed{*mailbox};
    std::vector<std::unique_ptr<MeterPairView>> views;
};

void paintOneFrame(benchmark::State& state, bool compact, int height)
{
    Rig rig(1, compact, height);
    MeterPairView& view = *rig.views.front();
    QImage image(view.size() * view.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(view.devicePixelRatioF());
    for (auto _ : state) {
        image.fill(Qt::transparent);
        view.render(&image);
        benchmark::ClobberMemory();
    }
    state.counters["requestedFPS"] = view.requestedFPS();
}

void BM_PaintRegular608x126(benchmark::State& state)
{
    paintOneFrame(state, false, 126);
}
BENCHMARK(BM_PaintRegular608x126)->Unit(benchmark::kMicrosecond);

void BM_PaintCompact608x52(benchmark::State& state)
{
    paintOneFrame(state, true, 52);
}
BENCHMARK(BM_PaintCompact608x52)->Unit(benchmark::kMicrosecond);

void BM_TwoViewsAt60HzFor10s(benchmark::State& state)
{
    Rig rig(2, false, 126);
    for (auto _ : state) {
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        const double viewsBefore = cpuSeconds(RUSAGE_THREAD);
        const double wallBefore = uptimeSeconds();
        runEventLoop(10000);
        const double wall = uptimeSeconds() - wallBefore;
        state.counters["processCPUPercent"] = 100.0 * (cpuSeconds(RUSAGE_SELF) - processBefore) / wall;
        // Without the feed's thread, which stands in for the engine.
        state.counters["viewsCPUPercent"] = 100.0 * (cpuSeconds(RUSAGE_THREAD) - viewsBefore) / wall;
    }
    state.counters["requestedFPS"] = rig.views.front()->requestedFPS();
}
BENCHMARK(BM_TwoViewsAt60HzFor10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace ov
