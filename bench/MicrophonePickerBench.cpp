// Opening the microphone picker's list on the private test sound server of
// scripts/pulse-test-server (PULSE_SERVER must name it; skipped otherwise):
// the press's one service refresh (the device list from the sound server's
// cached catalogue, the selection and the inventory) and the list built
// and shown for its microphones, up to the popup on screen; then the list
// closed again. The goal: under 50 ms per opening, so that the list is
// there before the click is over. Runs on the offscreen platform unless a
// platform is named.

#include "../tests/support/FakeAudioWorking.h"
#include "../tests/support/ManualTimers.h"
#include "../tests/support/PulseTestServer.h"
#include "../tests/support/RecordingEvents.h"
#include "../tests/support/ServiceParameters.h"

#include "Appearance.h"
#include "CurrentAudioSystem.h"
#include "MainQueue.h"
#include "MicrophonePicker.h"
#include "PulseAudioSystem.h"
#include "UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include "BenchApplication.h"

#include <QApplication>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ov {
namespace {

void BM_MicrophonePickerOpening(benchmark::State& bench)
{
    std::string whyNot;
    const auto server = test::PulseTestServer::testServer(whyNot);
    if (!server) {
        bench.SkipWithError(("needs the sound server of scripts/pulse-test-server: " + whyNot).c_str());
        return;
    }
    bench::viewApplication();
    ov_status status = kOVStatusNoError;
    const std::shared_ptr<PulseAudioSystem> system = PulseAudioSystem::connect({}, status);
    if (!system) {
        bench.SkipWithError("no connection to the sound server");
        return;
    }
    setCurrentAudioSystem(system);
    {
        ManualMainQueue queue;
        MemoryUserDefaults store;
        testing::RecordingEvents events;
        testing::ManualTimers timers;
        std::vector<std::string> lines;
        auto parameters = testing::serviceParameters(CaptureSelectionMode::priority,
                                                     std::make_shared<testing::FakeAudioWorking>(), system, queue,
                                                     store, events, timers, lines);
        parameters.diagnostics = [] { return false; };
        AudioService audio(std::move(parameters));
        QWidget window;
        auto* picker = new MicrophonePicker(audio, true, &window);
        picker->resize(300, picker->sizeHint().height());
        window.resize(320, 120);
        window.show();
        QCoreApplication::processEvents();

        double worstMs = 0;
        std::size_t rows = 0;
        for (auto _ : bench) {
            const auto begin = std::chrono::steady_clock::now();
            picker->button()->click();
            QCoreApplication::processEvents();
            const auto end = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(end - begin).count();
            bench.SetIterationTime(ms / 1000.0);
            worstMs = std::max(worstMs, ms);
            if (MicrophonePickerContent* content = picker->content())
                rows = content->rows().size();
            bench.PauseTiming();
            picker->setShowingInputs(false);
            QCoreApplication::processEvents();
            bench.ResumeTiming();
        }
        bench.counters["worst_ms"] = worstMs;
        bench.counters["rows"] = double(rows);
    }
    setCurrentAudioSystem(nullptr);
}
BENCHMARK(BM_MicrophonePickerOpening)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
} // namespace ov
