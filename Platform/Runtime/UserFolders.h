#pragma once
// The user's folders and atomic file replacement. The home folder comes
// from the password database: the program reads no environment variables.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// The home folder of the real user; empty when the password database has
// none or gives a relative path.
std::filesystem::path homeFolder();

// Replaces `file` with `text` in one step: a temporary file of mode 0600 in
// the same folder (created when missing), written, flushed to disk and
// renamed over `file`; the folder is synced afterwards. Nothing on success.
struct FileWriteError {
    // What failed ("cannot write <file>") and the system's reason.
    std::string context;
    std::string reason;
    std::string text() const { return context + ": " + reason; }
};
std::optional<FileWriteError> writeFileAtomically(const std::filesystem::path& file, std::string_view text);

} // namespace ov
