/*
 * Checks jsonText() from both sides: the exact bytes it writes for valid values, and the
 * VerificationError it throws for values with no JSON form. Comparing whole strings pins key
 * order, spacing and escapes together.
 */
#include "JsonText.h"
#include "VerificationError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

namespace ov {
namespace {

using nlohmann::json;

TEST(JsonText, WritesCompactTextWithSortedKeysAndEscapedSlashes)
{
    struct Case {
        json value;
        const char* text;
    };
    // A braced list of pairs that each start with a string becomes a JSON object, while an empty
    // array has to be spelled json::array(). The keys are given out of order on purpose, so that
    // sorting shows in the text.
    const Case cases[] = {
        { json::object(), "{}" },
        // Byte order: upper case before lower case, UTF-8 after ASCII, at
        // every level.
        { { { "b", 1 }, { "a", { { "z", true }, { "B", false }, { "é", nullptr } } }, { "A", json::array() } },
            R"({"A":[],"a":{"B":false,"z":true,"é":null},"b":1})" },
        { { { "scope", "HAL sample/host timestamp; AI-app" }, { "path/key", "/" } },
            R"({"path\/key":"\/","scope":"HAL sample\/host timestamp; AI-app"})" },
        { { { "absent", jsonOrNull(std::optional<double>()) }, { "present", jsonOrNull(std::optional<int>(3)) } },
            R"({"absent":null,"present":3})" },
        { { { "big", std::numeric_limits<std::uint64_t>::max() }, { "negative", -10874 }, { "half", 0.5 },
              { "whole", 5.0 } },
            R"({"big":18446744073709551615,"half":0.5,"negative":-10874,"whole":5.0})" },
        { { { "text", "quote \" backslash \\ line\n" } }, R"({"text":"quote \" backslash \\ line\n"})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonText(c.value), c.text);
}

TEST(JsonText, RefusesWhatJsonCannotHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The json type itself stores these values without complaint, so the refusal has to come from
    // jsonText(). A bad number counts at depth too, and the byte 0xFF occurs in no valid UTF-8
    // text.
    const json cases[] = {
        { { "level", nan } },
        { { "outer", { { "inner", json::array({ 1.0, -inf }) } } } },
        json(inf),
        { { "name", "\xFF\xFE" } },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THROW(jsonText(cases[i]), VerificationError) << "case " << i;
}

} // namespace
} // namespace ov
