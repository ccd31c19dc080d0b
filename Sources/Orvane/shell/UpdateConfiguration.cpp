/*
 * Reads the update settings from a property-list dictionary and yields them only if all of them
 * pass. read() is a chain of early returns, so a missing entry, a wrong type and a wrong value end
 * alike in an empty result, with no reason given.
 */
#include "UpdateConfiguration.h"

#include "Base64.h"

#include <variant>

namespace ov {

namespace {

template <typename T>
const T* valueOf(const PlistDictionary& info, const char* key)
{
    const auto found = info.find(key);
    // get_if gives null for another stored type, so callers see a mistyped entry as a missing one.
    return found == info.end() ? nullptr : std::get_if<T>(&found->second);
}

bool isTrue(const PlistDictionary& info, const char* key)
{
    const bool* value = valueOf<bool>(info, key);
    return value && *value;
}

bool isZero(const PlistDictionary& info, const char* key)
{
    if (const auto* integer = valueOf<std::int64_t>(info, key)) {
        return *integer == 0;
    }
    const auto* real = valueOf<double>(info, key);
    return real && *real == 0.0;
}

} // namespace

std::optional<UpdateConfiguration> UpdateConfiguration::read(const PlistDictionary& info)
{
    const std::string* feedText = valueOf<std::string>(info, feedURLKey);
    if (!feedText) {
        return std::nullopt;
    }
    const QUrl feed(QString::fromStdString(*feedText), QUrl::StrictMode);
    // A text without a scheme, such as "host/feed", can parse as valid but is relative.
    if (!feed.isValid() || feed.isRelative()) {
        return std::nullopt;
    }
    if (feed.scheme() != QLatin1String("https")) {
        return std::nullopt;
    }
    if (feed.host().isEmpty()) {
        return std::nullopt;
    }
    if (!feed.userName().isEmpty() || !feed.password().isEmpty()) {
        return std::nullopt;
    }
    const std::string* key = valueOf<std::string>(info, publicKeyKey);
    if (!key) {
        return std::nullopt;
    }
    const auto keyBytes = decodeBase64(*key);
    if (!keyBytes || keyBytes->size() != 32) {
        return std::nullopt;
    }
    if (!isTrue(info, requireSignedFeedKey) || !isTrue(info, verifyBeforeExtractionKey)) {
        return std::nullopt;
    }
    if (!isZero(info, failureExpirationKey)) {
        return std::nullopt;
    }
    // The key is kept as its Base64 text; the decoded bytes served only the length test.
    return UpdateConfiguration{feed, *key};
}

} // namespace ov
