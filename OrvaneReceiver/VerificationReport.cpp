/*
 * Judges a finished capture against the reference audio and builds the JSON result. The reference
 * is first split by kind with takeReference; judge then matches both parts against the received
 * blocks and derives two verdicts, the second of which depends on the first. resultObject combines
 * these with the capture's counters and the phase levels, which are computed afresh from the same
 * inputs.
 */
#include "VerificationReport.h"

#include "JsonText.h"
#include "LatencyConfidence.h"
#include "WaveformAnalysis.h"

#include <array>
#include <span>
#include <vector>

namespace ov {

namespace {

constexpr double kLabelledSeconds = 45;
// Delivery counts as verified from this processed correlation on.
constexpr double kVerifiedCorrelation = 0.85;

constexpr const char* kLatencyScope
    = "HAL microphone sample host timestamp to independently captured virtual-input sample host timestamp; includes "
      "RNNoise/leveler/queues, excludes unknown acoustic/transducer delay and Discord/AI-app buffering";

struct Phase {
    const char* label;
    double from;
    double to;
};

// In ascending order and without gaps, each end being the next start, so a sample on a boundary
// counts once, in the later phase.
constexpr std::array<Phase, 6> kRequestedPhases { {
    { "silence_before", 0, 5 },
    { "quiet_requested", 5, 15 },
    { "normal_requested", 15, 25 },
    { "loud_requested", 25, 35 },
    { "silence_after", 35, 40 },
    { "keyboard_noise_requested", 40, 45 },
} };

// Exact comparison: a 44.9 s run gets the single unlabelled phase, because the fixed boundaries
// fit just the full length.
bool labelled(double seconds) { return seconds == kLabelledSeconds; }

// Adds every timed sample of `blocks` to the level of its phase.
void addToPhases(std::span<const TimedAudioBlock> blocks, double start, std::span<const Phase> phases,
                 std::vector<LevelAccumulator>& levels)
{
    for (const TimedAudioBlock& block : blocks) {
        // Written as a negation so that a NaN time is skipped along with zero and negative ones.
        if (!(block.time > 0))
            continue;
        for (std::size_t i = 0; i < block.samples.size(); ++i) {
            // Each sample is placed by its own time, so one block can span two phases. In a block
            // stamped 4.99 s after the start, sample 960 lies 0.02 s later, at 5.01 s, and counts
            // as quiet_requested while sample 0 counts as silence_before.
            const double t = block.time + double(i) / TimedAudioBlock::sampleRate - start;
            for (std::size_t p = 0; p < phases.size(); ++p) {
                // A sample from before the start or past the last phase fits no range and is left
                // out.
                if (phases[p].from <= t && t < phases[p].to) {
                    levels[p].add(block.samples[i]);
                    break;
                }
            }
        }
    }
}

} // namespace

void VerificationInputs::takeReference(ReferenceStore::Snapshot snapshot)
{
    // The snapshot was passed by value, so its blocks can be moved out without touching the store.
    for (TimedAudioBlock& block : snapshot.blocks) {
        // Any kind other than microphoneInput lands in the processed reference.
        auto& into = block.kind == TimedAudioBlock::microphoneInput ? inputReference : processedReference;
        into.push_back(std::move(block));
    }
    referenceError = std::move(snapshot.error);
    referenceEnded = snapshot.ended;
}

Verdict judge(const VerificationInputs& inputs)
{
    const CaptureResult& capture = *inputs.capture;
    Verdict verdict;
    // One block without a valid time rules out both matches, since they rest on timestamps; both
    // verdicts then start from an empty match.
    if (capture.invalidTimestampBlocks == 0) {
        verdict.processedMatch = WaveformAnalysis::match(inputs.processedReference, capture.received, 1);
        verdict.captureMatch = WaveformAnalysis::match(inputs.inputReference, capture.received, 3);
    }
    // A high correlation is not enough: the reference must have ended without error, and the
    // capture must show no ceiling violation, dropped sample or callback error. The match is
    // tested before it is dereferenced.
    verdict.waveformVerified = inputs.referenceEnded && !inputs.referenceError && verdict.processedMatch
        && verdict.processedMatch->correlation >= kVerifiedCorrelation && capture.ceilingViolations == 0
        && capture.ringDropped == 0 && capture.callbackStatus == 0;
    // Without a match, correlation 0 and delay -1 stand in, so the latency check still runs on
    // defined numbers.
    const double correlation = verdict.captureMatch ? verdict.captureMatch->correlation : 0;
    const double delayMS = verdict.captureMatch ? verdict.captureMatch->delayMS : -1;
    verdict.captureToReceiverLatencyVerified
        = LatencyConfidence::accepts(correlation, delayMS, verdict.waveformVerified);
    return verdict;
}

nlohmann::json phaseLevels(const VerificationInputs& inputs)
{
    std::vector<Phase> phases;
    if (labelled(inputs.seconds))
        phases.assign(kRequestedPhases.begin(), kRequestedPhases.end());
    else
        phases.push_back({ "unlabeled_live", 0, inputs.seconds });

    // One accumulator per phase in each list, sharing the index of phases; addToPhases relies on
    // the sizes being equal.
    std::vector<LevelAccumulator> input(phases.size());
    std::vector<LevelAccumulator> processed(phases.size());
    std::vector<LevelAccumulator> receiver(phases.size());
    addToPhases(inputs.inputReference, inputs.start, phases, input);
    addToPhases(inputs.processedReference, inputs.start, phases, processed);
    addToPhases(inputs.capture->received, inputs.start, phases, receiver);

    nlohmann::json result = nlohmann::json::object();
    // Phases that received no sample are still reported, so the keys depend on the duration alone.
    for (std::size_t p = 0; p < phases.size(); ++p) {
        result[phases[p].label] = {
            { "input", input[p].json() },
            { "processedReference", processed[p].json() },
            { "receiver", receiver[p].json() },
        };
    }
    return result;
}

nlohmann::json resultObject(const VerificationInputs& inputs, const Verdict& verdict)
{
    const CaptureResult& capture = *inputs.capture;
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // an entry of another shape would turn the whole result into an array.
    return {
        { "callbackError", capture.callbackStatus },
        { "captureToReceiverLatencyVerified", verdict.captureToReceiverLatencyVerified },
        { "captureToReceiverMatch", jsonOrNull(verdict.captureMatch) },
        { "ceilingViolations", capture.ceilingViolations },
        { "deviceUID", inputs.deviceUID },
        { "droppedSamples", capture.ringDropped },
        { "invalidTimestampBlocks", capture.invalidTimestampBlocks },
        { "latencyScope", kLatencyScope },
        { "level", capture.level.json() },
        { "phases", phaseLevels(inputs) },
        { "phasesAreRequestedLabels", labelled(inputs.seconds) },
        { "processedWaveformMatch", jsonOrNull(verdict.processedMatch) },
        { "receivedSamples", capture.receivedSamples },
        { "receiverBundleID", inputs.bundleIdentifier },
        { "receiverPID", inputs.processID },
        { "referenceError", jsonOrNull(inputs.referenceError) },
        { "seconds", inputs.seconds },
        { "waveformVerified", verdict.waveformVerified },
    };
}

} // namespace ov
