#include "XkbKeyboardLayout.h"

#include "MacKeyCodes.h"

#include <xkbcommon/xkbcommon.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace ov {
namespace {

// evdev key codes are XKB key codes minus 8, a rule of the "evdev" rules.
constexpr unsigned kXkbEvdevOffset = 8;
// A longer text is no key name; 8 UTF-16 units also bound what the Mac's
// layout translation returns.
constexpr std::size_t kMaxUtf16Units = 8;
// /etc/default/keyboard is a few lines; more is not that file.
constexpr std::streamsize kMaxDefaultsBytes = 64 * 1024;

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Valid UTF-8 only (libxkbcommon's output is); nothing otherwise.
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view text)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6               ? 2
            : (lead >> 4) == 0xE               ? 3
            : (lead >> 3) == 0x1E              ? 4
                                               : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

void appendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

char32_t upperCase(char32_t point)
{
    const xkb_keysym_t upper = xkb_keysym_to_upper(xkb_utf32_to_keysym(point));
    const std::uint32_t mapped = xkb_keysym_to_utf32(upper);
    return mapped != 0 ? mapped : point;
}

const char* orNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

std::unique_ptr<XkbKeyboardLayout> XkbKeyboardLayout::create(const Names& names)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    xkb_rule_names rules { orNull(names.rules), orNull(names.model), orNull(names.layout), orNull(names.variant),
        orNull(names.options) };
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<XkbKeyboardLayout>(new XkbKeyboardLayout(context, keymap, state));
}

XkbKeyboardLayout::XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, xkb_state* state)
    : context_(context)
    , keymap_(keymap)
    , state_(state)
{
}

XkbKeyboardLayout::~XkbKeyboardLayout()
{
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

XkbKeyboardLayout::Names XkbKeyboardLayout::namesFromKeyboardDefaults(std::string_view text)
{
    Names names;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string value = unquoted(trimmed(line.substr(equals + 1)));
        if (key == "XKBMODEL")
            names.model = value;
        else if (key == "XKBLAYOUT")
            names.layout = value;
        else if (key == "XKBVARIANT")
            names.variant = value;
        else if (key == "XKBOPTIONS")
            names.options = value;
    }
    return names;
}

const KeyboardLayout* XkbKeyboardLayout::system()
{
    static const std::unique_ptr<XkbKeyboardLayout> layout = [] {
        std::string text;
        if (std::ifstream file("/etc/default/keyboard"); file) {
            text.resize(static_cast<std::size_t>(kMaxDefaultsBytes));
            file.read(text.data(), kMaxDefaultsBytes);
            text.resize(static_cast<std::size_t>(file.gcount()));
        }
        return create(namesFromKeyboardDefaults(text));
    }();
    return layout.get();
}

std::optional<std::string> XkbKeyboardLayout::translate(std::uint16_t keyCode) const
{
    const std::optional<unsigned> evdev = evdevKeyCodeForMac(keyCode);
    if (!evdev)
        return std::nullopt;
    char buffer[64];
    const int length = xkb_state_key_get_utf8(state_, *evdev + kXkbEvdevOffset, buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    const std::optional<std::vector<char32_t>> points = decodeUtf8(std::string_view(buffer, length));
    if (!points)
        return std::nullopt;
    std::size_t units = 0;
    std::string text;
    for (char32_t point : *points) {
        // Control characters (Return's "\r", Delete's 0x7f) name nothing.
        if (point < 0x20 || (point >= 0x7F && point < 0xA0))
            return std::nullopt;
        units += point >= 0x10000 ? 2 : 1;
        appendUtf8(text, upperCase(point));
    }
    if (units > kMaxUtf16Units)
        return std::nullopt;
    return text;
}

} // namespace ov
