/*
 * Checks the search for the delay between a reference recording and what was received, using
 * synthetic noise whose true delay is known. noise() makes the signal, scaled() changes its level
 * and blocks() cuts it into timed blocks; the delay exists only in the start time given to
 * blocks(), since the samples stay the same. WaveformAnalysis::match() must then recover that
 * delay, or give nothing where the audio allows no answer. The last test covers the JSON form of
 * the result.
 */
#include "JsonText.h"
#include "VerificationError.h"
#include "WaveformAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ov {
namespace {

// Samples per second, which makes 48 samples one millisecond in the delays below.
constexpr double kRate = 48000;

// Low-passed noise (one pole at 0.85, as a voice's spectrum falls) at the
// given RMS level: neighbouring samples correlate, so that the 8 kHz coarse
// search sees the delay of a copy whatever its fraction of a coarse step.
std::vector<float> noise(double seconds, float rms, std::uint32_t seed = 3)
{
    // A fixed seed gives the same signal on every run, and a different seed gives noise unrelated
    // to it.
    std::mt19937 random(seed);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    std::vector<double> filtered(std::size_t(seconds * kRate));
    double y = 0;
    double sum = 0;
    for (double& x : filtered) {
        y = 0.85 * y + 0.15 * gaussian(random);
        x = y;
        sum += y * y;
    }
    // The filter lowers the level of the noise, so the factor comes from the RMS measured after
    // filtering. The length must be at least one sample, or this divides by zero.
    const double scale = rms / std::sqrt(sum / double(filtered.size()));
    std::vector<float> samples(filtered.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(filtered[i] * scale);
    return samples;
}

// The samples cut into blocks of `size` from host time `time`, leaving out
// the blocks whose index is in `missing`.
std::vector<TimedAudioBlock> blocks(const std::vector<float>& samples, double time, std::uint32_t kind,
                                    std::size_t size, std::vector<std::size_t> missing = {})
{
    std::vector<TimedAudioBlock> out;
    // The index also advances past a block that is left out, and times come from the sample
    // position, so a lost block leaves a hole in time and does not shift later ones. The last
    // block may be short: 120000 samples in blocks of 441 end with one of 48.
    for (std::size_t at = 0, index = 0; at < samples.size(); at += size, ++index) {
        if (std::find(missing.begin(), missing.end(), index) != missing.end())
            continue;
        const std::size_t end = std::min(samples.size(), at + size);
        out.push_back({ kind, time + double(at) / kRate, std::vector<float>(samples.begin() + long(at),
                                                                            samples.begin() + long(end)) });
    }
    return out;
}

std::vector<float> scaled(std::vector<float> samples, float factor)
{
    for (float& x : samples)
        x *= factor;
    return samples;
}

TEST(WaveformAnalysis, IdenticalCopiesMatchAtNoDelayWithTheWindowLevel)
{
    const auto signal = noise(3, 0.1f);
    const auto reference = blocks(signal, 200.0, TimedAudioBlock::microphoneInput, 480);
    const auto received = blocks(signal, 200.0, TimedAudioBlock::received, 480);
    const auto result = WaveformAnalysis::match(reference, received, 1);
    ASSERT_TRUE(result);
    // The delay must be exactly zero, while the correlation gets a little room on both sides of 1
    // for rounding.
    EXPECT_EQ(result->delayMS, 0);
    EXPECT_GE(result->correlation, 0.999999);
    EXPECT_LE(result->correlation, 1.000001);
    // Steady noise: every window is at about the signal's level.
    EXPECT_NEAR(result->referenceRMS, 0.1, 0.01);
}

TEST(WaveformAnalysis, FindsTheDelayOfAScaledGappedOrShiftedCopy)
{
    struct Case {
        const char* what;
        int delaySamples; // received later by this much
        float scale;
        std::size_t receivedBlock;
        std::vector<std::size_t> missing; // received blocks lost
        int candidates;
    };
    // A coarse step at 8 kHz is 6 samples. 1680 and -960 are multiples of it, but 23990, 3517 and
    // 100 are not, so those need a finer search after the coarse one. 23990 samples are 499.79 ms,
    // just under the 500 ms at which LatencyConfidence refuses a delay.
    const Case cases[] = {
        { "35 ms late at half the level", 1680, 0.5f, 480, {}, 1 },
        { "20 ms early", -960, 1.0f, 480, {}, 3 },
        { "the longest searched delay", 23990, 1.0f, 480, {}, 1 },
        { "odd blocks with lost ones", 3517, 0.7f, 441, { 3, 40, 41, 100 }, 3 },
        { "more candidates than windows", 100, 1.0f, 8192, {}, 1000 },
    };
    const auto signal = noise(2.5, 0.2f, 11);
    const auto reference = blocks(signal, 50.0, TimedAudioBlock::microphoneInput, 480);
    for (const Case& c : cases) {
        const auto received = blocks(scaled(signal, c.scale), 50.0 + c.delaySamples / kRate, TimedAudioBlock::received,
                                     c.receivedBlock, c.missing);
        const auto result = WaveformAnalysis::match(reference, received, c.candidates);
        ASSERT_TRUE(result) << c.what;
        // One sample is about 0.0208 ms, so this tolerance demands the exact sample: 3517 / 48 =
        // 73.27 ms, and not its neighbour.
        EXPECT_NEAR(result->delayMS, c.delaySamples / 48.0, 1e-9) << c.what;
        EXPECT_GT(result->correlation, 0.99) << c.what;
    }
}

TEST(WaveformAnalysis, GivesNoMatchWhereNoneCanBeTrusted)
{
    const auto signal = noise(2, 0.2f);
    const auto reference = blocks(signal, 10.0, TimedAudioBlock::microphoneInput, 480);
    const auto received = blocks(signal, 10.02, TimedAudioBlock::received, 480);
    const auto silent = blocks(std::vector<float>(signal.size(), 0.0f), 10.02, TimedAudioBlock::received, 480);
    // -100 dBFS: below the mean square that makes a window worth searching.
    const auto whisper = blocks(scaled(signal, 5e-5f), 10.0, TimedAudioBlock::microphoneInput, 480);
    // The received side ends late enough for a span of 70.2 s.
    auto farEnd = received;
    // The start works out at 79.59 s and the 480 samples end at 79.60 s. Adding 0.5 s after that
    // end and 0.1 s before the reference's start at 10.0 gives 80.10 - 9.90 = 70.2 s.
    farEnd.push_back({ TimedAudioBlock::received, 10.0 - 0.1 + 70.2 - 0.5 - 0.01, std::vector<float>(480, 0.1f) });
    const auto unrelated = blocks(noise(2, 0.2f, 99), 10.0, TimedAudioBlock::received, 480);

    struct Case {
        const char* what;
        // References avoid copying the blocks for each case, so the vectors above must outlive the
        // table.
        const std::vector<TimedAudioBlock>& reference;
        const std::vector<TimedAudioBlock>& received;
        int candidates;
    };
    const std::vector<TimedAudioBlock> none;
    const Case cases[] = {
        { "no reference", none, received, 1 },
        { "no received audio", reference, none, 1 },
        { "a silent receiver", reference, silent, 3 },
        { "a reference without a loud window", whisper, received, 3 },
        { "no candidate window", reference, received, 0 },
        { "a span of 70.2 s", reference, farEnd, 1 },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(WaveformAnalysis::match(c.reference, c.received, c.candidates)) << c.what;
    // Unrelated noise may correlate a little by chance, never strongly.
    if (const auto chance = WaveformAnalysis::match(reference, unrelated, 3)) {
        // Far below the 0.8 that LatencyConfidence asks for, so a chance match that is returned
        // would still be turned down there.
        EXPECT_LT(chance->correlation, 0.2);
    }
}

TEST(WaveformAnalysis, SelfTestPasses) { EXPECT_NO_THROW(WaveformAnalysis::selfTest()); }

TEST(MatchResult, IsAnObjectOfItsThreeNumbers)
{
    const MatchResult result { 0.97, 73.25, 0.125 };
    const nlohmann::json json = result;
    EXPECT_EQ(jsonText(json), R"({"correlation":0.97,"delayMS":73.25,"referenceRMS":0.125})");
    // Conversion back must restore equal numbers; no text lies between, so nothing is rounded.
    EXPECT_EQ(json.get<MatchResult>(), result);

    // Each key is removed from a fresh copy, which shows that all three are required and none
    // falls back to a default.
    for (const char* key : { "correlation", "delayMS", "referenceRMS" }) {
        nlohmann::json partial = json;
        partial.erase(key);
        EXPECT_THROW(partial.get<MatchResult>(), nlohmann::json::exception) << "without " << key;
    }
    nlohmann::json wrongType = json;
    // A number written as a string must be refused, not converted.
    wrongType["delayMS"] = "73.25";
    EXPECT_THROW(wrongType.get<MatchResult>(), nlohmann::json::exception);
}

} // namespace
} // namespace ov
