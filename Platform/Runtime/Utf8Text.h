#pragma once
// Text from outside (another program's output) as valid UTF-8.

#include <string>
#include <string_view>

namespace ov {

// `bytes` with each maximal invalid subsequence replaced by one U+FFFD, the
// Unicode Standard's recommended practice ("E2 82 41" gives U+FFFD then
// "A"; "FF FE" gives two). Valid text comes back unchanged.
std::string replacingInvalidUtf8(std::string_view bytes);

} // namespace ov
