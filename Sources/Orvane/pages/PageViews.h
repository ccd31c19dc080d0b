#pragma once
// The views of this folder as the popover and the main window embed them:
// the processing-mode picker (compact in the popover, full in the route
// panel), the popover's energy row, the energy page and the settings section, which shows the processing card until
// the settings page holds it. Main thread only.

#include "ViewSlots.h"

namespace ov {

// `base` with this folder's factories filled in.
ViewSlots pageViews(ViewSlots base = {});

} // namespace ov
