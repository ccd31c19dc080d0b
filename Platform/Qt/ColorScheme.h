#pragma once
// The two looks every window and the popover are drawn in. Anything that is
// not plainly dark is light.

#include <string_view>

namespace ov {

enum class ColorScheme { light, dark };

// The scheme for an appearance setting: "dark" and "light" choose theirs;
// anything else ("system") follows the desktop's preference.
constexpr ColorScheme effectiveColorScheme(std::string_view appearance, bool desktopPrefersDark)
{
    if (appearance == "dark")
        return ColorScheme::dark;
    if (appearance == "light")
        return ColorScheme::light;
    return desktopPrefersDark ? ColorScheme::dark : ColorScheme::light;
}

} // namespace ov
