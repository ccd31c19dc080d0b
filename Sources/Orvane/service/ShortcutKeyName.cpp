/*
 * Resolves a key code by trying three sources in turn: the fixed table, the keyboard layout, and
 * the bare number. The table comes first, so the keys in it read the same under every layout. The
 * number needs no lookup, so a code unknown to both earlier sources still gets a title.
 */
#include "ShortcutKeyName.h"

#include "KeyboardLayout.h"
#include "XkbKeyboardLayout.h"

#include <utility>

namespace ov {

// The returned view points at a string literal, so it stays valid for the life of the program.
std::optional<std::string_view> ShortcutKeyName::fixedName(std::uint16_t keyCode)
{
    // clang-format off
    static constexpr std::pair<std::uint16_t, std::string_view> kNames[] = {
        {36, "Return"},   {48, "Tab"},          {49, "Space"},          {51, "Delete"},       {53, "Escape"},
        {71, "Clear"},    {76, "Keypad Enter"}, {96, "F5"},             {97, "F6"},           {98, "F7"},
        {99, "F3"},       {100, "F8"},          {101, "F9"},            {103, "F11"},         {105, "F13"},
        {106, "F16"},     {107, "F14"},         {109, "F10"},           {111, "F12"},         {113, "F15"},
        {114, "Help"},    {115, "Home"},        {116, "Page Up"},       {117, "Forward Delete"}, {118, "F4"},
        {119, "End"},     {120, "F2"},          {121, "Page Down"},     {122, "F1"},          {123, "Left Arrow"},
        {124, "Right Arrow"}, {125, "Down Arrow"}, {126, "Up Arrow"},
    };
    // clang-format on
    for (const auto& [code, name] : kNames)
        if (code == keyCode)
            return name;
    return std::nullopt;
}

std::string ShortcutKeyName::name(std::uint16_t keyCode)
{
    return name(keyCode, XkbKeyboardLayout::system());
}

std::string ShortcutKeyName::name(std::uint16_t keyCode, const KeyboardLayout* layout)
{
    if (const std::optional<std::string_view> fixed = fixedName(keyCode))
        return std::string(*fixed);
    // A null layout, no translation and an empty one all fall through, so code 200 without a
    // layout becomes "Key 200".
    if (layout)
        if (std::optional<std::string> typed = layout->translate(keyCode); typed && !typed->empty())
            return *typed;
    return "Key " + std::to_string(keyCode);
}

} // namespace ov
