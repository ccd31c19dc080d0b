/*
 * Decides by a file lock which process is the running instance, and lets later launches wake it
 * through a Unix socket. claim() takes the lock before it touches the socket path, because only
 * the lock holder may replace the socket file. listen() can follow much later, once Qt runs: until
 * then connections wait in the kernel's backlog. The instance owns the lock and the listening
 * descriptor, while its Listener borrows the latter and owns just the peers it accepted.
 * Destruction runs in reverse, with the lock released last.
 */
#include "SingleInstance.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ov {

namespace {

constexpr std::string_view activateMessage = "activate";
// A peer that says nothing is dropped after this long.
constexpr int peerTimeoutMs = 2000;
// The second launch waits at most this long for the first to take the word.
constexpr int sendTimeoutMs = 1000;

// Uses lstat, so a symbolic link fails the directory test even when it leads to a folder of ours.
// The strict form wants permission bits of exactly 0700; the other refuses write access for group
// and others, so 0755 passes and 0775 does not.
bool ownedPrivateFolder(const std::filesystem::path& path, bool exactly0700)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return exactly0700 ? (info.st_mode & 0777) == 0700 : (info.st_mode & 022) == 0;
}

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    const std::string text = path.string();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero that the memset provides; a longer one is
    // refused rather than cut, since a cut path would name another file.
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.data(), text.size());
    return true;
}

// The kernel records these credentials, so a peer cannot choose what is reported. Both ends use
// the check: the listener on accepted peers, the sender on the listener.
bool peerIsUs(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials
        && credentials.uid == ::getuid();
}

// Resetting to -1 makes a second call harmless, which the destructor relies on after claim() has
// closed a descriptor early.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// The accepting side: one notifier on the listening socket and one per
// connected peer until it has spoken or timed out.
struct SingleInstance::Listener {
    // Closing the descriptor, which is the key in the map, is left to drop() and the Listener's
    // destructor.
    struct Peer {
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> timer;
        std::string received;
    };

    int socketFd = -1;
    std::function<void()> activate;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, Peer> peers;

    ~Listener()
    {
        // Notifiers go before their descriptors are closed, so Qt never watches a closed or reused
        // number. The listening socket itself is closed by SingleInstance.
        notifier.reset();
        for (auto& [fd, peer] : peers) {
            peer.notifier.reset();
            ::close(fd);
        }
    }

    void accept()
    {
        for (;;) {
            // One notification can stand for several waiting connections, so the loop runs until
            // accept4 fails; on this non-blocking socket an empty queue fails at once instead of
            // waiting.
            const int fd = ::accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;
            // Only our own user may bring the window forward; and a crowd of
            // silent peers must not pile up.
            if (!peerIsUs(fd) || peers.size() >= 8) {
                ::close(fd);
                continue;
            }
            Peer& peer = peers[fd];
            peer.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(peer.notifier.get(), &QSocketNotifier::activated, [this, fd] { read(fd); });
            peer.timer = std::make_unique<QTimer>();
            peer.timer->setSingleShot(true);
            QObject::connect(peer.timer.get(), &QTimer::timeout, [this, fd] { drop(fd); });
            peer.timer->start(peerTimeoutMs);
        }
    }

    void read(int fd)
    {
        const auto found = peers.find(fd);
        if (found == peers.end())
            return;
        char buffer[64];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // Nothing to read yet is no end of message: the peer stays until more data arrives or its
        // timer fires.
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (count > 0) {
            found->second.received.append(buffer, static_cast<std::size_t>(count));
            // The word has 8 bytes and may be followed by a newline, so up to 9 bytes could still
            // be a valid message and the end of the stream is awaited. A tenth byte settles that
            // it is not, which also bounds the memory a peer can use.
            if (found->second.received.size() <= activateMessage.size() + 1)
                return;
        }
        // End of the message (or too much of it): only the exact word counts.
        std::string message = std::move(found->second.received);
        // The text was moved out first because this erases the peer. Dropping before the handler
        // runs means that an event loop started by the handler cannot come back to this
        // descriptor.
        drop(fd);
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        if (message == activateMessage && activate)
            activate();
    }

    void drop(int fd)
    {
        const auto found = peers.find(fd);
        if (found == peers.end())
            return;
        // The notifier may be the caller: delete it once it has returned.
        found->second.notifier->setEnabled(false);
        found->second.notifier.release()->deleteLater();
        // Released in the same way because the timer's own timeout may be what called this.
        found->second.timer.release()->deleteLater();
        peers.erase(found);
        ::close(fd);
    }
};

std::optional<std::filesystem::path> SingleInstance::folder(const std::filesystem::path& fallback)
{
    return folder(fallback, "/run/user/" + std::to_string(::getuid()));
}

