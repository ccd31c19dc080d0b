// Children of our own: what reaches them, how they end and that every one
// is reaped.

#include "Subprocess.h"

#include "LineReader.h"
#include "ProgramFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <system_error>

namespace ov {
namespace {

namespace fs = std::filesystem;

// Output of a child whose standard output is a pipe; standard error shared.
struct ChildRun {
    std::string output;
    int status = -1;
};

ChildRun run(const std::function<Subprocess(Subprocess::Streams)>& start)
{
    Pipe out = Pipe::make();
    Subprocess child = start(Subprocess::Streams{{}, std::move(out.write), {}});
    ChildRun result;
    result.output = readToEnd(out.read.get());
    result.status = child.wait();
    return result;
}

std::set<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::set<std::string> out;
    for (std::string word; in >> word;)
        out.insert(word);
    return out;
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(Subprocess, OnlyTheGivenStreamsReachTheChild)
{
    // A descriptor without close-on-exec, as a careless library leaves one.
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 40);
    ASSERT_GE(leaked, 40);
    // ls lists its own descriptors, the folder it reads among them.
    const ChildRun byPath = run([](Subprocess::Streams s) {
        return Subprocess::start("/usr/bin/ls", {"/proc/self/fd"}, std::move(s));
    });
    EXPECT_EQ(byPath.status, 0);
    EXPECT_EQ(words(byPath.output), (std::set<std::string>{"0", "1", "2", "3"}));

    const auto ls = CheckedExecutable::open("/usr/bin/ls");
    ASSERT_TRUE(ls);
    const ChildRun checked = run([&](Subprocess::Streams s) {
        return Subprocess::start(*ls, {"/proc/self/fd"}, std::move(s));
    });
    EXPECT_EQ(checked.status, 0);
    // 3 is the program's own descriptor.
    EXPECT_EQ(words(checked.output), (std::set<std::string>{"0", "1", "2", "3", "4"}));
    ::close(leaked);
}

TEST(Subprocess, ChildStartsWithDefaultSignals)
{
    // This process ignores SIGPIPE (both programs do) and the calling
    // thread blocks SIGUSR1; neither may reach the child.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
    const ChildRun result = run([](Subprocess::Streams s) {
        return Subprocess::start("/usr/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, std::move(s));
    });
    ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    std::signal(SIGPIPE, previous);
    // The masks in hexadecimal, bit n - 1 for signal n. The C library's own
    // real-time signals (32, 33) are its own business.
    unsigned long long blockedMask = ~0ull;
    unsigned long long ignoredMask = ~0ull;
    ASSERT_EQ(std::sscanf(result.output.c_str(), "SigBlk: %llx SigIgn: %llx", &blockedMask, &ignoredMask), 2)
        << result.output;
    EXPECT_EQ(blockedMask, 0u);
    EXPECT_EQ(ignoredMask & 0x7FFFFFFFull, 0u) << result.output;
}

TEST(Subprocess, StatusOfEveryEnding)
{
    struct Case {
        const char* name;
        const char* script;
        bool terminate;
        int status;
    };
    const Case cases[] = {
        {"exit 0", "exit 0", false, 0},
        {"exit 3", "exit 3", false, 3},
        {"killed by its own signal", "kill -KILL $$", false, 128 + SIGKILL},
        {"terminated", "exec sleep 30", true, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Subprocess child = Subprocess::start("/bin/sh", {"-c", c.script}, {});
        if (c.terminate)
            child.terminate();
        EXPECT_EQ(child.wait(), c.status);
        EXPECT_TRUE(child.reaped());
        EXPECT_EQ(child.wait(), c.status); // again, at once
        child.terminate();                 // after the end: nothing
        EXPECT_TRUE(gone(child.pid()));
    }
}

TEST(Subprocess, DestructionReapsAChildThatStillRuns)
{
    pid_t polite = -1;
    pid_t stubborn = -1;
    {
        Subprocess a = Subprocess::start("/bin/sh", {"-c", "exec sleep 30"}, {});
        polite = a.pid();
    }
    EXPECT_TRUE(gone(polite));
    const auto started = std::chrono::steady_clock::now();
    {
        // Ignores SIGTERM: killed after the grace time.
        Subprocess b = Subprocess::start("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}, {});
        stubborn = b.pid();
        ::usleep(100'000); // until the trap is set
    }
    EXPECT_TRUE(gone(stubborn));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(Subprocess, LaunchErrorsNameTheProgramAndCloseTheStreams)
{
    const TempFolder folder("spawn", test::trustedTestParent());
    test::writeProgram(folder.path() / "plain", "#!/bin/sh\n", 0644);
    struct Case {
        fs::path program;
        std::string message;
    };
    const Case cases[] = {
        {folder.path() / "missing", "Cannot start " + (folder.path() / "missing").string() + ": No such file or directory"},
        {folder.path() / "plain", "Cannot start " + (folder.path() / "plain").string() + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Pipe out = Pipe::make();
        try {
            Subprocess::start(c.program, {}, Subprocess::Streams{{}, std::move(out.write), {}});
            ADD_FAILURE() << "started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // The child's end was closed with the failure: end of file at once.
        EXPECT_EQ(readToEnd(out.read.get()), "");
    }
}

TEST(Subprocess, CheckedProgramRunsAsCheckedAfterItsNameIsReplaced)
{
    const TempFolder folder("spawn", test::trustedTestParent());
    const fs::path path = folder.path() / "tool";
    test::writeProgram(path, "#!/bin/sh\necho checked \"$@\"\n");
    const auto checked = CheckedExecutable::open(path);
    if (!checked)
        GTEST_SKIP() << "the build folder is not trusted";
    test::writeProgram(folder.path() / "other", "#!/bin/sh\necho swapped\n");
    fs::rename(folder.path() / "other", path);
    const ChildRun result = run([&](Subprocess::Streams s) { return Subprocess::start(*checked, {"a b", "c"}, std::move(s)); });
    EXPECT_EQ(result.output, "checked a b c\n");
    EXPECT_EQ(result.status, 0);
}

} // namespace
} // namespace ov
