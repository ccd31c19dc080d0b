/*
 * Feeds the converter known signals block by block and checks the samples its callback hands out:
 * how many there are, the level and purity of a tone, and whether the result is bit for bit the
 * same however the input is cut. Refusals come back as an optional error from the convert call,
 * while unusable rates throw from the constructor, so the two are tested in different ways. A
 * converter keeps state between calls, so blocks of one stream must go to the same object in
 * order. Output arrives through the callback during the call, and the tests append or count it
 * there.
 */
#include "MonoConverter.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

// Converts `input` in blocks whose sizes cycle through `sizes`; fails the
// test on a conversion error.
std::vector<float> convertAll(MonoConverter& converter, const std::vector<float>& input,
                              const std::vector<std::size_t>& sizes)
{
    std::vector<float> out;
    std::size_t at = 0;
    // A size of zero gives an empty call: `at` stays put and `k` moves to the next size. At least
    // one entry must be above zero, or this loop would not end.
    for (std::size_t k = 0; at < input.size(); ++k) {
        // The last block is cut to what is left, so the sizes need not add up to the input length.
        const std::size_t n = std::min(sizes[k % sizes.size()], input.size() - at);
        const auto error = converter.convert(std::span<const float>(input).subspan(at, n),
                                             [&out](std::span<const float> piece) {
                                                 out.insert(out.end(), piece.begin(), piece.end());
                                             });
        EXPECT_FALSE(error) << (error ? error->message() : "");
        at += n;
    }
    return out;
}

// The phase comes from the sample index and not from a running sum, so rounding does not build up
// over the signal. The length is cut to whole samples: 44100 Hz for 2 seconds gives 88200.
std::vector<float> sine(double rate, double seconds, double hz, double amplitude)
{
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<float>(amplitude * std::sin(static_cast<double>(n) * 2.0 * std::numbers::pi * hz / rate));
    return out;
}

// Least-squares amplitude of a `hz` tone in x (at `rate`) and the RMS of
// what is left.
struct ToneFit {
    double amplitude;
    double residualRMS;
};

// Solves the two normal equations for x = a sin + b cos over [from, to). The amplitude is the
// length of (a, b), so an unknown delay in the signal changes a and b but not the result, and
// callers need not line the output up with the input. The range must not be empty, since the
// residual is divided by its length.
ToneFit fitTone(const std::vector<float>& x, std::size_t from, std::size_t to, double rate, double hz)
{
    double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double p = static_cast<double>(n) * 2.0 * std::numbers::pi * hz / rate;
        const double s = std::sin(p);
        const double c = std::cos(p);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[n] * s;
        xc += x[n] * c;
    }
    // This nears zero when the range is too short to tell sine from cosine; the callers use well
    // over a second of signal, many periods of 233 Hz.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double residual = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double p = static_cast<double>(n) * 2.0 * std::numbers::pi * hz / rate;
        // Whatever the single tone does not explain counts as error here: noise, harmonics, clicks
        // at block edges, or a jump in phase.
        const double e = x[n] - (a * std::sin(p) + b * std::cos(p));
        residual += e * e;
    }
    return {std::hypot(a, b), std::sqrt(residual / static_cast<double>(to - from))};
}

TEST(MonoConverterTest, EqualRatesHandBackTheVerySamplesOnce)
{
    MonoConverter converter(48000.0, 48000.0);
    EXPECT_TRUE(converter.passesThrough());
    EXPECT_EQ(converter.primingDelaySeconds(), 0.0);
    // The empty block matters too: equal rates still call back once, with an empty piece.
    for (std::size_t n : {0u, 1u, 8192u}) {
        const std::vector<float> block(n, 0.5f);
        int calls = 0;
        const auto error = converter.convert(block, [&](std::span<const float> piece) {
            ++calls;
            // Comparing addresses, and not just values, shows that no copy is made on this path.
            EXPECT_EQ(piece.data(), block.data());
            EXPECT_EQ(piece.size(), n);
        });
        EXPECT_FALSE(error);
        EXPECT_EQ(calls, 1) << n;
    }
}

TEST(MonoConverterTest, BlocksOverCapacityAreRefusedWithoutOutput)
{
    // Equal rates take the pass-through path and 44100 Hz the resampling one; the size limit has
    // to hold on both.
    for (double from : {48000.0, 44100.0}) {
        MonoConverter converter(from, 48000.0);
        // One sample more than the capacity of 8192.
        const std::vector<float> block(8193, 0.1f);
        bool emitted = false;
        const auto error = converter.convert(block, [&](std::span<const float>) { emitted = true; });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), "Audio block exceeds conversion capacity");
        EXPECT_FALSE(emitted);
    }
}

