#include "VoiceProcessor.h"

#include "AllocationCounter.h"
#include "SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

namespace ov {
namespace {

constexpr std::size_t frame = VoiceProcessor::frameSamples;

// Loud tones and a sweep at full scale: drives RNNoise, the leveler and the
// limiter hard.
std::vector<float> probe(std::size_t n, float amplitude)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        out[i] = amplitude
            * static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * t)
                                 + 0.3 * std::sin(2.0 * std::numbers::pi * 1250.0 * t)
                                 + 0.2 * std::sin(2.0 * std::numbers::pi * (300.0 + 2000.0 * t) * t));
    }
    return out;
}

std::unique_ptr<VoiceProcessor> makeProcessor()
{
    auto processor = VoiceProcessor::create();
    EXPECT_NE(processor, nullptr);
    return processor;
}

void expectSafe(const std::vector<float>& out)
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        ASSERT_LE(std::abs(out[i]), 0.891f) << i;
    }
}

TEST(VoiceProcessorTest, WholeFramesComeOutFiniteAndUnderTheCeiling)
{
    auto processor = makeProcessor();
    ASSERT_TRUE(processor);
    const std::vector<float> out = processor->processFrames(probe(24 * frame, 1.0f));
    EXPECT_EQ(out.size(), 24 * frame);
    EXPECT_EQ(processor->framesProcessed(), 24);
    expectSafe(out);
}

TEST(VoiceProcessorTest, ChunkingDoesNotChangeASingleSample)
{
    const std::vector<float> input = probe(24 * frame, 1.0f);
    auto whole = makeProcessor();
    auto chunked = makeProcessor();
    ASSERT_TRUE(whole && chunked);
    const std::vector<float> expected = whole->processFrames(input);

    std::vector<float> streamed;
    const std::size_t sizes[] = {1, 127, 481, 73, 1024, 319};
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        const std::size_t n = std::min(sizes[k % 6], input.size() - at);
        chunked->process(std::span<const float>(input).subspan(at, n), [&](std::span<const float> result) {
            ASSERT_EQ(result.size(), frame);
            streamed.insert(streamed.end(), result.begin(), result.end());
        });
        at += n;
    }
    EXPECT_EQ(streamed, expected);
}

TEST(VoiceProcessorTest, HostileSamplesAreMadeSafe)
{
    auto processor = makeProcessor();
    ASSERT_TRUE(processor);
    std::vector<float> input(frame, 0.0f);
    input[0] = std::numeric_limits<float>::quiet_NaN();
    input[1] = std::numeric_limits<float>::infinity();
    input[2] = -std::numeric_limits<float>::infinity();
    input[3] = 12.0f;
    input[4] = -12.0f;
    const std::vector<float> out = processor->processFrames(input);
    ASSERT_EQ(out.size(), frame);
    expectSafe(out);
    // +-12 arrive clamped to +-8; NaN and infinities as 0.
    EXPECT_EQ(processor->latestInputPeak(), 8.0f);
    EXPECT_FLOAT_EQ(processor->latestInputRMS(), std::sqrt(128.0f / 480.0f));
}

TEST(VoiceProcessorTest, AnIncompleteFrameWaitsForTheNextCall)
{
    auto processor = makeProcessor();
    ASSERT_TRUE(processor);
    const std::vector<float> input = probe(frame, 0.3f);
    EXPECT_TRUE(processor->processFrames(std::span<const float>(input).first(479)).empty());
    EXPECT_EQ(processor->framesProcessed(), 0);
    EXPECT_EQ(processor->processFrames(std::span<const float>(input).last(1)).size(), frame);
    EXPECT_EQ(processor->framesProcessed(), 1);
}

