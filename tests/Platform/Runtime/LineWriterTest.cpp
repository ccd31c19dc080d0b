#include "LineWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ov {
namespace {

// Points standard output at a pipe for the scope of the test and collects
// what was written.
class CapturedStdout {
public:
    CapturedStdout()
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        readEnd_ = fds[0];
        reader_ = std::thread([this] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(readEnd_, buffer, sizeof buffer)) > 0) text_.append(buffer, std::size_t(n));
        });
    }
    // Restores standard output and returns everything written meanwhile.
    std::string finish()
    {
        ::dup2(saved_, STDOUT_FILENO); // closes the pipe's last write end
        ::close(saved_);
        reader_.join();
        ::close(readEnd_);
        return text_;
    }

private:
    int saved_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
    std::string text_;
};

TEST(LineWriterTest, LinesFromManyThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    // Longer than a pipe's atomic write (4096 bytes), so the lock matters.
    const std::string padding(6000, 'x');
    CapturedStdout capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                writeStdoutLine("EVENT " + std::to_string(t) + "." + std::to_string(i) + " " + padding);
            }
        });
    }
    for (auto& w : writers) w.join();
    const std::string text = capture.finish();

    std::istringstream lines(text);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("EVENT ", 0), 0u);
        ASSERT_EQ(line.size() - line.find(' ', 6) - 1, padding.size());
        seen.insert(line.substr(6, line.find(' ', 6) - 6));
    }
    EXPECT_EQ(seen.size(), std::size_t(kThreads * kLines));
    EXPECT_EQ(text.back(), '\n');
}

// A quoted name that holds a line break or an escape sequence still makes
// one line, and cannot drive the terminal.
TEST(LineWriterTest, OneCallIsOneLineWhateverItQuotes)
{
    CapturedStdout capture;
    writeStdoutLine("START input=Evil\nOrvane Mic | UID=x\r\x1b[2J\xC2\x9B" "done");
    EXPECT_EQ(capture.finish(), "START input=Evil Orvane Mic | UID=x  [2J done\n");
}

} // namespace
} // namespace ov
