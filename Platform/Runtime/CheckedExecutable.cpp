/*
 * Walks an absolute path down from the root, opening each component relative to the descriptor of
 * the one before, and returns the last descriptor once it proves to be an executable regular file.
 * One stat record is carried along the walk: it is judged right after each open, and the next step
 * reads from it whether the component just passed is a folder. The first failed check ends the
 * walk with its reason.
 */
#include "CheckedExecutable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ov {

namespace {

std::optional<CheckedExecutable> refuse(std::string* whyNot, std::string reason)
{
    if (whyNot)
        *whyNot = std::move(reason);
    return std::nullopt;
}

// Owner and write rights of one opened component; empty when it passes.
std::string untrusted(const struct stat& info, const std::string& shown)
{
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so links have to be caught
    // here. This test comes first because a link's own mode usually shows write rights for
    // everyone.
    if (S_ISLNK(info.st_mode))
        return shown + " is a symbolic link";
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return shown + " belongs to another user";
    // The sticky bit makes no difference: a folder with mode 1777, as /tmp usually has, is
    // refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return shown + " is writable by group or others";
    return {};
}

} // namespace

std::optional<CheckedExecutable> CheckedExecutable::open(const std::filesystem::path& path, std::string* whyNot)
{
    if (!path.is_absolute())
        return refuse(whyNot, path.string() + " is not an absolute path");
    for (const auto& component : path.relative_path())
        if (component == "." || component == "..")
            return refuse(whyNot, path.string() + " holds \"" + component.string() + "\"");

    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return refuse(whyNot, std::string("/: ") + std::strerror(errno));
    struct stat info {};
    if (::fstat(current.get(), &info) != 0)
        return refuse(whyNot, std::string("/: ") + std::strerror(errno));
    if (auto reason = untrusted(info, "/"); !reason.empty())
        return refuse(whyNot, reason);

    std::filesystem::path walked = "/";
    bool any = false;
    for (const auto& component : path.relative_path()) {
        const std::string name = component.string();
        if (name.empty())
            continue; // after a trailing separator
        // Here info still describes the previous component, which must be a folder to hold this
        // one.
        if (any && !S_ISDIR(info.st_mode))
            return refuse(whyNot, walked.string() + " is not a folder");
        walked /= name;
        UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return refuse(whyNot, walked.string() + ": " + std::strerror(errno));
        if (::fstat(next.get(), &info) != 0)
            return refuse(whyNot, walked.string() + ": " + std::strerror(errno));
        if (auto reason = untrusted(info, walked.string()); !reason.empty())
            return refuse(whyNot, reason);
        // The parent's descriptor has to stay in current until openat has used it.
        current = std::move(next);
        any = true;
    }
    // The path "/" alone has no components, leaves any false and is refused here.
    if (!any || !S_ISREG(info.st_mode))
        return refuse(whyNot, walked.string() + " is not a regular file");
    // Asked of the descriptor, not of the name.
    if (::faccessat(current.get(), "", X_OK, AT_EMPTY_PATH) != 0)
        return refuse(whyNot, walked.string() + " is not executable: " + std::strerror(errno));
    return CheckedExecutable(walked, std::move(current));
}

} // namespace ov
