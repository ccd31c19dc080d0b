#include "ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

TEST(ShownTextTest, OutsideTextShowsItsControlsAndIsCut)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        { "USB Audio Device", 256, "USB Audio Device" },
        // A line break and an escape sequence show as their pictures.
        { "Evil\nOrvane Mic", 256, "Evil\u240AOrvane Mic" },
        { "\x1b[2Jx\r", 256, "\u241B[2Jx\u240D" },
        { std::string("a\0b", 3), 256, "a\u2400b" },
        { "del\x7F", 256, "del\u2421" },
        // C1 controls (here NEL and CSI) and direction overrides are
        // replaced; other marks stay.
        { "a\xC2\x85" "b\xC2\x9B" "c", 256, "a\uFFFDb\uFFFDc" },
        { "abc\u202Egpj.exe", 256, "abc\uFFFDgpj.exe" },
        { "\u2066x\u2069\u200F", 256, "\uFFFDx\uFFFD\uFFFD" },
        { "Mikrofon \u00E9\u0301 \U0001F3A4", 256, "Mikrofon \u00E9\u0301 \U0001F3A4" },
        // Malformed UTF-8 never passes raw.
        { "a\xFF\xC3", 256, "a\uFFFD\uFFFD" },
        // The cut counts code points, never splitting one.
        { std::string(300, 'n'), 256, std::string(256, 'n') },
        { "\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9" },
        { "\n\n\n", 2, "\u240A\u240A" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleText(c.text, c.limit), c.expected) << c.text;
}

TEST(ShownTextTest, ALineKeepsEverythingButItsControls)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        { "METRICS frames=4800 in=-20.0dBFS", "METRICS frames=4800 in=-20.0dBFS" },
        { "a\nb\r\nc\td", "a b  c d" },
        { "\x1b[31mred\x7F", " [31mred " },
        { "x\xC2\x9B" "y", "x y" },
        { "Mikrofon \u00E9 \u240A", "Mikrofon \u00E9 \u240A" },
        { "bad\xFF", "bad\uFFFD" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleLine(c.text), c.expected) << c.text;
}

} // namespace
} // namespace ov
