#pragma once
// The home folder of the user running the process, from the password
// database: no environment variable (HOME, XDG_*) decides where the
// program keeps its files.

#include <filesystem>
#include <optional>

namespace ov {

// Nothing when the user has no entry or the entry names no absolute folder.
std::optional<std::filesystem::path> homeFolder();

} // namespace ov
