#pragma once
// Text that other programs chose (device names from the sound server, a
// fixture's names) on its way to a terminal, a report or a window. A raw
// line break there forges a line of its own, an escape sequence drives the
// terminal, and a bidirectional override shows the rest of a line reversed.

#include <cstddef>
#include <string>
#include <string_view>

namespace ov {

// C0 (U+0000...U+001F), DEL (U+007F) and C1 (U+0080...U+009F).
constexpr bool isControlCharacter(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The marks and embeddings that change the direction of the text after
// them: ALM, LRM, RLM, U+202A...U+202E and the isolates U+2066...U+2069.
constexpr bool isBidiControl(char32_t cp)
{
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E)
        || (cp >= 0x2066 && cp <= 0x2069);
}

// Every control character shown as its picture (a line feed as U+240A
// "␊", an escape as U+241B "␛", DEL as U+2421 "␡"), C1 characters,
// bidirectional controls and malformed UTF-8 as U+FFFD, and only the first
// `maxCharacters` code points kept.
std::string visibleText(std::string_view text, std::size_t maxCharacters);

// One line of a report or of the diagnostics output: every control
// character (a line break included) becomes a space, malformed UTF-8
// U+FFFD; everything else is kept.
std::string singleLine(std::string_view text);

} // namespace ov
