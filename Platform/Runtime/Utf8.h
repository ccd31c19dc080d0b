#pragma once
// UTF-8 one code point at a time. Malformed input (a stray continuation
// byte, a truncated or overlong sequence, a surrogate, a value above
// U+10FFFF) decodes as U+FFFD and consumes one byte, so every byte of the
// text is accounted for and nothing raw passes through a decode and
// re-encode.

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// Decodes the code point at `i` and advances `i` past it. `i` < size.
char32_t decode(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of `cp` (a valid scalar value).
void encode(char32_t cp, std::string& out);

// Bytes of the UTF-8 form of `cp`: 1 to 4.
constexpr std::size_t encodedLength(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

} // namespace ov::utf8
