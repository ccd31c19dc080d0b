#pragma once
// The receiver's capture loop: polls the capture bridge until the duration
// has passed, keeping what the verdict and the observe lines need.

#include "CaptureContinuity.h"
#include "LevelAccumulator.h"
#include "ReceiverLines.h"
#include "TimedAudioBlock.h"
#include "ov_bridge.h"

#include <cstdint>
#include <vector>

namespace ov {

struct CaptureResult {
    // Verification mode only: every block read, in order, as kind 0; blocks
    // without a time are kept too.
    std::vector<TimedAudioBlock> received;
    std::int64_t receivedSamples = 0;
    // Blocks whose first sample had no host time.
    int invalidTimestampBlocks = 0;
    // Samples not finite or beyond the delivery ceiling.
    int ceilingViolations = 0;
    CaptureContinuity continuity;
    LevelAccumulator level;
    // The longest time between two polls, seconds.
    double largestPollGap = 0;
    // From one statistics read after the loop.
    std::uint64_t callbackSamples = 0;
    std::uint64_t ringDropped = 0;
    std::uint64_t latencyTrims = 0;
    std::int32_t callbackStatus = 0;
};

struct CaptureLoopSettings {
    double start = 0; // host seconds of the READY line
    double duration = 0;
    bool keepBlocks = false; // verification mode
    bool observe = false; // print an "OBSERVE " line about every second
};

// The largest magnitude delivered audio may have: the engine's ceiling of
// 0.891 with room for rounding, as a single-precision value. The value
// itself passes; the next float up, NaN and infinities count as violations.
inline constexpr float kCeiling = 0.891001f;

// Polls every 2 ms when nothing waits, reading up to 8192 samples per poll,
// until the duration has passed or `lines` has finished (the run's
// deadline). Throws VerificationError when an "OBSERVE " line cannot be
// written. Then reads the statistics once and stops the bridge.
CaptureResult runCaptureLoop(ov_bridge* bridge, const CaptureLoopSettings& settings, ReceiverLines& lines);

} // namespace ov
