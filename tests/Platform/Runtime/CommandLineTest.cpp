/*
 * Checks option lookup and number conversion separately. CommandLine compares whole arguments and
 * hands back the next one as text, even if that looks like an option; number then passes this text
 * through toNumber, which must use all of it or give nullopt.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

TEST(CommandLine, MatchesWholeArgumentsAndTakesTheValueAfterTheFirstOccurrence)
{
    // "--seconds" stands at index 1 and again at 3. Its value is index 2, "--observe"; the 8 after
    // the second one is not reached.
    const char* argv[] = { "--self-test", "--seconds", "--observe", "--seconds", "8", "--Observe", "--level=3",
        "--paired-levels" };
    const CommandLine line(int(std::size(argv)), argv);

    struct Case {
        const char* option;
        bool present;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        { "--self-test", true, "--seconds" }, // the program path takes part too
        { "--seconds", true, "--observe" }, // the first occurrence's value, whatever it is
        { "--observe", true, "--seconds" },
        { "--Observe", true, "--level=3" },
        { "--OBSERVE", false, std::nullopt }, // case-sensitive
        { "--level", false, std::nullopt }, // no name=value form
        { "--paired", false, std::nullopt }, // no prefixes
        { "--paired-levels", true, std::nullopt }, // last: no value
        { "8", true, "--Observe" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.has(c.option), c.present) << c.option;
        EXPECT_EQ(line.value(c.option), c.value) << c.option;
    }
    EXPECT_EQ(CommandLine({ "receiver", "--seconds", "8" }).number("--seconds"), 8.0);
    // An unreadable value and a missing one both give nullopt, so number alone cannot tell them
    // apart.
    EXPECT_EQ(CommandLine({ "receiver", "--seconds", "abc" }).number("--seconds"), std::nullopt);
    EXPECT_EQ(CommandLine({ "receiver", "--seconds" }).number("--seconds"), std::nullopt);
}

TEST(CommandLine, ConvertsTheWholeTextToANumber)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> value; // NaN checked apart
    };
    // Hexadecimal exponents are powers of two: 0x1p3 is 1 * 8, and 0X1.8P1 is 1.5 * 2 = 3. 1e999
    // is too large for a double and becomes infinity, not a refusal.
    const Case cases[] = {
        { "8", 8 },
        { "7.5", 7.5 },
        { "-2.5", -2.5 },
        { "+3", 3 },
        { ".5", 0.5 },
        { "1e3", 1000 },
        { "0x1p3", 8 },
        { "0x10", 16 },
        { "0X1.8P1", 3 },
        { "inf", inf },
        { "-inf", -inf },
        { "Infinity", inf },
        { "1e999", inf },
        { "", std::nullopt },
        { " 8", std::nullopt },
        { "8 ", std::nullopt },
        { "\t8", std::nullopt },
        { "8abc", std::nullopt },
        { "abc", std::nullopt },
        { "1,5", std::nullopt },
        { "0x", std::nullopt },
        { "--5", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLine::toNumber(c.text), c.value) << '"' << c.text << '"';
    // NaN never equals itself, so the table's EXPECT_EQ could not check it.
    for (const char* text : { "nan", "NaN", "-nan" }) {
        const auto value = CommandLine::toNumber(text);
        ASSERT_TRUE(value) << text;
        EXPECT_TRUE(std::isnan(*value)) << text;
    }
    // The length 2 keeps the null character in the string; built from the literal alone it would
    // be a plain "8" and convert.
    EXPECT_EQ(CommandLine::toNumber(std::string("8\0", 2)), std::nullopt);
}

} // namespace
} // namespace ov
