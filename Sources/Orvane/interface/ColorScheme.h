#pragma once
// The two colour schemes the look knows. The application's appearance
// setting ("system", "light", "dark") resolves to one of them; anything that
// is not plainly dark is light.

namespace ov {

enum class ColorScheme { light, dark };

} // namespace ov
