#include "UserFolders.h"

#include "LineWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace ov {

namespace {

FileWriteError errnoError(std::string what, int error)
{
    return {std::move(what), std::error_code(error, std::generic_category()).message()};
}

} // namespace

std::filesystem::path homeFolder()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return std::filesystem::path(found->pw_dir);
}

std::optional<FileWriteError> writeFileAtomically(const std::filesystem::path& file, std::string_view text)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return FileWriteError{"cannot create " + folder.string(), ec.message()};
    // mkostemp creates the temporary file with mode 0600.
    // Appended piece by piece: GCC 12 reports a false -Wrestrict for a
    // literal + string + literal chain.
    std::string name = ".";
    name += file.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoError("cannot create a file in " + folder.string(), errno);
    bool ok = writeAll(fd, text);
    int error = errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(pattern.c_str(), file.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(pattern.c_str());
        return errnoError("cannot write " + file.string(), error);
    }
    // Make the rename itself survive a power loss; a folder that cannot be
    // synced still holds the new file, so this is not an error.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return std::nullopt;
}

} // namespace ov
