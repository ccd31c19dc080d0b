#pragma once
// A program file that may be started with the user's rights, held open
// from the check to the start. Another local user who could write to the
// file or to any folder above it could replace the program between a check
// by name and its start, and their program would then run as this user
// (with the microphone), so every component of the path is opened in turn
// with O_PATH | O_NOFOLLOW and checked on its descriptor: no symbolic link,
// owned by this user or by root, not writable by group or others; the last
// one a regular file that this user may execute. The descriptor of that
// file is what Subprocess starts, so the program that runs is the file that
// was checked, whatever happens to its name afterwards.

#include "UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ov {

class CheckedExecutable {
public:
    // The file at `path` (absolute; "." and ".." are refused rather than
    // resolved), or nothing with the reason in `whyNot` when a check fails.
    // Any thread.
    static std::optional<CheckedExecutable> open(const std::filesystem::path& path, std::string* whyNot = nullptr);

    const std::filesystem::path& path() const { return path_; }
    // The O_PATH descriptor of the checked file; owned by this object.
    int descriptor() const { return fd_.get(); }

private:
    CheckedExecutable(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    UniqueFd fd_;
};

} // namespace ov
