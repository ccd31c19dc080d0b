#include "AudioEventLog.h"

#include "AppIdentity.h"
#include "UserFolders.h"
#include "Clocks.h"
#include "NumberFormat.h"
#include "SerialQueue.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ov {
namespace {

namespace fs = std::filesystem;

constexpr char32_t replacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; malformed input gives U+FFFD and
// consumes one byte, so every byte of the text is accounted for.
char32_t decode(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return replacement;
    }
    if (i + length > s.size()) {
        ++i;
        return replacement;
    }
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return replacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return replacement;
    }
    i += length;
    return cp;
}

void encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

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

fs::path userDataFolder()
{
    // The user's data folder from the password database, so that no
    // environment variable decides where the log goes.
    const fs::path home = homeFolder();
    return home.empty() ? fs::temp_directory_path() : home / ".local" / "share";
}

std::string buildVersion()
{
    return AppIdentity::main().bundleVersion().value_or("test");
}

} // namespace

AudioEventLog::AudioEventLog(std::filesystem::path url, std::uint64_t maxBytes)
    : url_(std::move(url))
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
    std::string out;
    out.reserve(std::min(text.size(), limit * 4));
    std::size_t clusters = 0;
    std::size_t i = 0;
    char32_t previous = 0;
    bool previousRegionalOpen = false; // a flag's first half waits for its second
    while (i < text.size()) {
        const char32_t cp = decode(text, i);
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
        encode(cp, out);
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
    std::error_code ec;
    fs::create_directories(url_.parent_path(), ec);
    if (ec)
        return report(ec.message());

    std::uint64_t size = 0;
    struct stat info {};
    if (::stat(url_.c_str(), &info) == 0)
        size = static_cast<std::uint64_t>(info.st_size);

    if (size >= maxBytes_) {
        fs::path previous = url_;
        previous += ".previous";
        if (fs::exists(previous, ec)) {
            fs::remove(previous, ec);
            if (ec)
                return report(ec.message());
        }
        fs::rename(url_, previous, ec);
        if (ec)
            return report(ec.message());
    }

    // A new file is private to the user whatever the umask; an existing
    // file keeps its mode.
    int fd = ::open(url_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
    } else if (errno == EEXIST) {
        fd = ::open(url_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        return report(errorText(errno));
    const char* data = line.data();
    std::size_t left = line.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failure != 0)
        report(errorText(failure));
}

void AudioEventLog::report(const std::string& message)
{
    if (failed_)
        return;
    failed_ = true;
    ::syslog(LOG_WARNING, "Orvane audio-event log unavailable: %s", message.c_str());
}

std::optional<std::filesystem::path> AudioEventLog::sharedLocation(const AppIdentity& identity,
                                                                   const std::filesystem::path& dataFolder)
{
    if (identity.bundleIdentifier() != std::optional<std::string>("com.orvane.prototype"))
        return std::nullopt;
    std::error_code ec;
    fs::path folder = identity.bundlePath;
    for (int level = 0; level < 8 && !folder.empty(); ++level) {
        if (fs::is_regular_file(folder / projectManifest, ec) && fs::exists(folder / "AGENTS.md", ec))
            return folder / "build" / "diagnostics" / "audio-events.jsonl";
        const auto parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return dataFolder / "Orvane" / "audio-events.jsonl";
}

AudioEventRecording& AudioEventLog::shared()
{
    // A function-local static: destroyed at normal exit, which runs the
    // writes still queued instead of losing them.
    static const std::unique_ptr<AudioEventRecording> recorder = []() -> std::unique_ptr<AudioEventRecording> {
        const auto location = sharedLocation(AppIdentity::main(), userDataFolder());
        if (!location)
            return std::make_unique<SilentAudioEvents>();
        return std::make_unique<AudioEventLog>(*location, sharedMaxBytes);
    }();
    return *recorder;
}

} // namespace ov
