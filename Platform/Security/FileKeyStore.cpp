/*
 * Keeps each secret as a file in one folder and accepts a file on reading only after checking its
 * type, owner, mode and size. load() and store() validate the tag before anything else, because
 * fileFor() joins it to the folder as it stands. A write fills, syncs and closes a hidden
 * temporary file, then renames it, so a failed write leaves an earlier key in place. A read opens
 * first, checks the open descriptor, and copies the key through a buffer that is wiped afterwards.
 */
#include "FileKeyStore.h"

#include "UniqueFd.h"
#include "UserFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ov {

namespace {

// Shifts of 6, 3 and 0 pick the owner, group and other digits in turn, so mode 0640 becomes
// "0640"; higher bits are dropped.
std::string octalMode(mode_t mode)
{
    char text[8];
    text[0] = '0';
    for (int i = 0; i < 3; ++i)
        text[1 + i] = static_cast<char>('0' + ((mode >> (3 * (2 - i))) & 7));
    text[4] = '\0';
    return text;
}

// Makes `folder` and any missing parent; the folders this store creates get
// mode 0700 (parents that exist keep theirs).
bool makeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    // Parents are made first by recursion: with only /a present, /a/b/c makes b and then c. The
    // comparison with the parent stops the recursion at the root.
    if (folder.has_parent_path() && folder.parent_path() != folder && !makeFolder(folder.parent_path()))
        return false;
    // EEXIST can mean that another process made the folder in the meantime, or that a plain file
    // has the name, so the type is looked at again.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return std::filesystem::is_directory(folder, error);
    return false;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    // write() may take only part of the bytes or be interrupted by a signal; the loop continues
    // from `done` until the whole span is written.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string temporarySuffix()
{
    // Eight hex digits, lowest first: 0x1234abcd gives "dcba4321". Uniqueness is not assumed,
    // since store() tries another name on a collision.
    std::random_device device;
    const unsigned value = device();
    char text[16];
    for (int i = 0; i < 8; ++i)
        text[i] = "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    text[8] = '\0';
    return text;
}

} // namespace

FileKeyStore::FileKeyStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::filesystem::path> FileKeyStore::standardFolder()
{
    const std::filesystem::path home = homeFolder();
    if (home.empty())
        return std::nullopt;
    return home / ".local" / "share" / "Orvane" / "keys";
}

// Does not check the tag; a caller must have passed it through isValidKeyTag() first, or a '/' in
// it could lead out of the folder.
std::filesystem::path FileKeyStore::fileFor(std::string_view tag) const
{
    return folder_ / (std::string(tag) + ".key");
}

std::string FileKeyStore::description() const { return "file " + folder_.string(); }

KeyLookup FileKeyStore::load(std::string_view tag)
{
    KeyLookup result;
    if (!isValidKeyTag(tag)) {
        result.status = kOVStatusSecParam;
        result.problem = "key tag is not a plain name";
        return result;
    }
    if (folder_.empty())
        return result; // no home folder: nothing can be stored, so nothing is found
    const std::filesystem::path path = fileFor(tag);
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOFOLLOW makes a
    // link in the last path component fail with ELOOP.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        // A missing file is the ordinary "no key" case: the default not-found status stays and no
        // problem text is set.
        if (errno == ENOENT)
            return result;
        result.status = errno == ELOOP ? kOVStatusSecNoAccessForItem : kOVStatusSecIO;
        result.problem = "key file " + path.string() + " cannot be opened (" +
                         (errno == ELOOP ? std::string("it is a symbolic link") : std::string(std::strerror(errno))) +
                         ")";
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.status = kOVStatusSecIO;
        result.problem = "key file " + path.string() + " cannot be examined";
        return result;
    }
    // Checked on the open descriptor, so the file cannot be swapped between
    // the check and the read.
    if (!S_ISREG(info.st_mode)) {
        result.status = kOVStatusSecNoAccessForItem;
        result.problem = "key file " + path.string() + " is not a regular file; refusing it";
        return result;
    }
    if (info.st_uid != ::geteuid()) {
        result.status = kOVStatusSecNoAccessForItem;
        result.problem = "key file " + path.string() + " belongs to another user; refusing it";
        return result;
    }
    // Any group or other bit refuses the file: 0640 & 077 leaves 040, while 0600 and 0400 leave 0.
    if ((info.st_mode & 077) != 0) {
        result.status = kOVStatusSecNoAccessForItem;
        result.problem = "key file " + path.string() + " is open to group or others (mode " +
                         octalMode(info.st_mode & 0777) + "); refusing it";
        return result;
    }
    // The sign is tested before the cast, and the upper bound limits the allocation below; sizes 1
    // to 16384 pass.
    if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > maxSecretBytes) {
        result.status = kOVStatusSecDecode;
        result.problem = "key file " + path.string() + " has an implausible size; refusing it";
        return result;
    }
    // Sized once and never grown, so no reallocation leaves key bytes in freed memory and one wipe
    // covers them.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // The file can shrink after fstat(); read() then returns 0 early, and the partial key is wiped
    // rather than returned.
    if (done != bytes.size()) {
        wipeMemory(bytes.data(), bytes.size());
        result.status = kOVStatusSecIO;
        result.problem = "key file " + path.string() + " could not be read whole";
        return result;
    }
    result.key.assign(bytes);
    wipeMemory(bytes.data(), bytes.size());
    result.status = kOVStatusNoError;
    return result;
}

// The label goes unused, since a key file holds nothing but the secret.
ov_status FileKeyStore::store(std::string_view tag, std::string_view, std::span<const std::uint8_t> secret)
{
    if (!isValidKeyTag(tag) || secret.empty() || secret.size() > maxSecretBytes)
        return kOVStatusSecParam;
    if (folder_.empty() || !makeFolder(folder_))
        return kOVStatusSecIO;
    const std::filesystem::path path = fileFor(tag);
    // O_EXCL on a fresh random name: the file is born 0600 (the umask can only
    // narrow it) and no other file or link is ever opened in its place.
    std::filesystem::path temporary;
    int created = -1;
    // Only a name collision is retried, up to eight times; another error, such as a read-only
    // folder, ends the store at once.
    for (int attempt = 0; attempt < 8 && created < 0; ++attempt) {
        std::string name(1, '.');
        name.append(tag).append(".key.").append(temporarySuffix());
        temporary = folder_ / name;
        created = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (created < 0 && errno != EEXIST)
            return kOVStatusSecIO;
    }
    if (created < 0)
        return kOVStatusSecIO;
    UniqueFd fd(created);
    // fchmod() restores owner bits that the umask may have removed. The sync comes before the
    // rename so that the real name does not point to data still unwritten after a crash.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), secret) && ::fsync(fd.get()) == 0;
    // release() gives up ownership so the descriptor is closed once, here, where a late write
    // error can still be noticed.
    const bool closed = ::close(fd.release()) == 0;
    // The rename is tried only after a complete write, and it replaces an older key in one step.
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return kOVStatusSecIO;
    }
    return kOVStatusNoError;
}

} // namespace ov
