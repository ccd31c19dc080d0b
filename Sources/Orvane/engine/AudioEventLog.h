#pragma once
// The persistent diagnostic trail: one JSON object per line, every value a
// string, keys sorted. Records are built on the caller's thread and
// appended on the log's own serial queue, so recording never blocks on the
// file system and never fails towards the caller.

#include "AudioEventRecording.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

class SerialQueue;
struct AppIdentity;

class AudioEventLog final : public AudioEventRecording {
public:
    static constexpr std::uint64_t sharedMaxBytes = 131072;
    static constexpr std::size_t maxValueCharacters = 512;
    static constexpr std::size_t maxEventCharacters = 80;

    // Where a log goes and from which folder down its path is checked.
    struct Location {
        std::filesystem::path file;
        std::filesystem::path trustedFolder;
        friend bool operator==(const Location&, const Location&) = default;
    };

    // Stores them; touches no file. Every write opens the folders from
    // `trustedFolder` down to the log's one by one, never through a
    // symbolic link, and writes only when each is a folder of this user
    // that group and others cannot write to (folders it has to make get mode
    // 0700), and the log itself is a regular file of this user with one
    // link: so nobody else can point the records elsewhere, read them or
    // block the queue with a FIFO. Without `trustedFolder` the checks begin
    // at the deepest folder of the log's path that exists.
    AudioEventLog(std::filesystem::path url, std::uint64_t maxBytes, std::filesystem::path trustedFolder = {});
    // Writes every record still queued before it returns.
    ~AudioEventLog() override;

    // Any thread but the audio callbacks.
    void record(const std::string& event, const EventFields& fields) override;

    // Waits until every record queued so far is on disk (or dropped).
    void flush();

    const std::filesystem::path& url() const { return url_; }
    std::uint64_t maxBytes() const { return maxBytes_; }

    // The process's recorder, made once on first use: a file log only when
    // the bundle identifier is "com.orvane.prototype", else a recorder that
    // keeps nothing. Its queued records are written when the process exits
    // normally.
    static AudioEventRecording& shared();

    // Where the shared log of a bundle goes: the first of the bundle folder
    // and its seven enclosing folders that holds both the project manifest
    // and "AGENTS.md" and is trusted (it and those of its "build" and
    // "build/diagnostics" folders that exist are real folders of this user,
    // not writable by group or others) gives
    // "build/diagnostics/audio-events.jsonl" there, checked from the project
    // folder; else "<home>/.local/share/Orvane/audio-events.jsonl", checked
    // from the home folder. Nothing when the identifier is not the
    // development one, or without a home folder.
    static std::optional<Location> sharedLocation(const AppIdentity& identity,
                                                  const std::optional<std::filesystem::path>& homeFolder);
    // The file that marks the project folder.
    static constexpr std::string_view projectManifest = "CMakeLists.txt";

    // The line for one record, without the line feed: compact JSON, keys in
    // ascending byte order, every value a string, slashes escaped.
    static std::string serialise(const EventFields& record);
    // The first `limit` characters as the user sees them (grapheme
    // clusters), and at most 4 x `limit` bytes: a character that carries
    // more marks than that is cut between two of its code points. Never
    // splits a UTF-8 sequence; invalid UTF-8 bytes become U+FFFD.
    static std::string cut(std::string_view text, std::size_t limit);

private:
    void write(const std::string& line);
    void report(const std::string& message);

    std::filesystem::path url_;
    std::filesystem::path trustedFolder_;
    std::uint64_t maxBytes_;
    bool failed_ = false; // only touched on queue_
    // Declared last so that it is destroyed first: its destructor runs the
    // queued writes while the members above are still alive.
    std::unique_ptr<SerialQueue> queue_;
};

// Records nothing.
class SilentAudioEvents final : public AudioEventRecording {
public:
    void record(const std::string&, const EventFields&) override {}
};

} // namespace ov
