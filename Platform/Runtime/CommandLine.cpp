#include "CommandLine.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ov {

namespace {

// strtod in the C locale whatever the process set: the decimal point is
// always ".".
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

} // namespace

CommandLine::CommandLine(int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i)
        arguments_.emplace_back(argv[i] ? argv[i] : "");
}

CommandLine::CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

bool CommandLine::has(std::string_view argument) const
{
    return std::find(arguments_.begin(), arguments_.end(), argument) != arguments_.end();
}

std::optional<std::string> CommandLine::value(std::string_view option) const
{
    const auto found = std::find(arguments_.begin(), arguments_.end(), option);
    if (found == arguments_.end() || found + 1 == arguments_.end())
        return std::nullopt;
    return *(found + 1);
}

std::optional<double> CommandLine::number(std::string_view option) const
{
    const auto text = value(option);
    return text ? toNumber(*text) : std::nullopt;
}

std::optional<double> CommandLine::toNumber(std::string_view text)
{
    // strtod skips leading blanks and stops at a NUL; neither may pass here.
    const bool blankOrNul = std::any_of(text.begin(), text.end(), [](char c) {
        return c == '\0' || std::isspace(static_cast<unsigned char>(c));
    });
    if (text.empty() || blankOrNul)
        return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    // Out of range is still a number: strtod gives the infinity or the
    // rounded tiny value, as the text-to-number conversion does.
    return value;
}

} // namespace ov
