/*
 * Checks the order in which a key code gets its name: a fixed name, then the layout's text, then
 * "Key" with the number. A layout backed by a table makes the results independent of the machine's
 * keyboard.
 */
#include "ShortcutKeyName.h"
#include "KeyboardLayout.h"

#include <gtest/gtest.h>

#include <map>

namespace ov {
namespace {

class TableLayout final : public KeyboardLayout {
public:
    explicit TableLayout(std::map<std::uint16_t, std::string> texts)
        : texts_(std::move(texts))
    {
    }
    std::optional<std::string> translate(std::uint16_t keyCode) const override
    {
        const auto it = texts_.find(keyCode);
        return it == texts_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::map<std::uint16_t, std::string> texts_;
};

TEST(ShortcutKeyNameTest, FixedNamesWinOverTheLayoutWhichWinsOverTheCode)
{
    // Key 122 has a text here to show that F1 still wins. The empty text of key 7 counts as none,
    // just like the absent key 50.
    const TableLayout layout({ { 122, "X" }, { 0, "Q" }, { 41, "Ö" }, { 7, "" } });
    const std::pair<std::uint16_t, std::string> cases[] = {
        { 122, "F1" },
        { 36, "Return" },
        { 76, "Keypad Enter" },
        { 117, "Forward Delete" },
        { 126, "Up Arrow" },
        { 0, "Q" },
        { 41, "Ö" },
        { 7, "Key 7" },
        { 50, "Key 50" },
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(ShortcutKeyName::name(code, &layout), name) << code;
    // The layout may be null; fixed names still work and other keys get their number.
    EXPECT_EQ(ShortcutKeyName::name(50, nullptr), "Key 50");
    EXPECT_EQ(ShortcutKeyName::name(122, nullptr), "F1");
}

TEST(ShortcutKeyNameTest, ThirtyThreeKeysHaveFixedNames)
{
    int named = 0;
    // Each code with a fixed name adds one, so adding or removing a name changes the total.
    for (std::uint16_t code = 0; code < 256; ++code)
        named += ShortcutKeyName::fixedName(code).has_value();
    EXPECT_EQ(named, 33);
}

} // namespace
} // namespace ov
