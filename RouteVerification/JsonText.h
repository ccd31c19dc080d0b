#pragma once
// The JSON text of the receiver's lines and of what reads them: compact (no
// spaces or line breaks), object keys in ascending byte order at every
// level, every "/" written as "\/", a missing optional value as null.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ov {

// The text of `value`. Throws VerificationError when it holds a number that
// is not finite (which JSON cannot hold; nlohmann would write null for it)
// or a string that is not UTF-8. Any thread.
std::string jsonText(const nlohmann::json& value);

// A missing optional value as JSON null.
template <typename T>
nlohmann::json jsonOrNull(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace ov
