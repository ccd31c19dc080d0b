#include "AudioEventLog.h"

#include "AppIdentity.h"
#include "UserFolders.h"
#include "Clocks.h"
#include "UniqueFd.h"
#include "NumberFormat.h"
#include "SerialQueue.h"
#include "Utf8.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>

namespace ov {
namespace {

namespace fs = std::filesystem;

struct Range {
    char32_t first, last;
};

// Code points that never start a user-visible character of their own: the
// combining-mark blocks, the Indic and Thai vowel signs most text uses,
// Hangul medial and final jamo, variation selectors, emoji skin-tone
// modifiers and tag characters. A compact table rather than the full
// segmentation rules: it keeps accents, emoji sequences and flags whole,
// which is what a cut in the middle of a device or error name would break.
constexpr std::array<Range, 27> extenders{{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05C7}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0900, 0x0903}, {0x093A, 0x094F},
    {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09D7}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200C, 0x200C}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF},
    {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
}};

bool extendsCluster(char32_t cp)
{
    for (const auto& r : extenders)
        if (cp >= r.first && cp <= r.last)
            return true;
    return false;
}

bool regionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

std::string escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(hex[(c >> 4) & 0xF]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string buildVersion()
{
    return AppIdentity::main().bundleVersion().value_or("test");
}

// A folder nobody but this user can change: ours, and not writable by
// group or others.
bool privateFolder(const struct stat& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens `name` under `at` as a private folder, never through a link at
// that name; invalid (with `problem` set) otherwise.
UniqueFd openPrivateFolder(int at, const fs::path& name, const fs::path& shown, std::string& problem)
{
    UniqueFd folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
        problem = shown.string() + ": " + errorText(errno);
        return {};
    }
    if (!privateFolder(info)) {
        problem = shown.string() + " is not a folder of this user closed to group and others";
        return {};
    }
    return folder;
}

// Opens the log's folder: `trusted` first, then each folder below it,
// made with mode 0700 where missing. Without `trusted`, from the deepest
// folder of the path that exists.
UniqueFd openLogFolder(const fs::path& folder, fs::path trusted, std::string& problem)
{
    std::error_code ec;
    if (trusted.empty()) {
        trusted = folder;
        while (!fs::exists(fs::symlink_status(trusted, ec)) && trusted.has_relative_path())
            trusted = trusted.parent_path();
    }
    const fs::path below = folder.lexically_relative(trusted);
    if (below.empty()) {
        problem = folder.string() + " is not inside " + trusted.string();
        return {};
    }
    UniqueFd current = openPrivateFolder(AT_FDCWD, trusted, trusted, problem);
    fs::path shown = trusted;
    for (const fs::path& name : below) {
        if (!current.valid())
            break;
        if (name == ".")
            continue;
        shown /= name;
        if (name == ".." || (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST)) {
            problem = shown.string() + ": " + (name == ".." ? std::string("leaves the trusted folder") : errorText(errno));
            return {};
        }
        current = openPrivateFolder(current.get(), name, shown, problem);
    }
    return current;
}

// Opens the log file in `folder` for appending, making it with mode 0600
// when missing. Only a regular file of this user with one link passes: a
// link planted in its place fails the open, and a FIFO either fails it
// (no reader) or the check, instead of blocking the queue.
UniqueFd openLogFile(int folder, const fs::path& file, std::uint64_t& size, std::string& problem)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const fs::path name = file.filename();
    UniqueFd fd(::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, 0600));
    const bool created = fd.valid();
    if (!created && errno == EEXIST)
        fd = UniqueFd(::openat(folder, name.c_str(), flags));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        problem = file.string() + ": " + errorText(errno);
        return {};
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        problem = file.string() + " is not a regular file of this user with one link";
        return {};
    }
    if (created)
        ::fchmod(fd.get(), 0600); // whatever the umask
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

// A project folder is trusted when it and those of "build" and
// "build/diagnostics" that exist are real folders closed to other users.
bool trustedProject(const fs::path& folder)
{
    const fs::path chain[] = { folder, folder / "build", folder / "build" / "diagnostics" };
    for (const fs::path& path : chain) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return path != folder && errno == ENOENT;
        if (!privateFolder(info))
            return false;
    }
    return true;
}

} // namespace

AudioEventLog::AudioEventLog(std::filesystem::path url, std::uint64_t maxBytes, std::filesystem::path trustedFolder)
    : url_(std::move(url))
    , trustedFolder_(std::move(trustedFolder))
    , maxBytes_(maxBytes)
    , queue_(std::make_unique<SerialQueue>("Orvane.audio-events"))
{
}

AudioEventLog::~AudioEventLog()
{
    // Destroying the queue finishes the writes already queued.
    queue_.reset();
}

