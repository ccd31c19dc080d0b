#pragma once
// The two colour schemes the look knows. The application's appearance
// setting ("system", "light", "dark") resolves to one of them; anything that
// is not plainly dark is light. The shell owns the type (it chooses the
// scheme); the look only draws in it.

#include "../shell/ColorScheme.h"
