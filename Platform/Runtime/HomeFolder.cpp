/*
 * Looks up the effective user's password entry and accepts only an absolute folder from it.
 */
#include "HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ov {

std::optional<std::filesystem::path> homeFolder()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles, up to about 1 MiB.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    // pw_dir points into the local buffer, so the path must copy it.
    return std::filesystem::path(found->pw_dir);
}

} // namespace ov
