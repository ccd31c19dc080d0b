#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ov {

// Why processing is paused: the user pressed Stop, or a rule paused it.
// Stored and traced as its raw text, which equals the case name.
enum class EnergyPauseReason { manual, timer, away, lock, sleep };

inline constexpr std::array<EnergyPauseReason, 5> allEnergyPauseReasons { EnergyPauseReason::manual,
    EnergyPauseReason::timer, EnergyPauseReason::away, EnergyPauseReason::lock, EnergyPauseReason::sleep };

inline constexpr std::string_view rawValue(EnergyPauseReason reason)
{
    switch (reason) {
    case EnergyPauseReason::manual:
        return "manual";
    case EnergyPauseReason::timer:
        return "timer";
    case EnergyPauseReason::away:
        return "away";
    case EnergyPauseReason::lock:
        return "lock";
    case EnergyPauseReason::sleep:
        return "sleep";
    }
    return "manual";
}

// Any other text makes no value.
inline std::optional<EnergyPauseReason> energyPauseReasonFromRaw(std::string_view raw)
{
    for (const EnergyPauseReason reason : allEnergyPauseReasons) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace ov
