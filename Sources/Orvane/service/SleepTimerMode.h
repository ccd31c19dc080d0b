#pragma once

namespace ov {

// How a due sleep timer ends processing. Every armed timer waits for quiet;
// `hardStop` can be shown but nothing arms it.
enum class SleepTimerMode { afterQuiet, hardStop };

} // namespace ov
