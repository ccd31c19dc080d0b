#include "NumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace ov {

namespace {

// std::to_chars writes "-nan" for a negative NaN; texts show one "nan".
std::string nonFinite(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    return value < 0 ? "-inf" : "inf";
}

// 20 digits and a sign hold every 64-bit integer.
template <typename Integer>
std::string integerText(Integer value)
{
    std::array<char, 24> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

} // namespace

std::string shortest(double value)
{
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    // 24 characters hold the longest shortest form ("-2.2250738585072014e-308").
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

std::string describe(double value)
{
    std::string text = shortest(value);
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string fixed(double value, int decimals)
{
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    // 1.8e308 has 309 integral digits; 100 decimals is beyond any format
    // the program uses (the most is 6).
    const int places = std::clamp(decimals, 0, 100);
    std::array<char, 320 + 100> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
    return std::string(text.data(), result.ptr);
}

std::string signedFixed(double value, int decimals)
{
    std::string text = fixed(value, decimals);
    // A negative value (negative zero too) already carries its minus.
    if (text.front() != '-') {
        text.insert(text.begin(), '+');
    }
    return text;
}

std::string decimal(std::int64_t value) { return integerText(value); }

std::string decimal(std::uint64_t value) { return integerText(value); }

bool parseDouble(const std::string& text, double& out)
{
    if (text.empty()) {
        return false;
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc{} || result.ptr != end) {
        return false;
    }
    out = value;
    return true;
}

} // namespace ov
