#pragma once
// The modifier keys of a hold shortcut, as a set of flags over a 64-bit raw
// value (the stored form): control 1, option 2, command 4, shift 8, fn 16.

#include <cstdint>
#include <string>

namespace ov {

struct HoldModifiers {
    std::uint64_t rawValue = 0;

    static const HoldModifiers control;
    static const HoldModifiers option;
    static const HoldModifiers command;
    static const HoldModifiers shift;
    static const HoldModifiers fn;
    // The five members together (raw value 31).
    static const HoldModifiers all;

    constexpr bool empty() const { return rawValue == 0; }
    constexpr bool contains(HoldModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr HoldModifiers operator|(HoldModifiers other) const { return { rawValue | other.rawValue }; }
    constexpr HoldModifiers operator&(HoldModifiers other) const { return { rawValue & other.rawValue }; }
    constexpr HoldModifiers subtracting(HoldModifiers other) const { return { rawValue & ~other.rawValue }; }
    constexpr HoldModifiers& operator|=(HoldModifiers other)
    {
        rawValue |= other.rawValue;
        return *this;
    }

    // The members' titles in the order control, option, command, shift, fn,
    // joined with " + "; "" for the empty set.
    std::string title() const;

    friend constexpr bool operator==(HoldModifiers, HoldModifiers) = default;
};

inline constexpr HoldModifiers HoldModifiers::control { 1 };
inline constexpr HoldModifiers HoldModifiers::option { 2 };
inline constexpr HoldModifiers HoldModifiers::command { 4 };
inline constexpr HoldModifiers HoldModifiers::shift { 8 };
inline constexpr HoldModifiers HoldModifiers::fn { 16 };
inline constexpr HoldModifiers HoldModifiers::all { 31 };

} // namespace ov
