/*
 * Converts hold shortcuts to and from their stored JSON, and checks and titles a single one.
 * Reading is all or nothing: one bad element makes the whole list fail, so a caller never gets a
 * silently shortened list. Decoding checks only types and integer ranges; whether a trigger can be
 * used is left to isSupported, so a decoded list may still hold unsupported triggers.
 */
#include "HoldTrigger.h"

#include "KeyboardEvent.h"
#include "ShortcutKeyName.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace ov {
namespace {

constexpr std::uint16_t kKeyCodeLimit = 128;

// Negative and fractional numbers are not unsigned in the parsed JSON and give nothing. The range
// check comes before the cast because the cast would wrap: 70000 read as a 16-bit value would
// become 4464.
template <typename Unsigned> std::optional<Unsigned> unsignedValue(const nlohmann::json& value)
{
    if (!value.is_number_unsigned())
        return std::nullopt;
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<Unsigned>::max())
        return std::nullopt;
    return static_cast<Unsigned>(number);
}

std::optional<HoldTrigger> decodeTrigger(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto id = object.find("id");
    const auto modifiers = object.find("modifiers");
    if (id == object.end() || !id->is_string() || modifiers == object.end())
        return std::nullopt;
    HoldTrigger trigger;
    const std::optional<Uuid> uuid = Uuid::parse(id->get_ref<const std::string&>());
    const std::optional<std::uint64_t> raw = unsignedValue<std::uint64_t>(*modifiers);
    if (!uuid || !raw)
        return std::nullopt;
    trigger.id = *uuid;
    trigger.modifiers = HoldModifiers { *raw };
    // A missing or null key means a modifier-only hold. A key that is present but unreadable must
    // fail the entry, or the shortcut would turn into one that triggers on its modifiers alone.
    if (const auto key = object.find("keyCode"); key != object.end() && !key->is_null()) {
        trigger.keyCode = unsignedValue<std::uint16_t>(*key);
        if (!trigger.keyCode)
            return std::nullopt;
    }
    if (const auto label = object.find("label"); label != object.end() && !label->is_null()) {
        if (!label->is_string())
            return std::nullopt;
        trigger.label = label->get<std::string>();
    }
    return trigger;
}

} // namespace

bool HoldTrigger::isSupported() const
{
    // A raw value such as 33 (32 + 1) is refused here, since bit 32 lies outside the five members.
    if (modifiers.empty() || !HoldModifiers::all.contains(modifiers))
        return false;
    return !keyCode || (*keyCode < kKeyCodeLimit && !isModifierKeyCode(*keyCode));
}

std::string HoldTrigger::title() const
{
    std::string title = modifiers.title();
    if (keyCode)
        title += " + " + ShortcutKeyName::name(*keyCode);
    return title;
}

std::optional<Data> HoldTrigger::encodeList(const std::vector<HoldTrigger>& triggers)
{
    // The ordered type keeps the insertion order of the members; the plain json type would sort
    // them by name.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const HoldTrigger& trigger : triggers) {
        nlohmann::ordered_json object;
        object["id"] = trigger.id.text();
        object["modifiers"] = trigger.modifiers.rawValue;
        if (trigger.keyCode)
            object["keyCode"] = *trigger.keyCode;
        if (trigger.label)
            object["label"] = *trigger.label;
        list.push_back(std::move(object));
    }
    // With its default settings dump throws type_error on a string that is not valid UTF-8, which
    // a label can be.
    try {
        const std::string text = list.dump();
        return Data(text.begin(), text.end());
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

std::optional<std::vector<HoldTrigger>> HoldTrigger::decodeList(const Data& data)
{
    // The last argument turns parse exceptions off, so bad syntax comes back as a discarded value.
    const nlohmann::json list = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return std::nullopt;
    std::vector<HoldTrigger> triggers;
    triggers.reserve(list.size());
    for (const nlohmann::json& element : list) {
        std::optional<HoldTrigger> trigger = decodeTrigger(element);
        if (!trigger)
            return std::nullopt;
        triggers.push_back(std::move(*trigger));
    }
    return triggers;
}

} // namespace ov
