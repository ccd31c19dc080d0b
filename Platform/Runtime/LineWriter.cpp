#include "LineWriter.h"

#include "ShownText.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace ov {

namespace {

// Lines of several threads must not interleave. One write(2) per line keeps
// a line whole for readers of a pipe too (up to PIPE_BUF, 4096 bytes); the
// lock keeps longer lines, written in pieces, from mixing.
std::mutex& outputMutex()
{
    static std::mutex mutex;
    return mutex;
}

void writeLine(int fd, std::string_view line)
{
    // A line never carries a line break or escape of its own, whatever
    // text it quotes.
    std::string text = singleLine(line);
    text.push_back('\n');

    std::lock_guard lock(outputMutex());
    // A closed or broken stream loses the line; the caller goes on.
    (void)writeAll(fd, text);
}

} // namespace

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void writeStdoutLine(std::string_view line) { writeLine(STDOUT_FILENO, line); }

void writeStderrLine(std::string_view line) { writeLine(STDERR_FILENO, line); }

} // namespace ov
