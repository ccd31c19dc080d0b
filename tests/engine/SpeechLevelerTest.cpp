#include "SpeechLeveler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace ov {
namespace {

constexpr std::size_t frameSamples = 480;

// A continuous 500 Hz tone (five whole cycles per frame, so every frame has
// the same RMS), cut into frames, fed as both wet and dry.
class SpeechLevelerTest : public testing::Test {
protected:
    std::array<float, frameSamples> tone(float amplitude)
    {
        std::array<float, frameSamples> frame{};
        for (float& s : frame) {
            s = amplitude * static_cast<float>(std::sin(phase_));
            phase_ += 2.0 * std::numbers::pi * 500.0 / 48000.0;
        }
        return frame;
    }

    // Runs `frames` frames; returns gainDB after each.
    std::vector<float> run(int frames, float amplitude, float probability, bool leveling = true, bool bypass = false)
    {
        std::vector<float> gains;
        for (int i = 0; i < frames; ++i) {
            const auto frame = tone(amplitude);
            leveler_.process(frame, frame, probability, bypass, leveling, output_);
            gains.push_back(leveler_.gainDB());
        }
        return gains;
    }

    float outputRMS() const
    {
        float sum = 0.0f;
        for (float s : output_)
            sum += s * s;
        return std::sqrt(sum / static_cast<float>(frameSamples));
    }

    SpeechLeveler leveler_;
    std::array<float, frameSamples> output_{};
    double phase_ = 0.0;
};

// The frame-to-frame steps of a gain sequence that starts at `start`.
std::vector<float> steps(float start, const std::vector<float>& gains)
{
    std::vector<float> out;
    float previous = start;
    for (float g : gains) {
        out.push_back(g - previous);
        previous = g;
    }
    return out;
}

TEST_F(SpeechLevelerTest, NoiseWithoutSpeechNeverRaisesGain)
{
    for (float amplitude : {0.0005f, 0.01f, 0.05f}) {
        for (float g : run(80, amplitude, 0.0f))
            ASSERT_EQ(g, 0.0f) << amplitude;
    }
    EXPECT_FALSE(leveler_.boostAllowed());
}

// Quiet speech is lifted at most 3 dB per second, a 120 ms word gap holds
// the gain, silence afterwards does not inherit it, and loud speech ends
// near the quiet level.
TEST_F(SpeechLevelerTest, LevelsSpeechWithoutLiftingGapsOrSilence)
{
    run(100, 0.0005f, 0.0f);

    const std::vector<float> quiet = run(400, 0.025f, 0.95f);
    const float settled = quiet.back();
    for (float step : steps(0.0f, quiet))
        ASSERT_LE(step, 0.0301f);
    EXPECT_GT(settled, 6.0f);
    EXPECT_LE(settled, 15.563f);
    const float quietRMS = outputRMS();

    for (float g : run(12, 0.001f, 0.0f))
        ASSERT_EQ(g, settled);

    run(100, 0.001f, 0.0f);
    EXPECT_LE(outputRMS(), 0.000708f);

    run(300, 0.7f, 0.95f);
    EXPECT_LT(std::abs(20.0f * std::log10(outputRMS() / quietRMS)), 2.5f);
}

TEST_F(SpeechLevelerTest, BeforeThirtyNoiseFramesTheGainStaysWithinSixDecibels)
{
    const std::vector<float> gains = run(400, 0.025f, 0.95f);
    EXPECT_LE(*std::max_element(gains.begin(), gains.end()), 6.0f + 1e-5f);
    EXPECT_NEAR(gains.back(), 6.0f, 1e-4f);
}

// Boost needs 12 frames of confident speech, 14 dB of SNR, no settling
// after a jump of 8 times the previous frame's power (35 frames) and no
// hardware freeze (100 frames).
TEST_F(SpeechLevelerTest, BoostWaitsForConfidenceSettlingAndFreeze)
{
    struct Case {
        const char* name;
        int noiseFrames;
        float probability;
        bool freeze;
        int firstBoostFrame; // 0: never within 150 frames
    };
    const Case cases[] = {
        {"speech from the start", 0, 0.95f, false, 12},
        {"speech after noise", 100, 0.95f, false, 35},
        {"voiced but not confident", 100, 0.8f, false, 0},
        {"after a hardware reduction", 0, 0.95f, true, 100},
    };
    for (const Case& c : cases) {
        leveler_ = SpeechLeveler();
        run(c.noiseFrames, 0.0005f, 0.0f);
        if (c.freeze)
            leveler_.noteHardwareReduction(1.0f);
        int first = 0;
        for (int frame = 1; frame <= 150 && first == 0; ++frame) {
            run(1, 0.05f, c.probability);
            if (leveler_.boostAllowed())
                first = frame;
        }
        EXPECT_EQ(first, c.firstBoostFrame) << c.name;
    }
}

// A step up to loud speech cuts the gain at the full attack of 3 dB per
// frame until it reaches the target.
TEST_F(SpeechLevelerTest, StepUpAttacksAtThreeDecibelsPerFrame)
{
    run(100, 0.0005f, 0.0f);
    const float before = run(250, 0.02f, 0.95f).back();
    ASSERT_GT(before, 5.0f);

    const std::vector<float> gains = run(30, 0.5f, 0.95f);
    // Power of a 0.5 sine is 0.125 (-9.03 dB); the target brings it to -22 dB.
    const float target = gains.back();
    EXPECT_NEAR(target, -22.0f - 10.0f * std::log10(0.125f), 0.05f);
    // The five-frame median follows the step after three frames; from then
    // on every frame takes the full step until the last one lands.
    const std::vector<float> moves = steps(before, gains);
    for (std::size_t i = 3; i < moves.size(); ++i) {
        if (gains[i] > target + 0.01f) {
            ASSERT_NEAR(moves[i], -3.0f, 1e-4f) << i;
        }
    }
    EXPECT_LT(std::find(gains.begin(), gains.end(), target) - gains.begin(), 12);
}

// A step down to quiet speech releases upward at 0.06 dB per frame below
// 0 dB and 0.03 dB per frame above, until the new target.
TEST_F(SpeechLevelerTest, StepDownReleasesAtBoundedRates)
{
    run(100, 0.0005f, 0.0f);
    // A 0.2 tone (-17 dB) settles at about -5 dB.
    const float before = run(40, 0.2f, 0.95f).back();
    ASSERT_LT(before, -4.0f);

    const std::vector<float> gains = run(400, 0.05f, 0.95f);
    const std::vector<float> moves = steps(before, gains);
    float previous = before;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        ASSERT_GE(moves[i], -1e-6f) << i;
        ASSERT_LE(moves[i], (previous >= 0.0f ? 0.03f : 0.06f) + 1e-5f) << i;
        previous = gains[i];
    }
    const float target = -22.0f - 10.0f * std::log10(0.05f * 0.05f / 2.0f);
    EXPECT_NEAR(gains.back(), target, 0.2f);
}

