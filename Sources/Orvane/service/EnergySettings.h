#pragma once
// The saved energy rules and their JSON document ("energySettings").

#include "UserDefaults.h"

#include <cstdint>
#include <optional>

namespace ov {

struct EnergySettings {
    // An inclusive range that the loader and the editor hold a number in.
    struct Range {
        int lowest;
        int highest;
        int clamp(std::int64_t value) const
        {
            return static_cast<int>(value < lowest ? lowest : (value > highest ? highest : value));
        }
    };
    static constexpr Range awayMinutesRange { 1, 480 };
    static constexpr Range customTimerMinutesRange { 1, 1440 };
    static constexpr Range timerQuietSecondsRange { 5, 120 };
    static constexpr Range postSpeechGraceSecondsRange { 15, 120 };

    bool awayEnabled = false;
    int awayMinutes = 15; // without keyboard or mouse input before away may pause
    bool pauseOnLock = false;
    bool pauseOnSleep = false;
    bool resumeAfterUnlock = false;
    bool resumeAfterWake = false;
    int customTimerMinutes = 45; // offered again by the custom timer sheet
    int timerQuietSeconds = 20; // quiet a due sleep timer waits for
    int postSpeechGraceSeconds = 30; // quiet after speech before lock or away pauses

    bool operator==(const EnergySettings&) const = default;

    // The same rules with every number held in its range.
    EnergySettings clamped() const;

    // One JSON object with all nine keys, named as the fields; booleans as
    // JSON booleans, numbers as integers; UTF-8 bytes.
    Data encoded() const;
    // A missing (or null) key takes its default and a present number is held
    // in its range; bytes that are not a JSON object, or any key of the wrong
    // type, make no value (the owner then keeps all defaults).
    static std::optional<EnergySettings> decode(const Data& bytes);
};

} // namespace ov
