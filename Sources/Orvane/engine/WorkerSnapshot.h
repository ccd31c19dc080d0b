#pragma once
// The engine's health report, built on the worker queue and copied whole to
// the owner on the main queue about every 0.2 s. Times are system-uptime
// seconds; "linear" levels are sample magnitudes (1.0 = full scale).

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace ov {

struct WorkerSnapshot {
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();

    // Push-to-process timings in milliseconds; every press clears them.
    std::optional<double> holdToFirstAcceptedMS;
    std::optional<double> releaseToStandbyMS;
    bool onsetReserveExceeded = false;
    // The input runs at exactly 48000 Hz and the last press carried a source time.
    bool onsetClockQualified = false;
    bool holdStartedInStandby = false;
    std::optional<double> holdToFirstDSPMS;
    std::optional<double> sourceToFirstDSPMS;
    std::optional<double> holdToFirstNonzeroOfferMS;
    bool pushStandby = false;
    bool pushTail = false;

    // Speech and activity timing for the energy rules.
    double activityMeasuredAt = distantPast;
    double speechLastDetectedAt = distantPast;
    double confirmedSpeechAt = distantPast;
    double energyQuietSeconds = 0;
    bool energyNoiseRejected = false;

    // Input level protection.
    float inputPeak = 0;
    std::uint64_t inputNearRail = 0;
    std::uint64_t inputRailRuns = 0;
    bool inputOverload = false;

    // Leveler and processor figures.
    float compressionDB = 0;
    float limitingDB = 0;
    float snrDB = 0;
    bool boostAllowed = false;
    float inputRMS = 0;
    float outputRMS = 0;
    float peak = 0;
    int frames = 0;
    float gainDB = 0;
    float probability = 0;

    // Load and queueing.
    double cpuPercent = 0;
    double peakFrameMS = 0;
    double queuedMS = 0;
    double converterMS = 0;
    std::uint64_t underruns = 0;
    std::uint64_t drops = 0;
    std::uint64_t trims = 0;
    double driftPPM = 0;

    // Route health.
    bool capturing = false;
    bool rendering = false;
    bool privateInputAccepted = false;
    std::optional<std::string> failureCode;
    std::optional<std::string> deliveryIssue;
    std::uint64_t deliveryRecoveries = 0;
    std::uint64_t deliveryDroppedFrames = 0;

    // Listen Live.
    bool monitoring = false;
    std::uint64_t monitorUnderruns = 0;
    std::uint64_t monitorDrops = 0;
    std::optional<std::string> monitorError;

    std::optional<std::string> error;

    friend bool operator==(const WorkerSnapshot&, const WorkerSnapshot&) = default;
};

} // namespace ov