TEST_F(SpeechLevelerTest, HardwareCreditRecoversFastAfterTheDelay)
{
    run(100, 0.0005f, 0.0f);
    run(60, 0.5f, 0.95f);
    // A 0.12 tone (-21.4 dB) wants about -0.6 dB: credit speeds the way back
    // to a target at or below 0 dB (the reduction also refuses boost for 1 s).
    const float before = run(40, 0.12f, 0.95f).back();
    ASSERT_LT(before, -5.0f);

    leveler_.noteHardwareReduction(3.0f);
    const std::vector<float> moves = steps(before, run(30, 0.12f, 0.95f));
    // 100 ms without credit, then 0.3 dB per frame until the 3 dB are
    // spent, then the ordinary 0.06 dB.
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(moves[i], 0.06f, 1e-4f) << i;
    for (std::size_t i = 9; i < 19; ++i)
        EXPECT_NEAR(moves[i], 0.3f, 1e-4f) << i;
    // The 19th frame spends what rounding left of the credit.
    EXPECT_LT(moves[19], 1e-4f);
    for (std::size_t i = 20; i < moves.size(); ++i)
        EXPECT_NEAR(moves[i], 0.06f, 1e-4f) << i;
}

// Compared with a twin that hears of no reduction: only 3 dB (the control)
// changes anything.
TEST_F(SpeechLevelerTest, HardwareReductionsOutOfRangeAreIgnored)
{
    struct Case {
        float dB;
        bool changes;
    };
    for (const Case c : {Case{3.0f, true}, Case{0.0f, false}, Case{-1.0f, false}, Case{4.5f, false},
                         Case{std::numeric_limits<float>::quiet_NaN(), false},
                         Case{std::numeric_limits<float>::infinity(), false}}) {
        SpeechLeveler noted;
        SpeechLeveler plain;
        std::array<float, frameSamples> a{};
        std::array<float, frameSamples> b{};
        phase_ = 0.0;
        bool differed = false;
        for (int i = 0; i < 90; ++i) {
            const auto frame = tone(i < 40 ? 0.5f : 0.12f);
            if (i == 50)
                noted.noteHardwareReduction(c.dB);
            noted.process(frame, frame, 0.95f, false, true, a);
            plain.process(frame, frame, 0.95f, false, true, b);
            differed = differed || noted.gainDB() != plain.gainDB() || a != b;
        }
        EXPECT_EQ(differed, c.changes) << c.dB;
    }
}

TEST_F(SpeechLevelerTest, LevelingOffReturnsGainToZeroAtPointThreePerFrame)
{
    run(100, 0.0005f, 0.0f);
    const float before = run(30, 0.5f, 0.95f).back();
    ASSERT_LT(before, -12.0f);
    const std::vector<float> gains = run(50, 0.5f, 0.95f, false);
    float expected = before;
    for (float g : gains) {
        expected = std::min(expected + 0.3f, 0.0f);
        ASSERT_NEAR(g, expected, 1e-4f);
    }
    EXPECT_EQ(gains.back(), 0.0f);
}

