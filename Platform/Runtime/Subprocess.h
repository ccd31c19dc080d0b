#pragma once
// A child process of our own, started with posix_spawn and always reaped.
//
// Only the descriptors meant for the child reach it: its standard streams
// (each a pipe end of the caller's, or shared with this process), and, for
// a checked program, the program's own descriptor; everything else this
// process holds is closed in the child.
// The child starts with default signal handling and nothing blocked (this
// process ignores SIGPIPE; a child must not inherit that). The process is
// held by a pidfd, so a signal can never reach another process that took
// over a reused pid, and the destructor reaps a child that still runs.

#include "CheckedExecutable.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ov {

// Both ends of a pipe made with O_CLOEXEC. Throws std::system_error.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
    static Pipe make();
};

class Subprocess {
public:
    // The child's ends of its standard streams. Each is taken over: closed
    // in this process once the child runs, and on failure. An empty one
    // shares this process's own stream.
    struct Streams {
        UniqueFd input;
        UniqueFd output;
        UniqueFd error;
    };

    // Starts the checked file itself, by its descriptor (the name is never
    // looked up again). `arguments` follow argv[0], which is the file's
    // path. Throws std::system_error ("Cannot start <path>: <reason>") when
    // the child cannot be started; nothing then runs.
    static Subprocess start(const CheckedExecutable& program, const std::vector<std::string>& arguments,
                            Streams streams);
    // Starts the program at `path` (no search of PATH).
    static Subprocess start(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                            Streams streams);

    Subprocess(Subprocess&&) noexcept = default;
    Subprocess& operator=(Subprocess&& other) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    // A child not yet reaped gets SIGTERM, 2 s to exit, then SIGKILL, and
    // is reaped.
    ~Subprocess();

    pid_t pid() const { return pid_; }
    // Sends SIGTERM; nothing happens once the child has exited. Safe from
    // another thread while one waits.
    void terminate() const;
    // Waits for the child to exit and reaps it; later calls give the same
    // result at once. The exit code, or 128 + the signal number for a
    // child that a signal ended. The owner's thread.
    int wait();
    bool reaped() const { return reaped_; }

private:
    Subprocess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    static Subprocess spawn(const std::string& shown, const char* path, const std::vector<std::string>& arguments,
                            Streams streams, int programDescriptor);
    // Waits at most `seconds` (negative: without limit); true once reaped.
    bool reap(double seconds);
    void finish();

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    bool reaped_ = false;
    int result_ = -1;
};

} // namespace ov
