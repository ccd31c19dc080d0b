/*
 * Drives the tracker and its noise evidence with made-up probabilities, RMS pairs and timestamps,
 * then reads their public fields. Time is passed in as an argument, so nothing waits on a clock.
 * The first tests keep the noise rule off to see onset, hold and quiet stretch alone; the next
 * ones call the evidence directly, and the last runs both together.
 */
#include "SpeechActivityTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ov {
namespace {

// Seconds between two updates.
constexpr double frame = 0.01;

// Feeds probabilities one frame apart from `start` without the noise rule.
double feed(SpeechActivityTracker& tracker, const std::vector<float>& probabilities, double start)
{
    double at = start;
    for (float p : probabilities) {
        tracker.update(p, 0.1f, 0.1f, false, at);
        at += frame;
    }
    // `at` has already moved past the last frame, so one step is taken back. The result can be off
    // by rounding, which EXPECT_DOUBLE_EQ tolerates.
    return at - frame;
}

TEST(SpeechActivityTracker, SixFramesAtOnsetConfirmSpeechFiveDoNot)
{
    struct Case {
        int frames;
        bool confirmed;
    };
    // The two counts sit on either side of the threshold. Six frames from 10.00 end at 10.05, so
    // the hold runs to 10.85.
    for (const Case c : {Case{5, false}, Case{6, true}}) {
        SCOPED_TRACE(c.frames);
        SpeechActivityTracker tracker;
        const double last = feed(tracker, std::vector<float>(c.frames, 0.7f), 10.0);
        // lastSpeechAt stays non-finite until speech is confirmed, so finiteness serves as the
        // confirmed flag.
        EXPECT_EQ(std::isfinite(tracker.lastSpeechAt), c.confirmed);
        // Every frame at 0.35 or more is possible speech either way.
        EXPECT_DOUBLE_EQ(tracker.lastProtectionAt, last);
        EXPECT_DOUBLE_EQ(tracker.quietSince, last);
        if (c.confirmed) {
            EXPECT_EQ(tracker.onset, 6);
            EXPECT_DOUBLE_EQ(tracker.heldUntil, last + 0.8);
        }
    }
}

TEST(SpeechActivityTracker, HoldIsExtendedByPossibleSpeechAndKeepsQuietFramesInside)
{
    SpeechActivityTracker tracker;
    const double confirmed = feed(tracker, std::vector<float>(6, 0.7f), 10.0);
    // A quiet frame inside the hold still counts as speech.
    tracker.update(0.1f, 0.1f, 0.1f, false, confirmed + frame);
    // The quiet frame at 10.06 moves lastSpeechAt but not heldUntil; otherwise a hold would keep
    // renewing itself through silence.
    EXPECT_DOUBLE_EQ(tracker.lastSpeechAt, confirmed + frame);
    EXPECT_DOUBLE_EQ(tracker.heldUntil, confirmed + 0.8);
    // 0.4 within the hold extends it to 0.8 s after that frame.
    tracker.update(0.4f, 0.1f, 0.1f, false, confirmed + 2 * frame);
    EXPECT_DOUBLE_EQ(tracker.heldUntil, confirmed + 2 * frame + 0.8);
    // Past the hold quiet frames no longer count: the quiet stretch runs
    // from the hold's last frame.
    const double holdEnd = tracker.heldUntil;
    double at = confirmed + 2 * frame;
    while (at < holdEnd + 0.5) {
        at += frame;
        tracker.update(0.1f, 0.1f, 0.1f, false, at);
    }
    EXPECT_LT(tracker.lastSpeechAt, holdEnd);
    // The 80th frame after the extension lands on the hold's end give or take rounding, so the
    // last counted frame is either that one or the one before. The 1e-9 admits the earlier one.
    EXPECT_GT(tracker.lastSpeechAt, holdEnd - frame - 1e-9);
    EXPECT_DOUBLE_EQ(tracker.quietSince, tracker.lastSpeechAt);
    EXPECT_NEAR(tracker.quietSeconds(at), at - tracker.lastSpeechAt, 1e-12);
    EXPECT_GT(tracker.quietSeconds(at), 0.45);
}

TEST(SpeechActivityTracker, GapInFramesRestartsQuietStretchAndQuietReadsZeroWithoutFrames)
{
    SpeechActivityTracker tracker;
    // Fifty frames run from 10.00 to 10.49, and the quiet stretch counts from the first of them.
    feed(tracker, std::vector<float>(50, 0.05f), 10.0);
    EXPECT_NEAR(tracker.quietSeconds(10.49), 0.49, 1e-9);
    EXPECT_DOUBLE_EQ(tracker.quietSeconds(10.7), 0.0); // no frame for 0.21 s
    // The frame after the gap starts a new stretch at its own time; the earlier 0.49 s is not
    // carried over.
    tracker.update(0.05f, 0.1f, 0.1f, false, 10.7);
    EXPECT_DOUBLE_EQ(tracker.quietSince, 10.7);
    EXPECT_DOUBLE_EQ(tracker.quietSeconds(10.7), 0.0);
}

TEST(SpeechActivityTracker, NonFiniteProbabilityCountsAsPossibleSpeech)
{
    SpeechActivityTracker tracker;
    feed(tracker, {0.7f, 0.7f, 0.7f}, 10.0);
    tracker.update(std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.1f, false, 10.03);
    // NaN breaks the run of three onset frames, so it cannot help confirm speech, yet it still
    // ends the quiet stretch.
    EXPECT_EQ(tracker.onset, 0);
    EXPECT_DOUBLE_EQ(tracker.lastProtectionAt, 10.03);
    EXPECT_DOUBLE_EQ(tracker.quietSince, 10.03);
    EXPECT_FALSE(std::isfinite(tracker.lastSpeechAt));
}

// RMS pairs: input 0.01, model 24 dB or more below it, i.e. removed.
constexpr float noiseInput = 0.01f;
// 0.0005 / 0.01 is 0.05, about -26 dB, which clears the 24 dB mark.
constexpr float removedModel = 0.0005f;

TEST(SpeechNoiseEvidence, HundredRejectedFramesEstablishNoise)
{
    SpeechNoiseEvidence evidence;
    // Frames 1 to 99 pass unchanged; the 100th establishes the noise and is itself already
    // suppressed.
    for (int i = 1; i < 100; ++i) {
        ASSERT_FLOAT_EQ(evidence.probability(0.5f, noiseInput, removedModel), 0.5f) << i;
    }
    EXPECT_FALSE(evidence.establishedNoise);
    EXPECT_FLOAT_EQ(evidence.probability(0.5f, noiseInput, removedModel), 0.0f);
    EXPECT_TRUE(evidence.establishedNoise);
    EXPECT_EQ(evidence.rejectedFrames, 100);
    EXPECT_NEAR(evidence.noisePower, noiseInput * noiseInput, 1e-9);
}

TEST(SpeechNoiseEvidence, EstablishedNoiseSuppressesUntilInputRisesOrModelKeeps)
{
    struct Case {
        const char* name;
        float p;
        float input;
        float model;
        float expected;
        bool stillNoise;
    };
    // The model keeps 0.08 of the input (-22 dB) in the in-between row, too much to count as
    // removed, and 0.5 (-6 dB) in rows where it keeps the sound. An input of 0.02 is 6 dB above
    // the learned 0.01. There a probability of 0.25 is raised to 0.35, the level that counts as
    // possible speech, while 0.1 stays suppressed.
    const Case cases[] = {
        {"quiet noise frame", 0.5f, noiseInput, removedModel, 0.0f, true},
        {"in-between frame", 0.5f, noiseInput, noiseInput * 0.08f, 0.0f, true},
        {"rising input with probability", 0.25f, 0.02f, removedModel, 0.35f, false},
        {"rising input, low probability", 0.1f, 0.02f, removedModel, 0.0f, true},
        {"model keeps, high probability", 0.5f, noiseInput, noiseInput * 0.5f, 0.5f, false},
        {"model keeps, rising", 0.7f, 0.05f, 0.02f, 0.7f, false},
        {"model keeps, low probability", 0.1f, noiseInput, noiseInput * 0.5f, 0.1f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh evidence for each row, because some rows end the established noise.
        SpeechNoiseEvidence evidence;
        for (int i = 0; i < 100; ++i) {
            evidence.probability(0.5f, noiseInput, removedModel);
        }
        // Without this check, rows that expect the probability back unchanged would also pass if
        // noise had never been established.
        ASSERT_TRUE(evidence.establishedNoise);
        EXPECT_FLOAT_EQ(evidence.probability(c.p, c.input, c.model), c.expected);
        EXPECT_EQ(evidence.establishedNoise, c.stillNoise);
    }
}

TEST(SpeechNoiseEvidence, SilenceAndUnusableFiguresEmptyTheEvidence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float p, input, model;
        bool nanResult;
    };
    // Silence is a valid input and gives an ordinary number; a NaN probability, a negative RMS or
    // an infinite RMS gives NaN.
    for (const Case c : {Case{0.5f, 0.0f, 0.0f, false}, Case{nan, 0.01f, 0.0f, true}, Case{0.5f, -0.1f, 0.0f, true},
                         Case{0.5f, 0.01f, std::numeric_limits<float>::infinity(), true}}) {
        SpeechNoiseEvidence evidence;
        for (int i = 0; i < 100; ++i) {
            evidence.probability(0.5f, noiseInput, removedModel);
        }
        const float result = evidence.probability(c.p, c.input, c.model);
        EXPECT_EQ(std::isnan(result), c.nanResult);
        // Comparing with a default object covers the learned power and the frame count as well as
        // the flag.
        EXPECT_EQ(evidence, SpeechNoiseEvidence{});
    }
}

TEST(SpeechActivityTracker, NoiseRuleAppliesOnlyWithEvidence)
{
    SpeechActivityTracker tracker;
    double at = 10.0;
    // `at` advances with `i`, so the update after the loop follows one frame later, without a gap.
    for (int i = 0; i < 100; ++i, at += frame) {
        tracker.update(0.8f, noiseInput, removedModel, true, at);
    }
    EXPECT_TRUE(tracker.noiseRejected);
    // Read before the next update, which could itself move lastSpeechAt.
    const double confirmedBefore = tracker.lastSpeechAt;
    // Same figures with the rule off: the rejection clears at once and the evidence is emptied, so
    // noise would have to be established afresh.
    tracker.update(0.8f, noiseInput, removedModel, false, at);
    EXPECT_FALSE(tracker.noiseRejected);
    EXPECT_EQ(tracker.noiseEvidence, SpeechNoiseEvidence{});
    // Frames 1..99 went through unchanged, so speech was confirmed early on.
    EXPECT_TRUE(std::isfinite(confirmedBefore));
}

} // namespace
} // namespace ov