std::optional<std::filesystem::path> SingleInstance::folder(const std::filesystem::path& fallback,
                                                            const std::filesystem::path& runtime)
{
    if (ownedPrivateFolder(runtime, true))
        return runtime;
    if (fallback.empty())
        return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::exists(fallback, ec)) {
        // Parents get default permissions and just the last folder is made with 0700. Failures
        // here are ignored because the ownership check below judges whatever exists afterwards.
        std::filesystem::create_directories(fallback.parent_path(), ec);
        ::mkdir(fallback.c_str(), 0700);
    }
    if (ownedPrivateFolder(fallback, false))
        return fallback;
    return std::nullopt;
}

std::string SingleInstance::fileName(std::string_view identifier)
{
    std::string name;
    // Stays true for an empty identifier, which therefore also becomes "_". Without this, ".."
    // would pass unchanged, as dots are allowed characters.
    bool onlyDots = true;
    for (const char c : identifier) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        name += safe ? c : '_';
        onlyDots = onlyDots && c == '.';
    }
    return onlyDots ? std::string("_") : name;
}

SingleInstance SingleInstance::unguardedInstance() { return SingleInstance(); }

SingleInstance SingleInstance::claim(const std::filesystem::path& folder, std::string_view identifier)
{
    SingleInstance instance;
    const std::string name = fileName(identifier);
    const std::filesystem::path lockPath = folder / (name + ".lock");
    instance.socketPath_ = folder / (name + ".socket");

    // O_NOFOLLOW refuses a symbolic link planted under the lock's name. O_CLOEXEC matters because
    // a started child program that inherited the descriptor would keep the lock after this process
    // ends.
    instance.lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (instance.lockFd_ < 0)
        return instance;
    if (::flock(instance.lockFd_, LOCK_EX | LOCK_NB) != 0) {
        closeFd(instance.lockFd_);
        if (errno != EWOULDBLOCK)
            return instance;
        instance.role_ = Role::secondary;
        sendActivate(instance.socketPath_);
        return instance;
    }
    // Set before the socket is tried: if that fails the process is still the primary, but later
    // launches cannot reach it and listen() does nothing.
    instance.role_ = Role::primary;

    // We hold the lock, so a socket file left behind is a dead instance's.
    sockaddr_un address{};
    if (!socketAddress(instance.socketPath_, address))
        return instance;
    ::unlink(instance.socketPath_.c_str());
    instance.socketFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (instance.socketFd_ < 0)
        return instance;
    // The socket file gets its mode from the umask at bind time, here 0777 without 0177, so 0600.
    // The umask belongs to the whole process and is put back right after.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(instance.socketFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(instance.socketFd_, 8) != 0)
        closeFd(instance.socketFd_);
    return instance;
}

bool SingleInstance::sendActivate(const std::filesystem::path& path)
{
    sockaddr_un address{};
    if (!socketAddress(path, address))
        return false;
    // Non-blocking, so that a full backlog fails at once instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && peerIsUs(fd)) {
        // Waiting for the socket to become writable is what the time limit covers. MSG_NOSIGNAL
        // turns a listener that has gone away into a failed send instead of a SIGPIPE that would
        // end this process.
        pollfd writable{fd, POLLOUT, 0};
        sent = ::poll(&writable, 1, sendTimeoutMs) == 1
            && ::send(fd, activateMessage.data(), activateMessage.size(), MSG_NOSIGNAL)
                == static_cast<ssize_t>(activateMessage.size());
    }
    ::close(fd);
    return sent;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), lockFd_(std::exchange(other.lockFd_, -1)), socketFd_(std::exchange(other.socketFd_, -1)),
      socketPath_(std::move(other.socketPath_)), listener_(std::move(other.listener_))
{
    other.role_ = Role::unguarded;
}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept
{
    // The previous state ends up in the temporary, whose destructor releases it on return; moving
    // an instance onto itself leaves it intact.
    SingleInstance taken(std::move(other));
    std::swap(role_, taken.role_);
    std::swap(lockFd_, taken.lockFd_);
    std::swap(socketFd_, taken.socketFd_);
    std::swap(socketPath_, taken.socketPath_);
    std::swap(listener_, taken.listener_);
    return *this;
}

SingleInstance::~SingleInstance()
{
    // The listener goes first because its notifier watches socketFd_. The socket file is removed
    // while the lock is still held, otherwise a new primary could already have bound the path and
    // would lose its file. The lock file stays on disk.
    listener_.reset();
    if (socketFd_ >= 0) {
        ::unlink(socketPath_.c_str());
        closeFd(socketFd_);
    }
    closeFd(lockFd_);
}

void SingleInstance::listen(std::function<void()> activate)
{
    if (socketFd_ < 0 || listener_)
        return;
    listener_ = std::make_unique<Listener>();
    listener_->socketFd = socketFd_;
    listener_->activate = std::move(activate);
    listener_->notifier = std::make_unique<QSocketNotifier>(socketFd_, QSocketNotifier::Read);
    // Captures the heap object rather than this, so the connection stays valid when the
    // SingleInstance is moved.
    Listener* listener = listener_.get();
    QObject::connect(listener->notifier.get(), &QSocketNotifier::activated, [listener] { listener->accept(); });
}

} // namespace ov
