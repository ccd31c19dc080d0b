/*
 * These cases pin down how many replacement marks replacingInvalidUtf8 puts in for broken bytes,
 * by comparing its whole result with the expected text, valid neighbours included.
 */
#include "Utf8Text.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(Utf8Text, EachMaximalInvalidSubsequenceBecomesOneReplacement)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // A truncated but so far legal prefix counts as one fault, so E2 82 before A gives one mark.
    // E0 80 AF gives three, because 80 may not follow E0 and each byte then fails alone. The
    // literal is split before "A" since A would otherwise be read as a further hex digit.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII and valid multi-byte text", "ab \xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xA4", "ab \xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xA4"},
        {"a byte that never leads", "\xFF" "x", r + "x"},
        {"two of them", "\xFF\xFE", r + r},
        {"a stray continuation", "a\x80z", "a" + r + "z"},
        {"a cut three-byte sequence", "\xE2\x82" "A", r + "A"},
        {"a cut four-byte sequence at the end", "x\xF0\x9F\x98", "x" + r},
        {"overlong two-byte form", "\xC0\xAF", r + r},
        {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a NUL byte stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replacingInvalidUtf8(c.bytes), c.text);
    }
}

} // namespace
} // namespace ov
