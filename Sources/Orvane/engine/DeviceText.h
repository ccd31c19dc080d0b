#pragma once
// Text rules of the device model: case-insensitive containment and the
// file-browser order of device names.

#include <string>
#include <string_view>

namespace ov {

// Lower case of ASCII and of the Latin-1 and Latin Extended-A letters
// (UTF-8); other characters unchanged.
std::string lowercased(std::string_view text);

// True when `text` contains `word`, ignoring case as lowercased() does.
bool containsIgnoringCase(std::string_view text, std::string_view word);

// The order a file browser shows names in: letters compare ignoring case,
// runs of digits by their value ("Mic 2" before "Mic 10"); names equal by
// that rule compare lower case first, then byte by byte. Negative, zero or
// positive like strcmp.
int localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace ov
