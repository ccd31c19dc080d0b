/*
 * Makes, reads and writes identifiers held as sixteen bytes. Writing and parsing agree on one
 * layout, so what text() returns parses back to the same bytes. Parsing is all or nothing: a wrong
 * length, a misplaced hyphen or a character that is not hexadecimal gives an empty optional, not a
 * partly filled value.
 */
#include "Uuid.h"

#include <random>

namespace ov {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
// Positions of the hyphens in the 36-character form.
constexpr bool isHyphenPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::random()
{
    // Identity only, not a secret: the system's random device is plenty.
    std::random_device device;
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // One 32-bit draw fills four bytes, lowest byte first, so four draws cover all sixteen.
        const std::uint32_t word = device();
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    // Must start at zero, since the digits are ORed in below.
    Bytes bytes {};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // The first digit of a pair goes to the high half: "E6" makes 0xE0, then 0xE6. The length
        // and hyphen checks leave 32 digits, so the index stays within 0 to 15.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (value << (nibble % 2 == 0 ? 4 : 0)));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const
{
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Bytes 4, 6, 8 and 10 start at characters 8, 13, 18 and 23 once the earlier hyphens are
        // counted, matching isHyphenPosition().
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kDigits[bytes_[i] >> 4];
        out += kDigits[bytes_[i] & 0x0F];
    }
    return out;
}

} // namespace ov
