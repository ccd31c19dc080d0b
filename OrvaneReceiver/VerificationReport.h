#pragma once
// The end of a verification run: the two matches of the received audio
// against the reference, the verdicts, the level of each phase, and the
// object of the "RESULT " line.

#include "CaptureLoop.h"
#include "MatchResult.h"
#include "ReferenceStore.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ov {

struct VerificationInputs {
    std::string deviceUID;
    double seconds = 0; // the capture duration
    double start = 0; // host seconds of the READY line
    const CaptureResult* capture = nullptr;
    // The reference as it stood after the wait, split by kind in arrival
    // order.
    std::vector<TimedAudioBlock> inputReference;
    std::vector<TimedAudioBlock> processedReference;
    std::optional<std::string> referenceError;
    bool referenceEnded = false;
    std::string bundleIdentifier;
    int processID = 0;

    // Takes over the snapshot's blocks.
    void takeReference(ReferenceStore::Snapshot snapshot);
};

struct Verdict {
    // Received against the processed output: whether delivery worked.
    std::optional<MatchResult> processedMatch;
    // Received against the microphone input: the route's latency.
    std::optional<MatchResult> captureMatch;
    bool waveformVerified = false;
    bool captureToReceiverLatencyVerified = false;
};

// Matches (none at all when a received block had no time) and verdicts.
Verdict judge(const VerificationInputs& inputs);

// "input", "processedReference" and "receiver" levels per phase: the six
// requested phases of a 45 s run, else "unlabeled_live" over the whole
// duration. A sample belongs to the phase with from <= t < to, t its time
// after the start at 48 kHz; blocks without a time are left out.
nlohmann::json phaseLevels(const VerificationInputs& inputs);

// The 18-key object of the "RESULT " line.
nlohmann::json resultObject(const VerificationInputs& inputs, const Verdict& verdict);

} // namespace ov