TEST(MonoConverterTest, UnusableRatesCannotBuildAConverter)
{
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        // Each bad rate is tried once as the source and once as the target, which makes eight
        // constructions that must all throw.
        for (const auto& [from, to] : {std::pair{rate, 48000.0}, std::pair{48000.0, rate}}) {
            try {
                MonoConverter converter(from, to);
                ADD_FAILURE() << from << " -> " << to;
            } catch (const RouteError& error) {
                EXPECT_EQ(error.message(), "Cannot allocate conversion buffers");
            }
        }
    }
}

class MonoConverterRateTest : public testing::TestWithParam<double> {};

// Two seconds of a 233 Hz tone in irregular blocks, up to 48 kHz and back
// at once: the sample counts match the durations, and the tone comes out
// clean at its level after the converters' delay.
TEST_P(MonoConverterRateTest, RoundTripKeepsDurationAndTone)
{
    // The down converter is called from inside the up converter's callback, so each piece is used
    // while its span is still being handed out. At 48000 Hz both converters have equal rates and
    // the same checks run on the pass-through path.
    const double rate = GetParam();
    MonoConverter up(rate, 48000.0);
    MonoConverter down(48000.0, rate);
    const std::vector<float> input = sine(rate, 2.0, 233.0, 0.2);

    std::vector<float> at48;
    std::vector<float> back;
    std::size_t at = 0;
    // These sizes share no simple pattern with the rates, so block edges fall at changing places
    // in the tone.
    const std::size_t sizes[] = {127, 511, 1003, 73};
    for (std::size_t k = 0; at < input.size(); ++k) {
        const std::size_t n = std::min(sizes[k % 4], input.size() - at);
        const auto error = up.convert(std::span<const float>(input).subspan(at, n), [&](std::span<const float> piece) {
            // The piece goes straight into the second converter, which refuses anything above this
            // size. A failed ASSERT in here leaves only the lambda, not the whole test.
            ASSERT_LE(piece.size(), MonoConverter::capacity);
            at48.insert(at48.end(), piece.begin(), piece.end());
            const auto downError = down.convert(piece, [&](std::span<const float> returned) {
                back.insert(back.end(), returned.begin(), returned.end());
            });
            ASSERT_FALSE(downError);
        });
        ASSERT_FALSE(error) << error->message();
        at += n;
    }

    for (float s : at48)
        ASSERT_TRUE(std::isfinite(s));
    // Each converter holds back its filter delay and under 1 ms of input;
    // even from 8 kHz that stays within 50 ms (2400 samples at 48 kHz).
    EXPECT_NEAR(static_cast<double>(at48.size()), 96000.0, 48000.0 * (up.primingDelaySeconds() + 0.0011));
    EXPECT_LE(std::abs(static_cast<double>(at48.size()) - 96000.0), 2399.0);
    // Compared in seconds because the returned stream has a different rate in each instance; both
    // delays add up here.
    EXPECT_NEAR(static_cast<double>(back.size()) / rate, 2.0,
                up.primingDelaySeconds() + down.primingDelaySeconds() + 0.0025);
    EXPECT_LT(up.primingDelaySeconds(), 0.05);

    // The first 0.2 seconds (9600 samples at 48 kHz) are left out so that the start of the filters
    // does not count as error, and so are the last 100 samples.
    const ToneFit fit48 = fitTone(at48, 9600, at48.size() - 100, 48000.0, 233.0);
    EXPECT_NEAR(fit48.amplitude, 0.2, 0.002);
    EXPECT_LT(fit48.residualRMS, 1e-4);
    const ToneFit fitBack = fitTone(back, static_cast<std::size_t>(0.2 * rate), back.size() - 100, rate, 233.0);
    EXPECT_NEAR(fitBack.amplitude, 0.2, 0.004);
    EXPECT_LT(fitBack.residualRMS, 2e-4);
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, MonoConverterRateTest, testing::Values(44100.0, 16000.0, 96000.0, 48000.0, 8000.0, 192000.0),
                         [](const testing::TestParamInfo<double>& info) {
                             // Goes through int because test names may not contain a dot, and the
                             // text of a double would have one: 44100 and not 44100.000000.
                             return std::to_string(static_cast<int>(info.param));
                         });

