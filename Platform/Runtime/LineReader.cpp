/*
 * Reads a descriptor through one retrying helper, either byte by byte into lines or in chunks up
 * to the end.
 */
#include "LineReader.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ov {

namespace {

// One read(2), retried when interrupted; 0 at end of file.
std::size_t readSome(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "Cannot read the program's output");
    }
}

} // namespace

std::optional<std::string> LineReader::next()
{
    char byte = 0;
    while (readSome(fd_, &byte, 1) == 1) {
        if (byte == '\n') {
            std::string line;
            line.swap(buffer_);
            return line;
        }
        // Bytes past the limit are still read but dropped: with a limit of 4, "abcdef" gives
        // "abcd" and the next call starts on the next line.
        if (buffer_.size() < limit_)
            buffer_.push_back(byte);
    }
    // buffer_ keeps an unended last line for unfinished().
    return std::nullopt;
}

std::string readToEnd(int fd)
{
    std::string text;
    char chunk[4096];
    while (const std::size_t got = readSome(fd, chunk, sizeof chunk))
        text.append(chunk, got);
    return text;
}

} // namespace ov
