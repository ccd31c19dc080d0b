/*
 * Runs signals through the limiter one sample at a time and checks the delayed output, the gain
 * and the peak estimate. Each call returns one sample, which entered 96 calls earlier, so the gain
 * has 2 ms at 48 kHz to come down before a peak leaves. Quiet signals must come out bit for bit,
 * loud ones must stay at or below the target, and a single impulse shows the exact shape of attack
 * and release. The limiter keeps its state between calls, so each test makes a new one.
 */
#include "PeakSafety.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

constexpr float targetPeak = 0.6309573f; // -4 dBFS

// Gives one output per input, so out[i] belongs to input[i - 96]. Nothing is flushed: the last 96
// inputs stay in the limiter.
std::vector<float> run(PeakSafety& limiter, const std::vector<float>& input)
{
    std::vector<float> out;
    out.reserve(input.size());
    for (float x : input)
        out.push_back(limiter.sample(x));
    return out;
}

std::vector<float> sine(std::size_t n, double hz, double amplitude, double phase = 0.0)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0 + phase));
    return out;
}

// Exact equality holds only if the gain is exactly 1 for the whole run; even a tiny reduction
// would change the low bits.
TEST(PeakSafetyTest, QuietInputLeavesDelayedAndUnchanged)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> quiet(-0.1f, 0.1f);
    std::vector<float> input(2000);
    for (float& x : input)
        x = quiet(random);

    PeakSafety limiter;
    const std::vector<float> out = run(limiter, input);

    // The delay line starts out filled with zeros, and these come out first.
    for (std::size_t i = 0; i < 96; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    for (std::size_t i = 96; i < out.size(); ++i)
        ASSERT_EQ(out[i], input[i - 96]) << i;
    EXPECT_EQ(limiter.gain(), 1.0f);
    EXPECT_EQ(limiter.reductionDB(), 0.0f);
}

// The jump from silence to 0.5 is the interesting part: the peak estimate must not overshoot the
// target of about 0.631 there, or the gain would drop.
TEST(PeakSafetyTest, ConstantBelowTargetPassesUnchanged)
{
    PeakSafety limiter;
    const std::vector<float> out = run(limiter, std::vector<float>(1000, 0.5f));
    for (std::size_t i = 96; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.5f) << i;
    EXPECT_EQ(limiter.gain(), 1.0f);
    EXPECT_EQ(limiter.reductionDB(), 0.0f);
}

