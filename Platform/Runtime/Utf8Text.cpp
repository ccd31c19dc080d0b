#include "Utf8Text.h"

#include <cstdint>

namespace ov {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of a well-formed sequence led by `lead`, and the range its second
// byte must lie in (which rules out overlong forms, surrogates and code
// points above U+10FFFF); 0 for a byte that cannot lead.
struct Lead {
    std::size_t length;
    std::uint8_t low;
    std::uint8_t high;
};

Lead leadOf(std::uint8_t b)
{
    if (b < 0x80)
        return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

std::string replacingInvalidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Lead lead = leadOf(std::uint8_t(bytes[i]));
        if (lead.length == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // How many bytes from i belong to the sequence before it breaks.
        std::size_t good = 1;
        while (good < lead.length && i + good < bytes.size()) {
            const auto b = std::uint8_t(bytes[i + good]);
            const std::uint8_t low = good == 1 ? lead.low : 0x80;
            const std::uint8_t high = good == 1 ? lead.high : 0xBF;
            if (b < low || b > high)
                break;
            ++good;
        }
        if (good == lead.length)
            out.append(bytes.substr(i, good));
        else
            out += replacement;
        i += good;
    }
    return out;
}

} // namespace ov
