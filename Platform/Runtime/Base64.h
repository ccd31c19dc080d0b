#pragma once
// Base64 of RFC 4648 (the standard alphabet, padded to whole groups of 4).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

std::string encodeBase64(std::span<const std::uint8_t> bytes);
// Strict: only the alphabet, a length that is a multiple of 4, one or two
// '=' only at the very end, and unused bits of the last digit zero, so that
// every byte string has exactly one text. White space, line breaks and
// missing padding are refused. Nothing on any fault.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

} // namespace ov
