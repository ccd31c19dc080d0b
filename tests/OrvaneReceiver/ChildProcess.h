/*
 * Spawns a program with redirected standard streams and gives each output pipe a thread that reads
 * it to end of file. Complete lines reach the log while the program still runs; the error text and
 * the unterminated rest belong to the reader threads until wait() has joined them. A test checks
 * started(), writes through inputFd(), calls closeInput() if the program reads its input to the
 * end, and then calls wait().
 */
#pragma once
// The receiver program as a child process for the tests: its standard input
// a pipe the test writes (or /dev/null), its standard output read line by
// line into a LineLog, its standard error kept whole.

#include "LineLog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ov::test {

class ChildProcess {
public:
    enum class Input { devNull, pipe };

    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, Input input)
    {
        // An end left at -1 was never opened: with /dev/null as input, inputFd() returns -1 and
        // closeInput() does nothing.
        int in[2] = { -1, -1 };
        int out[2] = { -1, -1 };
        int err[2] = { -1, -1 };
        // Close-on-exec keeps the original pipe ends out of the child. Holding a copy of its own
        // input's write end, it would never see end of file there. The dup2 copies below lack the
        // flag and survive the exec.
        if (input == Input::pipe && ::pipe2(in, O_CLOEXEC) != 0)
            return;
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input == Input::pipe)
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> all { program };
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of `all`, which must stay unchanged until
        // posix_spawn returns.
        for (auto& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. If it kept a write end, the readers would never
        // reach end of file and joining them would hang, even after the child had exited.
        if (in[0] >= 0)
            ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        outputReader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            drain(fd, [&](std::string_view bytes) {
                pending.append(bytes);
                // One read may bring several lines or part of one: "READY 1\nOBS" logs "READY 1"
                // without its line feed and keeps "OBS" pending.
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    lines.add(std::string_view(pending).substr(0, end));
                    pending.erase(0, end + 1);
                }
            });
            unterminated_ = pending;
        });
        errorReader_ = std::thread([this, fd = err[0]] { drain(fd, [&](std::string_view bytes) { error_.append(bytes); }); });
    }

    ~ChildProcess()
    {
        closeInput();
        // Once a status is stored the child has been reaped and its number may name another
        // process, so no signal is sent.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (outputReader_.joinable())
            outputReader_.join();
        if (errorReader_.joinable())
            errorReader_.join();
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int inputFd() const { return input_; }
    void closeInput()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }

    // The exit status (128 + signal when killed by one).
    int wait()
    {
        if (status_)
            return *status_;
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        // A child killed by SIGKILL (9) gives 137.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        // Output can remain in the pipes after the exit. Joining takes in the last of it and makes
        // error_ and unterminated_ readable without a lock.
        if (outputReader_.joinable())
            outputReader_.join();
        if (errorReader_.joinable())
            errorReader_.join();
        return *status_;
    }

    // After wait(): what the program wrote to standard error, and any text
    // after its last line feed.
    const std::string& standardError() const { return error_; }
    const std::string& unterminated() const { return unterminated_; }

    LineLog lines;

private:
    // Reads `fd` to its end, handing on what arrives, then closes it.
    template <typename Consumer>
    static void drain(int fd, Consumer consume)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            consume(std::string_view(buffer, std::size_t(got)));
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    std::thread outputReader_;
    std::thread errorReader_;
    std::string error_;
    std::string unterminated_;
};

} // namespace ov::test
