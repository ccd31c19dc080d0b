#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

extern char** environ;

namespace ov {

namespace {

// Where the child finds the program descriptor of a checked start, just
// above its standard streams.
constexpr int programSlot = 3;
constexpr const char* programPath = "/proc/self/fd/3";
// A child that SIGTERM does not end within this time is killed.
constexpr double terminateGraceSeconds = 2.0;

// Through syscall(2): the C library's <sys/pidfd.h> of Debian 12 lacks its
// extern "C" block, so C++ would not link against its wrappers.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void pidfdSignal(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// A copy of `fd` numbered above every slot the child's file actions write,
// so that no action overwrites the source of a later one.
UniqueFd lifted(int fd, const std::string& shown)
{
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
    if (!copy)
        fail(errno, "Cannot start " + shown);
    return copy;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

Pipe Pipe::make()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        fail(errno, "Cannot make a pipe");
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

Subprocess Subprocess::start(const CheckedExecutable& program, const std::vector<std::string>& arguments,
                             Streams streams)
{
    return spawn(program.path().string(), programPath, arguments, std::move(streams), program.descriptor());
}

Subprocess Subprocess::start(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                             Streams streams)
{
    return spawn(path.string(), path.c_str(), arguments, std::move(streams), -1);
}

Subprocess Subprocess::spawn(const std::string& shown, const char* path, const std::vector<std::string>& arguments,
                             Streams streams, int programDescriptor)
{
    const std::string what = "Cannot start " + shown;
    SpawnSetup setup;
    // Copies for the file actions; they close with the originals below.
    UniqueFd copies[3];
    UniqueFd* const given[3] = {&streams.input, &streams.output, &streams.error};
    UniqueFd program;
    int error = 0;
    for (int slot = 0; slot < 3; ++slot) {
        if (*given[slot]) {
            copies[slot] = lifted(given[slot]->get(), shown);
            error = error ? error : posix_spawn_file_actions_adddup2(&setup.actions, copies[slot].get(), slot);
        }
    }
    int firstClosed = STDERR_FILENO + 1;
    if (programDescriptor >= 0) {
        // posix_spawn takes a path, so the child starts the descriptor
        // through its /proc/self/fd name: the kernel follows that to the
        // open file itself (fexecve's own way), never to whatever the
        // checked path names by now. The descriptor stays open in the
        // child, because an interpreter reads a script through that name
        // after the exec; it grants nothing the child lacks.
        program = lifted(programDescriptor, shown);
        error = error ? error : posix_spawn_file_actions_adddup2(&setup.actions, program.get(), programSlot);
        firstClosed = programSlot + 1;
    }
    error = error ? error : posix_spawn_file_actions_addclosefrom_np(&setup.actions, firstClosed);

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    error = error ? error : posix_spawnattr_setsigmask(&setup.attributes, &none);
    error = error ? error : posix_spawnattr_setsigdefault(&setup.attributes, &all);
    error = error ? error : posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error)
        fail(error, what);

    std::vector<std::string> argumentCopies;
    argumentCopies.reserve(arguments.size() + 1);
    argumentCopies.push_back(shown);
    argumentCopies.insert(argumentCopies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentCopies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    error = posix_spawn(&pid, path, &setup.actions, &setup.attributes, argv.data(), environ);
    if (error)
        fail(error, what);
    // The child is ours and not reaped, so its pid cannot have been reused
    // yet: the pidfd names the child.
    UniqueFd pidfd(pidfdOpen(pid));
    if (!pidfd) {
        const int openError = errno;
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        fail(openError, what);
    }
    // The streams' ends close here: only the child holds them now.
    return Subprocess(pid, std::move(pidfd));
}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept
{
    if (this != &other) {
        finish();
        pid_ = other.pid_;
        pidfd_ = std::move(other.pidfd_);
        reaped_ = other.reaped_;
        result_ = other.result_;
    }
    return *this;
}

Subprocess::~Subprocess() { finish(); }

void Subprocess::finish()
{
    if (!pidfd_ || reaped_)
        return;
    terminate();
    if (!reap(terminateGraceSeconds)) {
        pidfdSignal(pidfd_.get(), SIGKILL);
        reap(-1);
    }
}

void Subprocess::terminate() const
{
    if (pidfd_)
        pidfdSignal(pidfd_.get(), SIGTERM);
}

int Subprocess::wait()
{
    reap(-1);
    return result_;
}

bool Subprocess::reap(double seconds)
{
    if (reaped_ || !pidfd_)
        return reaped_;
    if (seconds >= 0) {
        // The pidfd turns readable when the child exits.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watch{pidfd_.get(), POLLIN, 0};
            const int ready = ::poll(&watch, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (ready > 0)
                break;
            if (ready == 0)
                return false;
            if (errno != EINTR)
                return false;
        }
    }
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) != 0) {
        if (errno != EINTR) {
            // ECHILD: somebody else reaped it (SIGCHLD ignored); it is gone.
            reaped_ = true;
            result_ = -1;
            return true;
        }
    }
    reaped_ = true;
    result_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

} // namespace ov
