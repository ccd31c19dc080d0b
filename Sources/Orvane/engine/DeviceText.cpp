#include "DeviceText.h"

#include "Utf8.h"

#include <cstdint>

namespace ov {

namespace {

// Decodes one UTF-8 code point at `i`, advancing it; malformed bytes come
// back one at a time as themselves.
char32_t decode(std::string_view text, std::size_t& i)
{
    const auto lead = std::uint8_t(text[i]);
    std::size_t length = lead < 0x80 ? 1
        : (lead >> 5) == 0x6         ? 2
        : (lead >> 4) == 0xE         ? 3
        : (lead >> 3) == 0x1E        ? 4
                                     : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return lead;
    }
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = std::uint8_t(text[i + k]);
        if ((next >> 6) != 0x2) {
            ++i;
            return lead;
        }
        point = (point << 6) | (next & 0x3F);
    }
    i += length;
    return point;
}

char32_t lower(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    // Latin-1: À...Þ except ×.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    // Latin Extended-A pairs upper/lower at even/odd code points, with the
    // run 0x139...0x148 and 0x179...0x17E shifted by one.
    if (c >= 0x100 && c <= 0x137)
        return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c % 2 == 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177)
        return c | 1;
    return c;
}

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// The base letter of a Latin-1 lower-case letter with an accent.
char32_t withoutAccent(char32_t c)
{
    static constexpr char32_t kBase[32]
        = { U'a', U'a', U'a', U'a', U'a', U'a', 0xE6, U'c', U'e', U'e', U'e', U'e', U'i', U'i', U'i', U'i', 0xF0, U'n',
              U'o', U'o', U'o', U'o', U'o', 0xF7, U'o', U'u', U'u', U'u', U'u', U'y', 0xFE, U'y' };
    return c >= 0xE0 && c <= 0xFF ? kBase[c - 0xE0] : c;
}

enum class Strength { letters, accents, letterCase };

// One character's weight at a strength.
std::uint64_t weight(char32_t c, Strength strength)
{
    const char32_t lowered = lower(c);
    switch (strength) {
    case Strength::letters:
        return withoutAccent(lowered);
    case Strength::accents:
        return lowered;
    case Strength::letterCase:
        return (std::uint64_t(lowered) << 1) | (c != lowered ? 1 : 0);
    }
    return c;
}

// Compares at one strength; runs of digits compare by their value.
int compareAt(std::string_view a, std::string_view b, Strength strength)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(char32_t(std::uint8_t(a[i]))) && isDigit(char32_t(std::uint8_t(b[j])))) {
            auto digits = [](std::string_view text, std::size_t& at) {
                while (at < text.size() && text[at] == '0')
                    ++at;
                const std::size_t first = at;
                while (at < text.size() && isDigit(char32_t(std::uint8_t(text[at]))))
                    ++at;
                return text.substr(first, at - first);
            };
            const std::string_view da = digits(a, i);
            const std::string_view db = digits(b, j);
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int order = da.compare(db))
                return order < 0 ? -1 : 1;
            continue;
        }
        const std::uint64_t wa = weight(decode(a, i), strength);
        const std::uint64_t wb = weight(decode(b, j), strength);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

} // namespace

std::string lowercased(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        utf8::encode(lower(decode(text, i)), out);
    return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view word)
{
    return lowercased(text).find(lowercased(word)) != std::string::npos;
}

int localizedStandardCompare(std::string_view a, std::string_view b)
{
    // Three passes, as a collation does: letters alone (case and accents
    // ignored), then accents, then case (lower case first).
    for (const Strength strength : { Strength::letters, Strength::accents, Strength::letterCase })
        if (const int order = compareAt(a, b, strength))
            return order;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

} // namespace ov