// With noise reduction and leveling off, the mix glides to the dry input
// over three frames; from then on the input passes unchanged (96 samples
// late, through a limiter that leaves a quiet signal alone).
TEST(VoiceProcessorTest, NoiseReductionOffHandsTheDrySignalOnAfterThreeFrames)
{
    auto processor = makeProcessor();
    ASSERT_TRUE(processor);
    processor->setNoiseReduction(false);
    processor->setAutomaticLeveling(false);
    const test::SpeechLikeSignal noisy = test::SpeechLikeSignal::make(0.8, 0.3f, 0.05f);
    const std::vector<float> input = noisy.mixed();
    const std::vector<float> out = processor->processFrames(input);

    std::size_t differing = 0;
    for (std::size_t i = 96; i < 3 * frame; ++i)
        differing += out[i] != input[i - 96];
    EXPECT_GT(differing, frame) << "the first three frames blend in RNNoise's output";
    for (std::size_t i = 3 * frame + 96; i < out.size(); ++i)
        ASSERT_EQ(out[i], input[i - 96]) << i;
}

// A frame with a 1.9 peak is turned down by 0.5 before RNNoise and brought
// back by the same factor: RNNoise sees exactly what a 0.95 peak frame
// gives it, at twice the level afterwards.
TEST(VoiceProcessorTest, LoudFramesAreScaledIntoRangeAndBack)
{
    std::vector<float> loud = probe(frame, 1.0f);
    float peak = 0.0f;
    for (float x : loud)
        peak = std::max(peak, std::abs(x));
    for (float& x : loud)
        x *= 1.9f / peak;
    std::vector<float> half = loud;
    for (float& x : half)
        x *= 0.5f;

    auto a = makeProcessor();
    auto b = makeProcessor();
    ASSERT_TRUE(a && b);
    // RNNoise's first output frame is silence; the second one counts.
    a->processFrames(loud);
    b->processFrames(half);
    a->processFrames(loud);
    b->processFrames(half);
    EXPECT_FLOAT_EQ(a->latestInputPeak(), 1.9f);
    EXPECT_GT(b->latestModelRMS(), 0.0f);
    EXPECT_EQ(a->latestModelRMS(), 2.0f * b->latestModelRMS());
}

