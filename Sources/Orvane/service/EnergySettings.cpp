/*
 * Converts the energy rules to and from one JSON object and holds their numbers in range. Decoding
 * starts from the default settings and overwrites a field only when its key holds a value, so one
 * document can set some rules and leave the others alone. A single key of the wrong type rejects
 * the whole document. Numbers are clamped on the way in, while encoding writes the fields as they
 * stand, so a caller that wants bounded numbers in the bytes calls clamped first.
 */
#include "EnergySettings.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace ov {

namespace {

using Json = nlohmann::json;

// The integer a JSON number stands for, when it stands for one: integral
// floats such as 15.0 count, 15.5 or a value beyond 64 bits does not.
std::optional<std::int64_t> wholeNumber(const Json& value)
{
    // This test comes first because the library counts unsigned numbers as integers too:
    // 9223372036854775808 would pass the next test and turn negative in the conversion.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // The range is checked before the cast because converting a double outside the 64-bit
        // range is undefined.
        const double number = value.get<double>();
        // 2^63 is the first double beyond the 64-bit range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
            && number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

// Reads one member into `field`; false when it is present with another type.
bool readFlag(const Json& object, const char* key, bool& field)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return true;
    }
    if (!found->is_boolean()) {
        return false;
    }
    field = found->get<bool>();
    return true;
}

// Clamps in 64 bits before narrowing to int, so 5000000000 for awayMinutes becomes 480 instead of
// a wrapped number.
bool readNumber(const Json& object, const char* key, EnergySettings::Range range, int& field)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return true;
    }
    const auto number = wholeNumber(*found);
    if (!number) {
        return false;
    }
    field = range.clamp(*number);
    return true;
}

} // namespace

EnergySettings EnergySettings::clamped() const
{
    EnergySettings result = *this;
    result.awayMinutes = awayMinutesRange.clamp(awayMinutes);
    result.customTimerMinutes = customTimerMinutesRange.clamp(customTimerMinutes);
    result.timerQuietSeconds = timerQuietSecondsRange.clamp(timerQuietSeconds);
    result.postSpeechGraceSeconds = postSpeechGraceSecondsRange.clamp(postSpeechGraceSeconds);
    return result;
}

Data EnergySettings::encoded() const
{
    // decode looks the keys up by these same names; a name changed on one side only would silently
    // fall back to its default.
    const Json document = {
        { "awayEnabled", awayEnabled },
        { "awayMinutes", awayMinutes },
        { "pauseOnLock", pauseOnLock },
        { "pauseOnSleep", pauseOnSleep },
        { "resumeAfterUnlock", resumeAfterUnlock },
        { "resumeAfterWake", resumeAfterWake },
        { "customTimerMinutes", customTimerMinutes },
        { "timerQuietSeconds", timerQuietSeconds },
        { "postSpeechGraceSeconds", postSpeechGraceSeconds },
    };
    const std::string text = document.dump();
    return Data(text.begin(), text.end());
}

std::optional<EnergySettings> EnergySettings::decode(const Data& bytes)
{
    // With exceptions off, malformed bytes give a discarded value, which is not an object, so the
    // next test covers both cases.
    const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    EnergySettings settings;
    // The chain stops at the first unreadable key; the half-filled settings are then dropped, not
    // returned.
    const bool readable = readFlag(document, "awayEnabled", settings.awayEnabled)
        && readNumber(document, "awayMinutes", awayMinutesRange, settings.awayMinutes)
        && readFlag(document, "pauseOnLock", settings.pauseOnLock)
        && readFlag(document, "pauseOnSleep", settings.pauseOnSleep)
        && readFlag(document, "resumeAfterUnlock", settings.resumeAfterUnlock)
        && readFlag(document, "resumeAfterWake", settings.resumeAfterWake)
        && readNumber(document, "customTimerMinutes", customTimerMinutesRange, settings.customTimerMinutes)
        && readNumber(document, "timerQuietSeconds", timerQuietSecondsRange, settings.timerQuietSeconds)
        && readNumber(document, "postSpeechGraceSeconds", postSpeechGraceSecondsRange, settings.postSpeechGraceSeconds);
    if (!readable) {
        return std::nullopt;
    }
    return settings;
}

} // namespace ov