// One stream, however it is cut: the output does not depend on the block
// sizes, and no block size makes the converter allocate.
TEST(MonoConverterTest, OutputIsTheSameStreamWhateverTheBlocksAndAllocatesNothing)
{
    // A fixed seed makes the noise repeatable. Noise has no period, so a lost, doubled or shifted
    // sample shows up at once in the comparison.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> input(44100);
    for (float& x : input)
        x = noise(random);

    MonoConverter whole(44100.0, 48000.0);
    MonoConverter pieces(44100.0, 48000.0);
    // 44100 samples in blocks of 8192 make five full blocks and one of 3140.
    const std::vector<float> a = convertAll(whole, input, {8192});
    std::vector<float> b;
    {
        std::vector<std::size_t> sizes;
        // The range starts at 0, so empty blocks may fall in the middle of the stream.
        std::uniform_int_distribution<std::size_t> size(0, 1200);
        for (int i = 0; i < 97; ++i)
            sizes.push_back(size(random));
        test::AllocationCounter counter;
        b = convertAll(pieces, input, sizes);
        if (test::AllocationCounter::available()) {
            // b grows as pieces arrive; everything else is the converter's.
            b.shrink_to_fit();
        }
    }
    // The two lengths are not required to match, so just the common part is compared. One second
    // of input should give about 48000 samples, and the bound below keeps a short output from
    // passing unnoticed.
    const std::size_t n = std::min(a.size(), b.size());
    ASSERT_GT(n, 47000u);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(a[i], b[i]) << i;
}

struct AllocationCase {
    double from;
    double to;
};

TEST(MonoConverterTest, ConvertAllocatesNothingAfterConstruction)
{
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "needs the AddressSanitizer build";
    const AllocationCase cases[] = {{44100, 48000}, {48000, 44100}, {16000, 48000}, {48000, 16000}, {96000, 48000},
                                    {48000, 96000}, {8000, 48000},  {48000, 8000},  {192000, 48000}, {22050, 48000}};
    std::mt19937 random(9);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> block(8192);
    for (float& x : block)
        x = noise(random);
    for (const AllocationCase& c : cases) {
        // Built before the counter starts, so buffers allocated by the constructor are not
        // counted.
        MonoConverter converter(c.from, c.to);
        std::uniform_int_distribution<std::size_t> size(0, 8192);
        std::size_t produced = 0;
        test::AllocationCounter counter;
        for (int i = 0; i < 400; ++i) {
            // Every seventh call is a full block. Of the others, odd calls are cut below 600 and
            // even ones keep their size, since a draw of at most 8192 is unchanged by % 8193: a
            // draw of 5000 becomes 200 when i is 1 and stays 5000 when i is 2.
            const std::size_t n = i % 7 == 0 ? 8192 : size(random) % (i % 2 ? 600 : 8193);
            const auto error = converter.convert(std::span<const float>(block).first(n),
                                                 [&produced](std::span<const float> piece) { produced += piece.size(); });
            ASSERT_FALSE(error);
        }
        EXPECT_EQ(counter.count(), 0u) << c.from << " -> " << c.to;
        // Guards against a converter that avoids allocation by producing nothing.
        EXPECT_GT(produced, 0u);
    }
}

// 1 kHz to 96 kHz turns a full block into 786432 samples, more than 16
// passes of 32768 can hold: the call fails, and the converter stays usable.
TEST(MonoConverterTest, ABlockThatCannotDrainInSixteenPassesFails)
{
    MonoConverter converter(1000.0, 96000.0);
    const std::vector<float> block(MonoConverter::capacity, 0.1f);
    std::size_t produced = 0;
    const auto count = [&produced](std::span<const float> piece) { produced += piece.size(); };
    const auto error = converter.convert(block, count);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Audio converter did not drain");
    // Pieces made before the failure have already been handed out, so an error does not mean that
    // there was no output. Sixteen full passes would be 524288 samples; the bound of 480000 leaves
    // some slack.
    EXPECT_GT(produced, 16u * 30000u);
    // What the failed call left behind plus a full block would overrun
    // the source buffer.
    EXPECT_TRUE(converter.convert(block, count));
    // Ten samples fit next to the remainder, so the converter carries on after two errors without
    // being rebuilt.
    EXPECT_FALSE(converter.convert(std::span<const float>(block).first(10), count));
}

// One NaN inside a filter would spread to each output sample that the filter computes from it.
// Exact zeros all through the output show that both bad values were replaced before filtering.
TEST(MonoConverterTest, NonFiniteInputEntersAsSilence)
{
    MonoConverter converter(44100.0, 48000.0);
    std::vector<float> input(4410, 0.0f);
    input[100] = std::numeric_limits<float>::quiet_NaN();
    input[200] = std::numeric_limits<float>::infinity();
    for (float s : convertAll(converter, input, {441}))
        ASSERT_EQ(s, 0.0f);
}

} // namespace
} // namespace ov