std::string AudioEventLog::cut(std::string_view text, std::size_t limit)
{
    // A character may hold any number of combining marks; the byte bound
    // keeps one cut value at most four bytes per kept character, so a name
    // of one letter and 100,000 accents cannot outgrow the rotation size.
    const std::size_t byteLimit = limit <= SIZE_MAX / 4 ? limit * 4 : SIZE_MAX;
    std::string out;
    out.reserve(std::min(text.size(), byteLimit));
    std::size_t clusters = 0;
    std::size_t i = 0;
    char32_t previous = 0;
    bool previousRegionalOpen = false; // a flag's first half waits for its second
    while (i < text.size()) {
        const char32_t cp = utf8::decode(text, i);
        bool joins = false;
        if (clusters > 0) {
            if (extendsCluster(cp) || cp == 0x200D)
                joins = true;
            else if (previous == 0x200D)
                joins = true; // emoji zero-width-joiner sequences
            else if (previous == U'\r' && cp == U'\n')
                joins = true;
            else if (regionalIndicator(cp) && previousRegionalOpen)
                joins = true;
        }
        if (!joins) {
            if (clusters == limit)
                break;
            ++clusters;
            previousRegionalOpen = regionalIndicator(cp);
        } else if (regionalIndicator(cp)) {
            previousRegionalOpen = false;
        }
        if (out.size() + utf8::encodedLength(cp) > byteLimit)
            break;
        utf8::encode(cp, out);
        previous = cp;
    }
    return out;
}

std::string AudioEventLog::serialise(const EventFields& record)
{
    std::string line = "{";
    bool first = true;
    for (const auto& [key, value] : record) {
        if (!first)
            line.push_back(',');
        first = false;
        line += escape(key);
        line.push_back(':');
        line += escape(value);
    }
    line.push_back('}');
    return line;
}

void AudioEventLog::record(const std::string& event, const EventFields& fields)
{
    EventFields record;
    for (const auto& [key, value] : fields)
        record.emplace(cut(key, SIZE_MAX), cut(value, maxValueCharacters));
    record["event"] = cut(event, maxEventCharacters);
    record["time"] = isoDate(wallSeconds());
    record["uptime"] = shortest(uptimeSeconds());
    record["pid"] = decimal(static_cast<std::int64_t>(getpid()));
    record["build"] = buildVersion();
    auto line = serialise(record);
    line.push_back('\n');
    queue_->async([this, line = std::move(line)] { write(line); });
}

void AudioEventLog::flush()
{
    queue_->sync([] {});
}

void AudioEventLog::write(const std::string& line)
{
    std::string problem;
    const fs::path folderPath = url_.has_parent_path() ? url_.parent_path() : fs::path(".");
    const UniqueFd folder = openLogFolder(folderPath, trustedFolder_, problem);
    if (!folder.valid())
        return report(problem);

    std::uint64_t size = 0;
    UniqueFd file = openLogFile(folder.get(), url_, size, problem);
    if (!file.valid())
        return report(problem);

    if (size >= maxBytes_) {
        // Inside the checked folder: the move replaces an older
        // ".previous" in one step, and never follows a link.
        file.reset();
        const std::string name = url_.filename().string();
        const std::string previous = name + ".previous";
        if (::renameat(folder.get(), name.c_str(), folder.get(), previous.c_str()) != 0)
            return report(url_.string() + ".previous: " + errorText(errno));
        file = openLogFile(folder.get(), url_, size, problem);
        if (!file.valid())
            return report(problem);
    }

    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(file.get(), data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return report(errorText(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void AudioEventLog::report(const std::string& message)
{
    if (failed_)
        return;
    failed_ = true;
    ::syslog(LOG_WARNING, "Orvane audio-event log unavailable: %s", message.c_str());
}

std::optional<AudioEventLog::Location> AudioEventLog::sharedLocation(
    const AppIdentity& identity, const std::optional<std::filesystem::path>& homeFolder)
{
    if (identity.bundleIdentifier() != std::optional<std::string>("com.orvane.prototype"))
        return std::nullopt;
    std::error_code ec;
    // Without links, so that the folder checked is the folder written to.
    fs::path folder = fs::weakly_canonical(identity.bundlePath, ec);
    if (ec)
        folder = identity.bundlePath;
    for (int level = 0; level < 8 && !folder.empty(); ++level) {
        if (fs::is_regular_file(folder / projectManifest, ec) && fs::exists(folder / "AGENTS.md", ec)
            && trustedProject(folder))
            return Location { folder / "build" / "diagnostics" / "audio-events.jsonl", folder };
        const auto parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    // No fallback to the temporary folder: its place is predictable and
    // shared, so without a home folder nothing is recorded.
    if (!homeFolder)
        return std::nullopt;
    fs::path home = fs::weakly_canonical(*homeFolder, ec);
    if (ec)
        home = *homeFolder;
    return Location { home / ".local" / "share" / "Orvane" / "audio-events.jsonl", home };
}

AudioEventRecording& AudioEventLog::shared()
{
    // A function-local static: destroyed at normal exit, which runs the
    // writes still queued instead of losing them.
    static const std::unique_ptr<AudioEventRecording> recorder = []() -> std::unique_ptr<AudioEventRecording> {
        const fs::path home = homeFolder();
        const auto location
            = sharedLocation(AppIdentity::main(), home.empty() ? std::nullopt : std::optional<fs::path>(home));
        if (!location)
            return std::make_unique<SilentAudioEvents>();
        return std::make_unique<AudioEventLog>(location->file, sharedMaxBytes, location->trustedFolder);
    }();
    return *recorder;
}

} // namespace ov
