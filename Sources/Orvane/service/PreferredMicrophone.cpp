/*
 * Writes and reads the saved microphone order as JSON. Writing puts up with damaged text, while
 * reading is strict and gives up on the first bad entry. The array order carries the priority, so
 * both directions keep it.
 */
#include "PreferredMicrophone.h"

#include <nlohmann/json.hpp>

namespace ov {

namespace {

using Json = nlohmann::json;

// Both members must be strings, but empty ones pass; dropping empty uids and repeats is not done
// here.
std::optional<PreferredMicrophone> decodeEntry(const Json& object)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto uid = object.find("uid");
    const auto name = object.find("name");
    if (uid == object.end() || name == object.end() || !uid->is_string() || !name->is_string()) {
        return std::nullopt;
    }
    return PreferredMicrophone { uid->get<std::string>(), name->get<std::string>() };
}

} // namespace

Data PreferredMicrophone::encodeList(const std::vector<PreferredMicrophone>& entries)
{
    Json list = Json::array();
    for (const PreferredMicrophone& entry : entries) {
        // Each inner pair starts with a string, which makes the library build an object and not a
        // nested array.
        list.push_back({ { "uid", entry.uid }, { "name", entry.name } });
    }
    // Names come from the sound server and may hold bytes that are not UTF-8;
    // they are written replaced rather than failing the whole order.
    const std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
    return Data(text.begin(), text.end());
}

std::optional<std::vector<PreferredMicrophone>> PreferredMicrophone::decodeList(const Data& bytes)
{
    const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // A syntax error yields a discarded value, which is not an array either, so this one check
    // covers both cases.
    if (!document.is_array()) {
        return std::nullopt;
    }
    std::vector<PreferredMicrophone> entries;
    entries.reserve(document.size());
    for (const Json& element : document) {
        auto entry = decodeEntry(element);
        if (!entry) {
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace ov
