#pragma once
// The one number formatter of the code base, always in the C locale.

#include <cstdint>
#include <string>

namespace ov {

// Shortest text that reads back as the same double, with ".0" added for
// integral values ("1.0", "0.25", "1e+20" stays as std::to_chars gives it).
// Non-finite values give "nan", "inf", "-inf".
std::string describe(double value);
// The same without the ".0" rule (the event log's "uptime").
std::string shortest(double value);
// Fixed number of decimals ("%.2f" in the C locale).
std::string fixed(double value, int decimals);
// The same with the sign always written ("%+.1f": "+3.0", "-0.0" for a
// negative zero, "+0" for 0 with no decimals; "+inf", "+nan").
std::string signedFixed(double value, int decimals);
std::string decimal(std::int64_t value);
std::string decimal(std::uint64_t value);
inline std::string decimal(int value) { return decimal(static_cast<std::int64_t>(value)); }
// Parses a decimal number in the C locale; nothing on junk or trailing text.
bool parseDouble(const std::string& text, double& out);

} // namespace ov
