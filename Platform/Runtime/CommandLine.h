#pragma once
// The command-line rules of both programs: arguments are matched whole and
// case-sensitively (never as prefixes, never as name=value), through all of
// argv including the program path; an option's value is the argument right
// after its first occurrence, whatever it looks like (also "--x"). Any
// other argument is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

class CommandLine {
public:
    CommandLine(int argc, const char* const* argv);
    explicit CommandLine(std::vector<std::string> arguments);

    const std::vector<std::string>& arguments() const { return arguments_; }

    bool has(std::string_view argument) const;
    // The argument after the first occurrence of `option`; nothing when the
    // option is absent or the last argument.
    std::optional<std::string> value(std::string_view option) const;
    // That value as a number (see toNumber); nothing when there is no value
    // or it is not a number. Infinities and NaN pass on.
    std::optional<double> number(std::string_view option) const;

    // The whole text as a double: an optional sign, then a decimal or
    // hexadecimal number ("2.5", "1e3", "0x1p3", "0x10"), "inf", "infinity"
    // or "nan", in any letter case, in the C locale. Blanks anywhere, ""
    // and trailing text are not numbers.
    static std::optional<double> toNumber(std::string_view text);

private:
    std::vector<std::string> arguments_;
};

} // namespace ov
