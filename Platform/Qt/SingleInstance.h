#pragma once
// One running copy of the application per user and bundle identifier.
//
// The first instance holds an exclusive flock(2) on "<identifier>.lock" for
// its whole life and listens on the Unix socket "<identifier>.socket" in the
// same folder. A second launch finds the lock taken, connects, checks that
// the listener runs as the same user, sends "activate" and goes away. The
// listener accepts only peers of its own user (SO_PEERCRED) and only the
// word "activate". The folder is the user's runtime folder /run/user/<uid>
// when it is ours with mode 0700, else a fallback folder of ours that no
// one else may write; never the abstract socket namespace, where any local
// user could take the name first and lock Orvane out.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

class SingleInstance final {
public:
    enum class Role {
        // This process holds the lock.
        primary,
        // Another process holds it; it was asked to come forward (the ask
        // may have failed: that instance still runs).
        secondary,
        // No usable folder or lock file: the process runs unguarded.
        unguarded,
    };

    // The folder of the lock and the socket: /run/user/<uid> when it is a
    // real folder owned by this user with mode 0700; else `fallback`,
    // created with mode 0700 when missing, when it is a real folder owned by
    // this user that group and others cannot write. Nothing otherwise.
    static std::optional<std::filesystem::path> folder(const std::filesystem::path& fallback);
    // The same with another runtime folder (tests).
    static std::optional<std::filesystem::path> folder(const std::filesystem::path& fallback,
                                                       const std::filesystem::path& runtime);

    // A file-name-safe form of a bundle identifier: letters, digits, '.',
    // '-' and '_' are kept, everything else becomes '_'; a name made only
    // of dots becomes "_".
    static std::string fileName(std::string_view identifier);

    // Takes the lock in `folder` or, when another process holds it, sends
    // it "activate". Needs no event loop.
    static SingleInstance claim(const std::filesystem::path& folder, std::string_view identifier);
    // An instance that guards nothing.
    static SingleInstance unguardedInstance();

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    ~SingleInstance();

    Role role() const { return role_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }

    // Primary only, once a QCoreApplication exists: runs `activate` on the
    // main thread for every "activate" a peer of this user sends.
    void listen(std::function<void()> activate);

    // Sends "activate" to the socket at `path` when the listener there runs
    // as this user. False when it cannot.
    static bool sendActivate(const std::filesystem::path& path);

private:
    struct Listener;
    SingleInstance() = default;

    Role role_ = Role::unguarded;
    int lockFd_ = -1;
    int socketFd_ = -1;
    std::filesystem::path socketPath_;
    std::unique_ptr<Listener> listener_;
};

} // namespace ov
