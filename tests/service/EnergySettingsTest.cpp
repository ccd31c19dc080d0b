/*
 * Checks how EnergySettings is read from JSON bytes and written back. Decoding fills absent keys
 * with defaults, pulls out-of-range numbers to the nearest limit and yields no value for malformed
 * input or a wrong type. Encoding writes the whole set of keys, and decoding that output must give
 * equal settings.
 */
#include "EnergySettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ov {
namespace {

Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

// All four parameters are ints, so swapped arguments would still compile. The booleans keep their
// defaults.
EnergySettings withNumbers(int awayMinutes, int customTimerMinutes, int timerQuietSeconds, int graceSeconds)
{
    EnergySettings settings;
    settings.awayMinutes = awayMinutes;
    settings.customTimerMinutes = customTimerMinutes;
    settings.timerQuietSeconds = timerQuietSeconds;
    settings.postSpeechGraceSeconds = graceSeconds;
    return settings;
}

TEST(EnergySettingsDecode, ReadsWhatIsThereAndRefusesWrongTypes)
{
    struct Case {
        const char* json;
        std::optional<EnergySettings> expected;
    };
    EnergySettings awayOn;
    awayOn.awayEnabled = true;
    // A null counts as an absent key, and unknown keys are skipped. In the second row 0 becomes 1
    // and 500 becomes 120, while the two absent numbers stay at 45 and 30. A whole number written
    // as 20.0 is accepted, but 20.5 refuses the entire document instead of being rounded.
    const Case cases[] = {
        { "{}", EnergySettings {} },
        { R"({"awayMinutes": 0, "timerQuietSeconds": 500})", withNumbers(1, 45, 120, 30) },
        { R"({"awayMinutes": 9000, "customTimerMinutes": -3, "timerQuietSeconds": 1, "postSpeechGraceSeconds": 121})",
            withNumbers(480, 1, 5, 120) },
        { R"({"awayMinutes": 99999999999999999999})", std::nullopt }, // beyond 64 bits
        { R"({"awayMinutes": 20.0})", withNumbers(20, 45, 20, 30) },
        { R"({"awayMinutes": 20.5})", std::nullopt },
        { R"({"awayMinutes": "20"})", std::nullopt },
        { R"({"awayEnabled": 1})", std::nullopt },
        { R"({"awayEnabled": true, "futureRule": [1, 2]})", awayOn },
        { R"({"awayEnabled": null, "awayMinutes": null})", EnergySettings {} },
        { "[]", std::nullopt },
        { "not json", std::nullopt },
        { "", std::nullopt },
        { R"({"awayEnabled": true)", std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnergySettings::decode(bytes(c.json)), c.expected) << c.json;
    }
}

TEST(EnergySettingsEncode, WritesAllNineKeysAndReadsBackTheSame)
{
    // 480, 5 and 120 are limits that decoding clamps to, so the round trip also shows that a limit
    // itself passes unchanged.
    EnergySettings settings { true, 480, true, false, true, false, 1440, 5, 120 };
    const Data encoded = settings.encoded();
    const auto document = nlohmann::json::parse(encoded.begin(), encoded.end());
    EXPECT_EQ(document.size(), 9u);
    for (const char* key : { "awayEnabled", "pauseOnLock", "pauseOnSleep", "resumeAfterUnlock", "resumeAfterWake" }) {
        EXPECT_TRUE(document.at(key).is_boolean()) << key;
    }
    for (const char* key : { "awayMinutes", "customTimerMinutes", "timerQuietSeconds", "postSpeechGraceSeconds" }) {
        EXPECT_TRUE(document.at(key).is_number_integer()) << key;
    }
    EXPECT_EQ(EnergySettings::decode(encoded), settings);
    EXPECT_EQ(EnergySettings::decode(EnergySettings {}.encoded()), EnergySettings {});
}

} // namespace
} // namespace ov
