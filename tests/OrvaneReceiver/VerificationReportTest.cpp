/*
 * Checks the numbers of a verification report from the bottom up: the levels of a run of samples,
 * their split into the phases of a run, and the verdict on whether audio was delivered. The phase
 * and verdict tests build a CaptureResult and a VerificationInputs by hand, with times relative to
 * a chosen start, and pass them to phaseLevels() or judge(). VerificationInputs holds only a
 * pointer to the capture, so the capture must outlive it.
 */
#include "LevelAccumulator.h"
#include "VerificationReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ov {
namespace {

TimedAudioBlock block(std::uint32_t kind, double time, std::size_t samples, float value = 0.5f)
{
    return { kind, time, std::vector<float>(samples, value) };
}

TEST(LevelAccumulator, ReportsSamplesPeakAndLevelsWithAFloorForSilence)
{
    struct Case {
        std::vector<float> samples;
        double peak;
        double rmsDBFS;
        double peakDBFS;
    };
    // Levels are in dB relative to an amplitude of 1. For { 1, 0, 0, 0 } the mean square is 1/4,
    // so the RMS level is 10 * log10(0.25), about -6.02, while the peak level is 0. Silence and an
    // empty run have no finite logarithm and report -160 instead.
    const Case cases[] = {
        { {}, 0, -160, -160 },
        { { 0, 0, 0 }, 0, -160, -160 },
        { { 0.5f, -0.5f }, 0.5, 20 * std::log10(0.5), 20 * std::log10(0.5) },
        { { 1.0f, 0, 0, 0 }, 1, 10 * std::log10(0.25), 0 },
    };
    for (const Case& c : cases) {
        LevelAccumulator level;
        for (const float x : c.samples)
            level.add(x);
        const nlohmann::json json = level.json();
        EXPECT_EQ(json["samples"], c.samples.size());
        // Compared exactly, which works because 0, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(json["peakAmplitude"], c.peak);
        EXPECT_NEAR(json["rmsDBFS"].get<double>(), c.rmsDBFS, 1e-9);
        EXPECT_NEAR(json["peakDBFS"].get<double>(), c.peakDBFS, 1e-9);
    }
}

TEST(VerificationReport, ASampleBelongsToThePhaseItsTimeFallsIn)
{
    // Times whose arithmetic is exact: a block's first sample sits right on
    // a boundary.
    constexpr double start = 1024;
    CaptureResult capture;
    capture.received = { block(0, start + 40, 3), block(0, 0, 100) };
    VerificationInputs inputs;
    inputs.seconds = 45;
    inputs.start = start;
    inputs.capture = &capture;
    inputs.inputReference = {
        block(1, start + 4.0, 4), // before 5 s
        block(1, start + 5.0, 1), // a phase's end is the next one's start
        block(1, start + 35.0, 2),
        block(1, start + 45.0, 1), // the end of the run belongs to none
    };
    inputs.processedReference = { block(2, start + 15.0, 6) };
    const nlohmann::json phases = phaseLevels(inputs);
    ASSERT_EQ(phases.size(), 6u);
    struct Expected {
        const char* phase;
        int input;
        int processed;
        int receiver;
    };
    // Each row follows from the blocks above. The input blocks at 5 s and 35 s open
    // quiet_requested and silence_after instead of closing the phases before them, and the
    // processed block at 15 s counts for normal_requested. A phase without samples is still
    // reported, with zeros.
    const Expected expected[] = {
        { "silence_before", 4, 0, 0 },
        { "quiet_requested", 1, 0, 0 },
        { "normal_requested", 0, 6, 0 },
        { "loud_requested", 0, 0, 0 },
        { "silence_after", 2, 0, 0 },
        { "keyboard_noise_requested", 0, 0, 3 }, // the untimed block counts nowhere
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(phases[e.phase]["input"]["samples"], e.input) << e.phase;
        EXPECT_EQ(phases[e.phase]["processedReference"]["samples"], e.processed) << e.phase;
        EXPECT_EQ(phases[e.phase]["receiver"]["samples"], e.receiver) << e.phase;
    }

    // A run of 8 s gets one phase for its whole length in place of the six. The input blocks at 35
    // and 45 s and the processed block at 15 s now lie past the end, which leaves 4 + 1 = 5 input
    // samples and no processed ones.
    inputs.seconds = 8;
    const nlohmann::json unlabeled = phaseLevels(inputs);
    ASSERT_EQ(unlabeled.size(), 1u);
    EXPECT_EQ(unlabeled["unlabeled_live"]["input"]["samples"], 5); // the blocks at 4 and 5 s
    EXPECT_EQ(unlabeled["unlabeled_live"]["processedReference"]["samples"], 0);
}

TEST(VerificationReport, DeliveryIsVerifiedOnlyByACleanStrongMatch)
{
    // Half a second of noise delivered, received 20 ms later, and the
    // microphone input it came from 35 ms before delivery.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> noise(2 * 48000);
    float y = 0;
    for (float& x : noise) {
        // A one-pole low-pass: neighbouring samples are alike, yet the noise has no period that
        // could match at a second delay. The weights add up to 1, so no sample exceeds the 0.3 of
        // the source.
        y = 0.85f * y + 0.15f * uniform(random);
        x = y;
    }
    const double t = 500;
    const CaptureResult clean = [&] {
        CaptureResult capture;
        capture.received = { { 0, t + 0.02, noise } };
        return capture;
    }();
    auto inputsFor = [&](const CaptureResult& capture) {
        VerificationInputs inputs;
        inputs.seconds = 8;
        inputs.start = t;
        inputs.capture = &capture;
        inputs.processedReference = { { 2, t, noise } };
        inputs.inputReference = { { 1, t - 0.035, noise } };
        inputs.referenceEnded = true;
        return inputs;
    };

    struct Case {
        const char* what;
        std::function<void(CaptureResult&, VerificationInputs&)> change;
        bool delivered;
        bool latency;
        bool matched;
    };
    // The last three values are separate findings. An unended reference, an error, a ceiling
    // violation, dropped samples or a failed callback withdraws both verdicts although the
    // waveform is still matched at its delay; an untimed block leaves no match at all. Without
    // microphone input only the latency verdict is lost.
    const Case cases[] = {
        { "clean", [](CaptureResult&, VerificationInputs&) {}, true, true, true },
        { "the reference never ended", [](CaptureResult&, VerificationInputs& i) { i.referenceEnded = false; }, false,
            false, true },
        { "a reference error", [](CaptureResult&, VerificationInputs& i) { i.referenceError = "Nonfinite reference"; },
            false, false, true },
        { "one ceiling violation", [](CaptureResult& c, VerificationInputs&) { c.ceilingViolations = 1; }, false,
            false, true },
        { "dropped samples", [](CaptureResult& c, VerificationInputs&) { c.ringDropped = 3; }, false, false, true },
        { "a failed callback", [](CaptureResult& c, VerificationInputs&) { c.callbackStatus = -10874; }, false, false,
            true },
        { "a block without a time", [](CaptureResult& c, VerificationInputs&) { c.invalidTimestampBlocks = 1; },
            false, false, false },
        { "no microphone reference: delivery alone",
            [](CaptureResult&, VerificationInputs& i) { i.inputReference.clear(); }, true, false, true },
    };
    for (const Case& c : cases) {
        CaptureResult capture = clean;
        // The inputs point at this iteration's copy of the capture, so what change() does to it
        // afterwards still reaches judge(), and the next case starts clean.
        VerificationInputs inputs = inputsFor(capture);
        c.change(capture, inputs);
        const Verdict verdict = judge(inputs);
        EXPECT_EQ(verdict.waveformVerified, c.delivered) << c.what;
        EXPECT_EQ(verdict.captureToReceiverLatencyVerified, c.latency) << c.what;
        EXPECT_EQ(verdict.processedMatch.has_value(), c.matched) << c.what;
        if (verdict.processedMatch) {
            EXPECT_NEAR(verdict.processedMatch->delayMS, 20, 0.05) << c.what;
        }
        if (verdict.captureMatch) {
            // From the microphone at t - 0.035 to the receiver at t + 0.02 is 35 + 20 = 55 ms.
            EXPECT_NEAR(verdict.captureMatch->delayMS, 55, 0.05) << c.what;
        }
    }
}

} // namespace
} // namespace ov
