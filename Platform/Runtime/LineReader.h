#pragma once
// Lines of another program's output, read one byte at a time, so that
// nothing after a line is taken from the descriptor before that line is
// handled (the rest may be meant for someone else, or never come).

#include <cstddef>
#include <optional>
#include <string>

namespace ov {

class LineReader {
public:
    // Does not own `fd`. A line longer than `limit` bytes keeps its first
    // `limit` bytes; its line feed still ends it.
    LineReader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}

    // The next line without its line feed, as raw bytes; nothing at end of
    // file. Throws std::system_error when a read fails (interrupted reads
    // are retried). The owner's thread.
    std::optional<std::string> next();
    // What came after the last line feed before end of file.
    const std::string& unfinished() const { return buffer_; }

private:
    int fd_;
    std::size_t limit_;
    std::string buffer_;
};

// Everything until end of file. Throws std::system_error when a read fails.
std::string readToEnd(int fd);

} // namespace ov
