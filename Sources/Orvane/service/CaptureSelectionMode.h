#pragma once

namespace ov {

// How the service chooses its input: by the saved priority order (the app
// and the layout preview), or the device chosen by hand with Smart Switching
// and the built-in safety fallback on top.
enum class CaptureSelectionMode { priority, selectedDevice };

} // namespace ov
