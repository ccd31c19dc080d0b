/*
 * Formats one engine report as text. lines() builds the readout line by line, sending linear
 * levels through decibels(), and text() joins the result for a single label. Nothing is kept
 * between calls, so equal reports give equal text.
 */
#include "TechnicalDetails.h"

#include "NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// " · ": a space, a middle dot and a space.
constexpr const char* dot = " \u00B7 ";

std::string level(float value) { return fixed(TechnicalDetails::decibels(value), 1); }

} // namespace

// The inner maximum keeps zero away from the logarithm, which would give minus infinity; the outer
// one holds the floor at exactly -80 despite rounding. A level of 1 gives 0, 0.1 gives about -20,
// and a level above 1 gives a positive figure.
double TechnicalDetails::decibels(float level)
{
    return std::max(20.0 * std::log10(std::max(static_cast<double>(level), 0.0001)), -80.0);
}

std::vector<std::string> TechnicalDetails::lines(const WorkerSnapshot& s)
{
    std::vector<std::string> lines;
    // Nine fixed lines and the optional headphone line.
    lines.reserve(10);
    lines.push_back("Input " + level(s.inputRMS) + " dBFS" + dot + "output " + level(s.outputRMS) + " dBFS" + dot
                    + "sample peak " + level(s.peak) + " dBFS");
    // The probability is a fraction, so 0.87 prints as "87%"; the worker time is printed as it
    // comes.
    lines.push_back("Speech " + fixed(static_cast<double>(s.probability) * 100.0, 0) + "%" + dot + "gain "
                    + signedFixed(s.gainDB, 1) + " dB" + dot + "worker time " + fixed(s.cpuPercent, 1) + "%");
    lines.push_back("Native capture peak " + level(s.inputPeak) + " dBFS" + dot + "compressor " + fixed(s.compressionDB, 1)
                    + " dB" + dot + "safety " + fixed(s.limitingDB, 1) + " dB reduction");
    // The parentheses are needed: + binds tighter than ?:, so without them the whole text before
    // would become the condition.
    lines.push_back("Estimated input SNR " + fixed(s.snrDB, 1) + " dB" + dot + "quiet lift "
                    + (s.boostAllowed ? "eligible" : "held") + dot + "safety lookahead 2 ms");
    lines.push_back("Peak reconstruction is estimated, not a certified true-peak meter. Near-rail capture is a "
                    "warning, not proof of where clipping occurred.");
    lines.push_back("Queue " + fixed(s.queuedMS, 1) + " ms" + dot + "SRC " + fixed(s.converterMS, 1) + " ms" + dot
                    + "drift " + signedFixed(s.driftPPM, 0) + " ppm");
    lines.push_back("Delivery underruns " + decimal(s.underruns) + dot + "drops " + decimal(s.drops) + dot
                    + "backlog resets " + decimal(s.trims));
    lines.push_back("Private delivery recoveries " + decimal(s.deliveryRecoveries) + dot
                    + "unavailable/queued frames estimate " + decimal(s.deliveryDroppedFrames));
    lines.push_back("Energy quiet evidence " + fixed(s.energyQuietSeconds, 1) + " s" + dot
                    + (s.energyNoiseRejected ? "strong model noise rejection" : "conservative speech guard"));
    // Comes last, so that the other lines keep their places when it appears or goes.
    if (s.monitoring) {
        lines.push_back("Headphone underruns " + decimal(s.monitorUnderruns) + dot + "drops " + decimal(s.monitorDrops));
    }
    return lines;
}

std::string TechnicalDetails::text(const WorkerSnapshot& snapshot)
{
    std::string joined;
    for (const std::string& line : lines(snapshot)) {
        // The break goes before each line but the first, so the text does not end in one.
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += line;
    }
    return joined;
}

} // namespace ov
