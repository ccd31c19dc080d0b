/*
 * Checks how a Mac key code is named under an XKB layout, and how the layout names are taken from
 * the text of a keyboard defaults file. The naming test needs the machine's XKB data and skips
 * without it; the parsing test works on a literal string.
 */
#include "XkbKeyboardLayout.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// Hands back null instead of skipping by itself: GTEST_SKIP returns from the function it stands
// in, so the test body has to do it.
std::unique_ptr<XkbKeyboardLayout> layoutOrSkip(const char* layout)
{
    return XkbKeyboardLayout::create({ "evdev", "pc105", layout, "", "" });
}

TEST(XkbKeyboardLayoutTest, NamesTheKeyAsItsLayoutTypesItInUpperCase)
{
    const auto us = layoutOrSkip("us");
    const auto de = layoutOrSkip("de");
    if (!us || !de)
        GTEST_SKIP() << "no XKB data on this machine";
    // The arguments are Mac key codes, which name positions: 6 is Z on the US layout and Y on the
    // German one.
    EXPECT_EQ(us->translate(0), "A");
    EXPECT_EQ(us->translate(6), "Z");
    EXPECT_EQ(us->translate(18), "1");
    EXPECT_EQ(us->translate(41), ";");
    // The German layout swaps Y and Z and has umlauts.
    EXPECT_EQ(de->translate(6), "Y");
    EXPECT_EQ(de->translate(41), "Ö");
    // Keys that type control characters or nothing name nothing.
    EXPECT_EQ(us->translate(36), std::nullopt);
    EXPECT_EQ(us->translate(51), std::nullopt);
    EXPECT_EQ(us->translate(56), std::nullopt);
    EXPECT_EQ(us->translate(52), std::nullopt);
}

TEST(XkbKeyboardLayoutTest, ReadsTheSystemKeyboardDefaultsAsData)
{
    // The input mixes double, single and no quotes, leading blanks and a carriage return, and the
    // values must come out bare. The command substitution must leave the rules empty, not be run
    // or copied.
    const auto names = XkbKeyboardLayout::namesFromKeyboardDefaults("# KEYBOARD CONFIGURATION FILE\n"
                                                                    "XKBMODEL=\"pc105\"\n"
                                                                    "  XKBLAYOUT='de,us'\n"
                                                                    "XKBVARIANT=nodeadkeys\r\n"
                                                                    "XKBOPTIONS=\"\"\n"
                                                                    "BACKSPACE=\"guess\"\n"
                                                                    "XKBRULES=$(rm -rf /)\n");
    EXPECT_EQ(names.model, "pc105");
    EXPECT_EQ(names.layout, "de,us");
    EXPECT_EQ(names.variant, "nodeadkeys");
    EXPECT_EQ(names.options, "");
    EXPECT_EQ(names.rules, "");
}

} // namespace
} // namespace ov
