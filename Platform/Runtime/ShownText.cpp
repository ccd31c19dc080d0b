/*
 * Decodes text into code points, replaces those that would disturb a display and encodes the
 * result; printable ASCII skips the decoding.
 */
#include "ShownText.h"

#include "Utf8.h"

#include <algorithm>

namespace ov {

namespace {

bool plainAscii(std::string_view text)
{
    // Bytes from 0x80 up fail either way: as negative values if char is signed, else as above
    // 0x7E.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

std::string visibleText(std::string_view text, std::size_t maxCharacters)
{
    // A code point takes at least one byte, so a text this short needs no cutting.
    if (text.size() <= maxCharacters && plainAscii(text))
        return std::string(text);
    std::string out;
    out.reserve(std::min(text.size(), maxCharacters * 4));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < maxCharacters; ++kept) {
        char32_t cp = utf8::decode(text, i);
        if (cp < 0x20)
            cp += 0x2400; // the Control Pictures block mirrors C0 in order
        else if (cp == 0x7F)
            cp = 0x2421;
        else if (isControlCharacter(cp) || isBidiControl(cp))
            cp = utf8::replacement;
        utf8::encode(cp, out);
    }
    return out;
}

std::string singleLine(std::string_view text)
{
    if (plainAscii(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Decoding advances i, so the loop has no step.
        const char32_t cp = utf8::decode(text, i);
        utf8::encode(isControlCharacter(cp) ? U' ' : cp, out);
    }
    return out;
}

} // namespace ov
