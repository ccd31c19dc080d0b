/*
 * Checks the text TechnicalDetails::lines() makes from a WorkerSnapshot, first for an untouched
 * snapshot and then for one small edit at a time. Each test runs once for every locale from
 * processLocales(), with the same expected text, so a decimal comma or digit grouping taken from
 * the locale would fail.
 */
#include "TechnicalDetails.h"

#include "ProcessLocale.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ov {
namespace {

// The readout is the same under any locale.
using TechnicalDetailsTest = testing::ProcessLocaleTest;

TEST_P(TechnicalDetailsTest, AStoppedEngineReadsNineLinesOfSilence)
{
    // Zero levels read as the -80.0 dBFS floor, as silence has no finite decibel value. Gain and
    // drift carry a plus sign even at zero, while the reductions have none.
    const std::vector<std::string> expected{
        "Input -80.0 dBFS \u00B7 output -80.0 dBFS \u00B7 sample peak -80.0 dBFS",
        "Speech 0% \u00B7 gain +0.0 dB \u00B7 worker time 0.0%",
        "Native capture peak -80.0 dBFS \u00B7 compressor 0.0 dB \u00B7 safety 0.0 dB reduction",
        "Estimated input SNR 0.0 dB \u00B7 quiet lift held \u00B7 safety lookahead 2 ms",
        "Peak reconstruction is estimated, not a certified true-peak meter. Near-rail capture is a warning, not "
        "proof of where clipping occurred.",
        "Queue 0.0 ms \u00B7 SRC 0.0 ms \u00B7 drift +0 ppm",
        "Delivery underruns 0 \u00B7 drops 0 \u00B7 backlog resets 0",
        "Private delivery recoveries 0 \u00B7 unavailable/queued frames estimate 0",
        "Energy quiet evidence 0.0 s \u00B7 conservative speech guard",
    };
    EXPECT_EQ(TechnicalDetails::lines(WorkerSnapshot{}), expected);
}

TEST_P(TechnicalDetailsTest, FiguresFollowTheirFormats)
{
    // The largest 64-bit count, 18446744073709551615. A counter passed through a signed or
    // floating-point type would not print these digits.
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    // `line` counts from zero, and `edit` is a plain function pointer, so the lambdas in the table
    // can't capture anything.
    struct Case {
        const char* name;
        void (*edit)(WorkerSnapshot&);
        std::size_t line;
        const char* text;
    };
    const Case cases[] = {
        {"levels at and above full scale and at the floor",
         [](WorkerSnapshot& s) {
             // A level is 20 * log10(value): 1.0 gives 0.0, and 2.0 gives 6.02, shown as 6.0 and
             // not capped at full scale. 0.00005 would be about -86.0 and is held at -80.0.
             s.inputRMS = 1.0f;
             s.outputRMS = 2.0f;
             s.peak = 0.00005f;
         },
         0, "Input 0.0 dBFS \u00B7 output 6.0 dBFS \u00B7 sample peak -80.0 dBFS"},
        {"speech rounds, gain keeps its sign",
         [](WorkerSnapshot& s) {
             // 0.456 is 45.6 percent and rounds to 46, while the worker time is already in
             // percent.
             s.probability = 0.456f;
             s.gainDB = 3.0f;
             s.cpuPercent = 12.345;
         },
         1, "Speech 46% \u00B7 gain +3.0 dB \u00B7 worker time 12.3%"},
        {"a negative gain",
         [](WorkerSnapshot& s) { s.gainDB = -2.5f; }, 1, "Speech 0% \u00B7 gain -2.5 dB \u00B7 worker time 0.0%"},
        {"native peak and reductions",
         [](WorkerSnapshot& s) {
             // 20 * log10(0.5) is -6.02. The two reductions are exact ties and go to the even
             // digit, so 4.25 reads 4.2 and 0.75 reads 0.8.
             s.inputPeak = 0.5f;
             s.compressionDB = 4.25f;
             s.limitingDB = 0.75f;
         },
         2, "Native capture peak -6.0 dBFS \u00B7 compressor 4.2 dB \u00B7 safety 0.8 dB reduction"},
        {"quiet lift eligible",
         [](WorkerSnapshot& s) {
             // Rounding carries into the whole number: 31.96 reads 32.0.
             s.snrDB = 31.96f;
             s.boostAllowed = true;
         },
         3, "Estimated input SNR 32.0 dB \u00B7 quiet lift eligible \u00B7 safety lookahead 2 ms"},
        {"negative drift",
         [](WorkerSnapshot& s) {
             // Drift is shown without decimals, so -12.4 reads -12, and 21.25 is again a tie that
             // goes to 21.2.
             s.queuedMS = 21.25;
             s.converterMS = 1.5;
             s.driftPPM = -12.4;
         },
         5, "Queue 21.2 ms \u00B7 SRC 1.5 ms \u00B7 drift -12 ppm"},
        {"counters in full, no grouping",
         [](WorkerSnapshot& s) {
             s.underruns = most;
             s.drops = 1234567;
             s.trims = 3;
         },
         6, "Delivery underruns 18446744073709551615 \u00B7 drops 1234567 \u00B7 backlog resets 3"},
        {"private delivery",
         [](WorkerSnapshot& s) {
             s.deliveryRecoveries = 2;
             s.deliveryDroppedFrames = 48000;
         },
         7, "Private delivery recoveries 2 \u00B7 unavailable/queued frames estimate 48000"},
        {"noise rejection",
         [](WorkerSnapshot& s) {
             // The tie goes up here, because 8 is the even digit: 12.75 reads 12.8.
             s.energyQuietSeconds = 12.75;
             s.energyNoiseRejected = true;
         },
         8, "Energy quiet evidence 12.8 s \u00B7 strong model noise rejection"},
        {"Listen Live adds the headphone line",
         [](WorkerSnapshot& s) {
             // Index 9 exists only while monitoring is set, so the edit must set it along with the
             // counts.
             s.monitoring = true;
             s.monitorUnderruns = 4;
             s.monitorDrops = most;
         },
         9, "Headphone underruns 4 \u00B7 drops 18446744073709551615"},
    };
    for (const auto& c : cases) {
        // A fresh snapshot each round keeps one case's edits out of the next.
        WorkerSnapshot snapshot;
        c.edit(snapshot);
        const auto lines = TechnicalDetails::lines(snapshot);
        // Checked with ASSERT because a shorter list would make the index below run past its end.
        ASSERT_EQ(lines.size(), snapshot.monitoring ? 10u : 9u) << c.name;
        EXPECT_EQ(lines[c.line], c.text) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, TechnicalDetailsTest, testing::processLocales(), testing::processLocaleName);

} // namespace
} // namespace ov
