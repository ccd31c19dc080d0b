// The technical readout of the settings page, which follows the engine's
// reports (about 5 per second while a route runs): the lines of one report
// alone, and one report through the telemetry into the shown label (lines,
// the joined text and the label's new text), on the offscreen platform.

#include "Appearance.h"
#include "AudioService.h"
#include "MeterMailbox.h"
#include "TechnicalDetails.h"
#include "TechnicalDetailsView.h"

#include "BenchApplication.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace ov {
namespace {

// A running route's report; `step` changes every figure a little.
WorkerSnapshot report(int step)
{
    WorkerSnapshot s;
    s.capturing = true;
    s.inputRMS = 0.05f + 0.001f * float(step % 50);
    s.outputRMS = 0.08f;
    s.peak = 0.4f;
    s.inputPeak = 0.45f;
    s.probability = 0.5f + 0.01f * float(step % 40);
    s.gainDB = 4.5f;
    s.cpuPercent = 11.2 + 0.1 * (step % 9);
    s.compressionDB = 2.1f;
    s.limitingDB = 0.3f;
    s.snrDB = 28.4f;
    s.queuedMS = 21.3;
    s.converterMS = 1.2;
    s.driftPPM = -3.6;
    s.underruns = std::uint64_t(step);
    s.energyQuietSeconds = 0.2 * (step % 20);
    s.monitoring = true;
    return s;
}

void BM_TechnicalDetailsLines(benchmark::State& state)
{
    int step = 0;
    for (auto _ : state) {
        auto lines = TechnicalDetails::lines(report(++step));
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_TechnicalDetailsLines);

void BM_TechnicalDetailsLabelUpdate(benchmark::State& state)
{
    bench::viewApplication();
    AudioTelemetry telemetry(std::make_shared<MeterMailbox>());
    TechnicalDetailsView view(telemetry);
    view.resize(700, 260);
    view.show();
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        telemetry.setValue(report(++step));
        benchmark::DoNotOptimize(view.text().size());
    }
}
BENCHMARK(BM_TechnicalDetailsLabelUpdate);

// The report repeats: the label keeps its text.
void BM_TechnicalDetailsUnchangedRefresh(benchmark::State& state)
{
    bench::viewApplication();
    AudioTelemetry telemetry(std::make_shared<MeterMailbox>());
    telemetry.setValue(report(1));
    TechnicalDetailsView view(telemetry);
    view.show();
    for (auto _ : state)
        view.refresh();
}
BENCHMARK(BM_TechnicalDetailsUnchangedRefresh);

} // namespace
} // namespace ov
