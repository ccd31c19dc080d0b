#pragma once
// A pipe for the reference-stream tests, both ends closed at the end of the
// scope unless handed over.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace ov::test {

class TestPipe {
public:
    TestPipe()
    {
        int fds[2] = { -1, -1 };
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
    }
    ~TestPipe()
    {
        closeRead();
        closeWrite();
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    bool valid() const { return read_ >= 0 && write_ >= 0; }
    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }
    // The write end for a new owner that closes it.
    int releaseWrite() { return std::exchange(write_, -1); }

    void closeRead()
    {
        if (read_ >= 0)
            ::close(std::exchange(read_, -1));
    }
    void closeWrite()
    {
        if (write_ >= 0)
            ::close(std::exchange(write_, -1));
    }

    // Writes all bytes (the test keeps them below the pipe's capacity or
    // has a reader) and optionally closes the write end.
    void writeBytes(std::span<const std::uint8_t> bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(write_, bytes.data(), bytes.size());
            if (written <= 0)
                return;
            bytes = bytes.subspan(std::size_t(written));
        }
    }

    // Bytes waiting to be read.
    int available() const
    {
        int count = 0;
        ::ioctl(read_, FIONREAD, &count);
        return count;
    }

    // True when something (data or the end) can be read within `ms`.
    bool readable(int ms) const
    {
        pollfd wait { read_, POLLIN, 0 };
        return ::poll(&wait, 1, ms) == 1;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

} // namespace ov::test