TEST(VoiceProcessorTest, StreamingAllocatesNothing)
{
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "needs the AddressSanitizer build";
    auto processor = makeProcessor();
    ASSERT_TRUE(processor);
    const std::vector<float> input = probe(20 * frame + 123, 0.5f);
    float sink = 0.0f;
    const auto emit = [&sink](std::span<const float> result) { sink += result[0]; };
    processor->process(std::span<const float>(input).first(frame), emit);

    test::AllocationCounter counter;
    std::size_t at = frame;
    for (std::size_t n = 7; at < input.size(); n = n * 3 % 1000 + 1) {
        const std::size_t take = std::min(n, input.size() - at);
        processor->process(std::span<const float>(input).subspan(at, take), emit);
        at += take;
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

double decibels(double ratio)
{
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

// One minute of a talker over steady noise at about 19 dB SNR: in the pauses
// the noise is cut by far more than in the speech, and the speech keeps its
// waveform (it correlates with the clean speech at the chain's delay).
TEST(VoiceProcessorTest, OneMinuteOfNoisySpeechLosesTheNoiseAndKeepsTheSpeech)
{
    const test::SpeechLikeSignal talker = test::SpeechLikeSignal::make(60.0, 0.3f, 0.006f);
    const std::vector<float> input = talker.mixed();
    auto processor = makeProcessor();
    ASSERT_TRUE(processor);
    const std::vector<float> out = processor->processFrames(input);
    ASSERT_EQ(out.size(), input.size() / frame * frame);
    expectSafe(out);

    // Frames wholly inside syllables, and frames at least 100 ms away from
    // any speech; the first 2 s let RNNoise and the leveler settle. Counts
    // of voiced and speaking samples before each index make both cheap.
    std::vector<std::uint32_t> voicedBefore(out.size() + 1, 0);
    std::vector<std::uint32_t> speakingBefore(out.size() + 1, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        voicedBefore[i + 1] = voicedBefore[i] + (talker.voiced[i] ? 1 : 0);
        speakingBefore[i + 1] = speakingBefore[i] + (talker.speech[i] != 0.0f ? 1 : 0);
    }
    std::vector<std::size_t> speechFrames;
    std::vector<std::size_t> pauseFrames;
    const std::size_t margin = 4800;
    for (std::size_t f = 200; (f + 1) * frame <= out.size(); ++f) {
        const std::size_t begin = f * frame;
        const std::size_t end = begin + frame;
        const std::size_t around = std::min(end + margin, out.size());
        if (voicedBefore[end] - voicedBefore[begin] == frame)
            speechFrames.push_back(f);
        else if (speakingBefore[around] == speakingBefore[begin - margin])
            pauseFrames.push_back(f);
    }
    ASSERT_GT(speechFrames.size(), 500u);
    ASSERT_GT(pauseFrames.size(), 500u);

    // The chain's delay (RNNoise's own plus the limiter's 96 samples): the
    // best match of output against clean speech over the first 60 frames.
    std::size_t delay = 0;
    double best = -1.0;
    for (std::size_t lag = 0; lag <= 3 * frame; ++lag) {
        double dot = 0.0;
        for (std::size_t k = 0; k < 60; ++k)
            for (std::size_t i = speechFrames[k] * frame; i < speechFrames[k] * frame + frame; ++i)
                dot += static_cast<double>(talker.speech[i]) * out[i + lag];
        if (dot > best) {
            best = dot;
            delay = lag;
        }
    }

    double cleanSpeech = 0.0;
    double inSpeech = 0.0;
    double outSpeech = 0.0;
    double cross = 0.0;
    for (std::size_t f : speechFrames) {
        for (std::size_t i = f * frame; i < f * frame + frame && i + delay < out.size(); ++i) {
            cleanSpeech += static_cast<double>(talker.speech[i]) * talker.speech[i];
            inSpeech += static_cast<double>(input[i]) * input[i];
            outSpeech += static_cast<double>(out[i + delay]) * out[i + delay];
            cross += static_cast<double>(talker.speech[i]) * out[i + delay];
        }
    }
    double inPause = 0.0;
    double outPause = 0.0;
    for (std::size_t f : pauseFrames) {
        inPause += energy(input, f * frame, f * frame + frame);
        outPause += energy(out, f * frame + delay, f * frame + frame + delay);
    }
    const double speechPerFrame = static_cast<double>(speechFrames.size());
    const double pausePerFrame = static_cast<double>(pauseFrames.size());
    const double pauseCutDB = decibels(inPause / outPause);
    const double speechCutDB = decibels(inSpeech / outSpeech);
    const double snrInDB = decibels((inSpeech / speechPerFrame) / (inPause / pausePerFrame));
    const double snrOutDB = decibels((outSpeech / speechPerFrame) / (outPause / pausePerFrame));
    const double correlation = cross / std::sqrt(cleanSpeech * outSpeech);
    RecordProperty("pauseCutDB", std::to_string(pauseCutDB));
    RecordProperty("speechCutDB", std::to_string(speechCutDB));
    RecordProperty("snrInDB", std::to_string(snrInDB));
    RecordProperty("snrOutDB", std::to_string(snrOutDB));
    RecordProperty("correlation", std::to_string(correlation));
    std::printf("delay %zu samples; noise in pauses cut %.1f dB; speech changed by %.1f dB; SNR %.1f -> %.1f dB; "
                "correlation with clean speech %.3f\n",
                delay, pauseCutDB, -speechCutDB, snrInDB, snrOutDB, correlation);

    EXPECT_GT(pauseCutDB, 15.0);
    // The leveler may move the speech toward -22 dB, but not lose it.
    EXPECT_LT(std::abs(speechCutDB), 6.0);
    EXPECT_GT(snrOutDB, snrInDB + 12.0);
    EXPECT_GT(correlation, 0.9);
}

} // namespace
} // namespace ov