TEST_F(SpeechLevelerTest, BypassFadesToTheDryInputWithinThreeFrames)
{
    std::array<float, frameSamples> silence{};
    std::vector<float> dry;
    std::vector<float> out;
    for (int i = 0; i < 10; ++i) {
        const auto frame = tone(0.1f);
        leveler_.process(silence, frame, 0.95f, true, true, output_);
        dry.insert(dry.end(), frame.begin(), frame.end());
        out.insert(out.end(), output_.begin(), output_.end());
    }
    // From the third frame on the mix is all dry; the limiter delays it by
    // 96 samples and leaves a 0.1 tone alone.
    for (std::size_t i = 3 * frameSamples + 96; i < out.size(); ++i)
        ASSERT_EQ(out[i], dry[i - 96]) << i;
}

TEST_F(SpeechLevelerTest, OverloadStaysUnderTheCeilingInBothPaths)
{
    for (bool bypass : {false, true}) {
        SpeechLeveler leveler;
        for (int i = 0; i < 20; ++i) {
            const auto frame = tone(10.0f);
            leveler.process(frame, frame, 0.95f, bypass, true, output_);
            for (float s : output_) {
                ASSERT_TRUE(std::isfinite(s));
                ASSERT_LE(std::abs(s), 0.891f);
            }
        }
    }
}

TEST_F(SpeechLevelerTest, NonFiniteSamplesAndProbabilityCountAsSilence)
{
    auto frame = tone(0.1f);
    frame[3] = std::numeric_limits<float>::quiet_NaN();
    frame[7] = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 5; ++i) {
        leveler_.process(frame, frame, std::numeric_limits<float>::quiet_NaN(), false, true, output_);
        for (float s : output_)
            ASSERT_TRUE(std::isfinite(s));
    }
    EXPECT_EQ(leveler_.speechProbability(), 0.0f);
    EXPECT_TRUE(std::isfinite(leveler_.snrDB()));
}

// One frame of samples whose squares overflow (a broken driver, a bad
// gain) costs that frame only: within a second the output is leveled as if
// it had never come.
TEST_F(SpeechLevelerTest, OneFrameOfHugeSamplesIsForgottenWithinASecond)
{
    for (float huge : {1e30f, std::numeric_limits<float>::max(), -1e25f}) {
        SpeechLeveler hit;
        SpeechLeveler control;
        std::array<float, frameSamples> hitOutput{};
        std::array<float, frameSamples> controlOutput{};
        const auto both = [&](int frames, float amplitude) {
            for (int i = 0; i < frames; ++i) {
                const auto frame = tone(amplitude);
                hit.process(frame, frame, 0.95f, false, true, hitOutput);
                control.process(frame, frame, 0.95f, false, true, controlOutput);
            }
        };
        both(200, 0.05f);
        std::array<float, frameSamples> spike{};
        spike.fill(huge);
        hit.process(spike, spike, 0.95f, false, true, hitOutput);
        for (float s : hitOutput)
            ASSERT_TRUE(std::isfinite(s)) << huge;
        for (int i = 0; i < 100; ++i) {
            both(1, 0.05f);
            for (float s : hitOutput)
                ASSERT_TRUE(std::isfinite(s)) << huge;
        }
        for (float figure : {hit.gainDB(), hit.compressionDB(), hit.snrDB()})
            EXPECT_TRUE(std::isfinite(figure)) << huge;
        float hitSum = 0.0f;
        float controlSum = 0.0f;
        for (std::size_t i = 0; i < frameSamples; ++i) {
            hitSum += hitOutput[i] * hitOutput[i];
            controlSum += controlOutput[i] * controlOutput[i];
        }
        ASSERT_GT(controlSum, 0.0f);
        EXPECT_LT(std::abs(10.0f * std::log10(std::max(hitSum, 1e-20f) / controlSum)), 1.0f) << huge;
    }
}

// Refused frames write nothing and leave no trace in later frames.
TEST_F(SpeechLevelerTest, MismatchedBuffersAreRefused)
{
    SpeechLeveler refused;
    SpeechLeveler control;
    const auto frame = tone(0.3f);
    const std::vector<float> shortDry(100, 0.3f);
    std::vector<float> sentinel(frameSamples, 7.0f);
    std::vector<float> shortOutput(479, 7.0f);

    refused.process(frame, shortDry, 0.9f, false, true, sentinel);
    refused.process(std::span<const float>(), std::span<const float>(), 0.9f, false, true, sentinel);
    refused.process(frame, frame, 0.9f, false, true, shortOutput);
    for (float s : sentinel)
        ASSERT_EQ(s, 7.0f);
    for (float s : shortOutput)
        ASSERT_EQ(s, 7.0f);

    std::array<float, frameSamples> a{};
    std::array<float, frameSamples> b{};
    for (int i = 0; i < 20; ++i) {
        const auto next = tone(0.3f);
        refused.process(next, next, 0.9f, false, true, a);
        control.process(next, next, 0.9f, false, true, b);
        ASSERT_EQ(a, b) << i;
    }
}

} // namespace
} // namespace ov
