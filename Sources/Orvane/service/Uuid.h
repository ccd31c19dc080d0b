#pragma once
// A 128-bit universally unique identifier: random (version 4) when made
// here, written in its standard text form with upper-case digits
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), read in either case.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier (all zero).
    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes)
        : bytes_(bytes)
    {
    }

    // A fresh random identifier.
    static Uuid random();
    // Exactly 36 characters: 8-4-4-4-12 hexadecimal digits with hyphens.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_ {};
};

} // namespace ov
