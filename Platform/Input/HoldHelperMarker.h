#pragma once
// The companion hold-to-talk helper marks the events it synthesises so that
// the shortcut observer can let them hold Fn shortcuts. On Linux the helper
// sends them through a uinput device whose name carries this marker; the
// observer compares the 48-bit value made of the same six letters.
//
// The marker proves nothing: any program allowed to create a uinput device
// can use the name, and could send real keys as well, so trusting it gives
// no new power. It is no security boundary and must never become one.

#include <cstdint>
#include <string_view>

namespace ov {

// Shared with the helper; change both together.
inline constexpr std::string_view kHoldHelperMarker = "QZVRMX";

// The six ASCII letters read as one big-endian 48-bit number, first letter
// in the highest byte ("QZVRMX" is 0x515A56524D58).
constexpr std::uint64_t holdHelperMarkerValue()
{
    std::uint64_t value = 0;
    for (char letter : kHoldHelperMarker)
        value = (value << 8) | static_cast<unsigned char>(letter);
    return value;
}

static_assert(kHoldHelperMarker.size() == 6, "the marker is six letters, 48 bits");

} // namespace ov
