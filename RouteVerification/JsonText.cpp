#include "JsonText.h"

#include "VerificationError.h"

#include <cmath>

namespace ov {

namespace {

// The path of the first non-finite number, or nothing.
std::optional<std::string> nonFinitePath(const nlohmann::json& value, const std::string& path)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>()) ? std::nullopt : std::optional(path);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (auto found = nonFinitePath(member, path + "/" + key))
                return found;
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto found = nonFinitePath(value[i], path + "/" + std::to_string(i)))
                return found;
    }
    return std::nullopt;
}

} // namespace

std::string jsonText(const nlohmann::json& value)
{
    if (const auto path = nonFinitePath(value, ""))
        throw VerificationError("JSON text cannot hold the non-finite number at \"" + (path->empty() ? "/" : *path)
                                + "\"");
    std::string text;
    try {
        // nlohmann keeps object members in a std::map: byte order of keys.
        text = value.dump();
    } catch (const nlohmann::json::exception& error) {
        throw VerificationError(std::string("JSON text failed: ") + error.what());
    }
    // Outside strings JSON text has no "/", so every one found belongs to a
    // string and is escaped.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace ov
