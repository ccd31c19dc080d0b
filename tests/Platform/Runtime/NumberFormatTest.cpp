/*
 * Checks how numbers become text and back: the shortest digits that restore a double, a fixed
 * number of decimals with or without a plus sign, whole integers, and strict parsing. The table of
 * DescribeCase values is run through describe and shortest, and finite ones are parsed again to
 * prove that no bit of the value was lost. The fixed formats are repeated under several process
 * locales, since printf follows the locale and these functions must not.
 */
#include "NumberFormat.h"

#include "ProcessLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <string>

namespace ov {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The two texts differ only for whole numbers written without an exponent: described keeps a ".0"
// that marks a double, shortest drops it.
struct DescribeCase {
    double value;
    const char* described;
    const char* shortest;
};

class DescribeTest : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeTest, GivesShortestRoundTripDigits)
{
    const auto& c = GetParam();
    EXPECT_EQ(describe(c.value), c.described);
    EXPECT_EQ(shortest(c.value), c.shortest);
    double back = 0.0;
    if (std::isfinite(c.value)) {
        ASSERT_TRUE(parseDouble(describe(c.value), back));
        EXPECT_EQ(back, c.value);
        // Needed beside the comparison above, because -0.0 == 0.0 is true and a lost sign would go
        // unnoticed.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DescribeTest,
                         ::testing::Values(DescribeCase{1.0, "1.0", "1"}, DescribeCase{0.1, "0.1", "0.1"},
                                         DescribeCase{0.25, "0.25", "0.25"}, DescribeCase{1e-7, "1e-07", "1e-07"},
                                         DescribeCase{-0.0, "-0.0", "-0"},
                                         DescribeCase{123456789.0, "123456789.0", "123456789"},
                                         DescribeCase{1e20, "1e+20", "1e+20"},
                                         DescribeCase{0.30000000000000004, "0.30000000000000004", "0.30000000000000004"},
                                         DescribeCase{kNaN, "nan", "nan"}, DescribeCase{-kNaN, "nan", "nan"},
                                         DescribeCase{kInf, "inf", "inf"}, DescribeCase{-kInf, "-inf", "-inf"}),
                         [](const ::testing::TestParamInfo<DescribeCase>& info) {
                             // "-0.0" -> "m0_0": test names take only letters, digits and '_'.
                             std::string name;
                             // Each character that a test name may not hold is mapped, so 1e-07 in
                             // fourth place gives "1em07_3". The index keeps names unique: NaN and
                             // negated NaN are both described as "nan", and GoogleTest refuses
                             // duplicate names.
                             for (const char c : std::string(info.param.described)) {
                                 name += c == '-' ? 'm' : c == '+' ? 'p' : c == '.' ? '_' : c;
                             }
                             return name + "_" + std::to_string(info.index);
                         });

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescribeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DescribeCase& c, std::ostream* out) { *out << c.described; }

TEST(NumberFormatTest, FixedRoundsLikePrintfInTheCLocale)
{
    EXPECT_EQ(fixed(1.005, 2), "1.00"); // 1.005 is 1.00499999... in binary
    EXPECT_EQ(fixed(2.5, 0), "2");      // ties to even, as printf does
    EXPECT_EQ(fixed(-0.04, 1), "-0.0");
    EXPECT_EQ(fixed(48000.0, 3), "48000.000");
    // 301 digits before the point, the point and one decimal make 303 characters, so the result
    // may not be cut to a small fixed buffer.
    EXPECT_EQ(fixed(1e300, 1).size(), 303u);
    EXPECT_EQ(fixed(kNaN, 2), "nan");
    EXPECT_EQ(fixed(0.5, -3), "0"); // negative counts mean none
}

// The fixed formats read the same whatever locale the process runs under.
using FixedFormatLocaleTest = testing::ProcessLocaleTest;

TEST_P(FixedFormatLocaleTest, PlainAndSignedFormatsMatchPrintfInTheCLocale)
{
    if (german()) {
        // The premise: printf itself would write a comma here.
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        // If the German locale were not really in force, the cases below would pass without
        // proving anything, so the test stops here.
        ASSERT_STREQ(text, "0,5");
    }
    struct Case {
        double value;
        int decimals;
        const char* plain;
        const char* withSign;
    };
    // The sign follows the sign bit, not the rounded digits: -0.04 keeps its minus after rounding
    // to zero, and positive zero gets a plus.
    const Case cases[] = {
        {3.0, 1, "3.0", "+3.0"},
        {-2.25, 1, "-2.2", "-2.2"}, // an exact tie rounds to even
        {-0.0, 1, "-0.0", "-0.0"},
        {-0.04, 1, "-0.0", "-0.0"},
        {0.0, 0, "0", "+0"},
        {-12.4, 0, "-12", "-12"},
        {45.6, 0, "46", "+46"},
        {1234567.891, 2, "1234567.89", "+1234567.89"},
        {kInf, 1, "inf", "+inf"},
        {-kInf, 1, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed(c.value, c.decimals), c.plain) << c.value;
        EXPECT_EQ(signedFixed(c.value, c.decimals), c.withSign) << c.value;
    }
    // Twenty digits without group separators, whatever the locale would insert.
    EXPECT_EQ(decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

INSTANTIATE_TEST_SUITE_P(Locales, FixedFormatLocaleTest, testing::processLocales(), testing::processLocaleName);

TEST(NumberFormatTest, DecimalCoversTheWholeRange)
{
    EXPECT_EQ(decimal(0), "0");
    EXPECT_EQ(decimal(-42), "-42");
    // The smallest value has no positive counterpart in 64 bits, so negating it first and then
    // printing the digits would overflow.
    EXPECT_EQ(decimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(NumberFormatTest, ParseDoubleTakesOnlyAWholeNumber)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Rejected are empty text, spaces on either side, trailing characters, hexadecimal and a
    // number beyond the range of double. 1e999 fails rather than turning into infinity.
    const Case cases[] = {{"0.25", true, 0.25}, {"-3", true, -3.0},   {"1e3", true, 1000.0}, {"", false, 0},
                          {" 1", false, 0},     {"1 ", false, 0},     {"1.5x", false, 0},    {"abc", false, 0},
                          {"1e999", false, 0},  {"0x10", false, 0}};
    for (const auto& c : cases) {
        // A marker that no accepted case yields: if it is still there after a failure, parseDouble
        // left its output alone.
        double value = -1.0;
        EXPECT_EQ(parseDouble(c.text, value), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(value, c.value) << c.text;
        else EXPECT_EQ(value, -1.0) << c.text;
    }
}

} // namespace
} // namespace ov