struct LoudCase {
    std::string name;
    std::function<std::vector<float>()> make;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoudCase. Failures then show the name of the signal.
void PrintTo(const LoudCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeakSafetyLoudTest : public testing::TestWithParam<LoudCase> {};

// The look-ahead turns every peak down to -4 dBFS before it leaves the
// delay line, so the hard clamp at 0.891 is only a backstop.
TEST_P(PeakSafetyLoudTest, NoSampleLeavesAboveTheTargetPeak)
{
    PeakSafety limiter;
    const std::vector<float> out = run(limiter, GetParam().make());
    float largest = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        largest = std::max(largest, std::abs(out[i]));
    }
    // The small factor leaves room for float rounding when a sample is multiplied by its gain.
    EXPECT_LE(largest, targetPeak * 1.000001f);
    EXPECT_LE(largest, PeakSafety::ceiling);
    // Without a lower bound, a limiter that mutes everything would pass.
    EXPECT_GT(largest, 0.3f) << "the signal should still come through";
}

// The signals differ in what makes them hard: a crest between samples (12 kHz), a period of 1200
// samples that is far longer than the look-ahead (40 Hz), dense clipping, lone spikes, bad values,
// and a sign change on each sample.
INSTANTIATE_TEST_SUITE_P(
    Signals, PeakSafetyLoudTest,
    testing::Values(
        LoudCase{"sine1k_x2", [] { return sine(9600, 1000.0, 2.0); }},
        LoudCase{"sine12k_x1", [] { return sine(9600, 12000.0, 1.0, 0.785398); }},
        LoudCase{"sine40Hz_x8", [] { return sine(19200, 40.0, 8.0); }},
        LoudCase{"clipped_noise",
                 [] {
                     std::mt19937 random(11);
                     std::normal_distribution<float> noise(0.0f, 1.5f);
                     std::vector<float> v(9600);
                     for (float& x : v)
                         x = std::clamp(noise(random), -1.0f, 1.0f);
                     return v;
                 }},
        LoudCase{"impulses_of_12",
                 [] {
                     std::vector<float> v(9600, 0.0f);
                     // Impulses fall at 200, 533, 866 and so on, with i / 333 giving 0, 1, 2, so
                     // the sign alternates from -12. They are further apart than the 96-sample
                     // delay, so at most one is inside at a time.
                     for (std::size_t i = 200; i < v.size(); i += 333)
                         v[i] = (i / 333) % 2 ? 12.0f : -12.0f;
                     return v;
                 }},
        LoudCase{"non_finite_among_loud",
                 [] {
                     std::vector<float> v = sine(4800, 300.0, 1.2);
                     v[500] = std::numeric_limits<float>::infinity();
                     v[900] = -std::numeric_limits<float>::infinity();
                     v[1300] = std::numeric_limits<float>::quiet_NaN();
                     return v;
                 }},
        LoudCase{"alternating_full_scale",
                 [] {
                     std::vector<float> v(4800);
                     for (std::size_t i = 0; i < v.size(); ++i)
                         v[i] = i % 2 ? 1.0f : -1.0f;
                     return v;
                 }}),
    [](const testing::TestParamInfo<LoudCase>& info) { return info.param.name; });

TEST(PeakSafetyTest, ImpulseAttacksWithinTheLookAheadThenReleasesSlowly)
{
    PeakSafety limiter;
    // Fills the delay line with silence, so the impulse is the only peak the limiter can see.
    for (int i = 0; i < 200; ++i)
        limiter.sample(0.0f);

    std::vector<float> gains;
    std::vector<float> out;
    // The impulse is index 0 in both vectors, so it leaves at out[96], and gains[t] is the gain
    // after t + 1 samples counted from the impulse.
    out.push_back(limiter.sample(1.0f));
    gains.push_back(limiter.gain());
    for (int i = 0; i < 2000; ++i) {
        out.push_back(limiter.sample(0.0f));
        gains.push_back(limiter.gain());
    }

    // 1/48 per sample from 1 down to the -4 dBFS target, reached after 18.
    for (std::size_t t = 0; t < 30; ++t) {
        // At t = 0 this is 0.9792 and at t = 16 it is 0.6458. At t = 17 the line would give 0.625,
        // which is below the target, so the target holds from there.
        const float expected = std::max(targetPeak, 1.0f - static_cast<float>(t + 1) * 0.020833334f);
        EXPECT_NEAR(gains[t], expected, 2e-6f) << t;
    }
    // The impulse leaves the delay line at exactly the target.
    EXPECT_NEAR(out[96], targetPeak, 1e-6f);
    EXPECT_NEAR(limiter.reductionDB(), -20.0f * std::log10(gains.back()), 1e-4f);

    // Afterwards the gain only recovers, by at most 0.0001736 of the
    // remaining distance per sample.
    for (std::size_t t = 97; t < gains.size(); ++t) {
        ASSERT_GE(gains[t], gains[t - 1]) << t;
        ASSERT_LE(gains[t] - gains[t - 1], (1.0f - gains[t - 1]) * 0.0001736f + 1e-7f) << t;
    }
    EXPECT_LT(gains.back(), 0.95f);
}

TEST(PeakSafetyTest, InterSamplePeakRaisesTheEstimate)
{
    // A quarter-rate sine sampled 45 degrees off its crest: every sample is
    // 0.707 of the true peak, which lies halfway between two samples.
    PeakSafety limiter;
    // At 12 kHz there are four samples per period, each at 0.5 x 0.707 = 0.354, while the wave
    // itself reaches 0.5. An estimate above 0.48 cannot come from the sample values alone.
    const std::vector<float> input = sine(480, 12000.0, 0.5, std::numbers::pi / 4.0);
    float largestSample = 0.0f;
    for (float x : input) {
        limiter.sample(x);
        largestSample = std::max(largestSample, std::abs(x));
    }
    EXPECT_LT(largestSample, 0.36f);
    EXPECT_GT(limiter.estimatedPeak(), 0.48f);
}

TEST(PeakSafetyTest, NonFiniteInputCountsAsSilence)
{
    PeakSafety limiter;
    std::vector<float> input(400, 0.0f);
    input[10] = std::numeric_limits<float>::infinity();
    input[20] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> out = run(limiter, input);
    for (float y : out)
        ASSERT_EQ(y, 0.0f);
    // An infinity taken as a peak would have pulled the gain down, so this also covers the gain
    // path and not just the output.
    EXPECT_EQ(limiter.gain(), 1.0f);
}

} // namespace
} // namespace ov
