#pragma once

#include "UserDefaults.h"

#include <optional>
#include <string>

namespace ov {

// Why the store's last write did not reach its file, or nothing when it did.
// Only the file store can fail; in-memory stores always succeed. Call it right
// after a write. Main thread only.
std::optional<std::string> defaultsWriteError(const UserDefaults& store);

} // namespace ov
