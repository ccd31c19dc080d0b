#pragma once
// An inhibitor lock of logind (org.freedesktop.login1.Manager.Inhibit),
// held as the file descriptor logind returns and released by closing it.
// By default what "idle", mode "block": it keeps the machine from idling
// while live audio is processed. The shell also holds what "sleep", mode
// "delay", to finish its work before the system sleeps. Where there is no
// system bus, or no logind on it, nothing is held and nothing fails.
//
// The audio worker starts and stops the processing activity on its own
// queue, so begin() and end() may be called from any thread; they only
// post to the inhibitor's thread (the thread of the Qt event loop), which
// talks to the bus without ever blocking the caller.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

class QObject;

namespace ov {

class LogindIdleInhibitor final {
public:
    // Over the system bus. Main thread (needs a QCoreApplication); create
    // and destroy it there, and only after the last begin() or end() call.
    LogindIdleInhibitor();
    // Over `bus`, such as a test's private bus, for `what` (a colon-separated
    // list such as "idle" or "sleep") in `mode` ("block" or "delay"). Main
    // thread.
    explicit LogindIdleInhibitor(QDBusConnection bus, QString what = QStringLiteral("idle"),
                                 QString mode = QStringLiteral("block"));
    ~LogindIdleInhibitor();
    LogindIdleInhibitor(const LogindIdleInhibitor&) = delete;
    LogindIdleInhibitor& operator=(const LogindIdleInhibitor&) = delete;

    // Asks for an inhibitor with `reason` and returns its token at once, or
    // nothing when there is no bus to ask. A refusal (no logind) later
    // just leaves the token holding nothing. Any thread.
    std::optional<std::uint64_t> begin(std::string_view reason);
    // Releases the token's inhibitor; one still on its way is released as
    // it arrives. Unknown tokens are ignored. Any thread.
    void end(std::uint64_t token);

    // Inhibitors held now, and requests still waiting for logind's answer.
    // Main thread.
    std::size_t heldCount() const;
    std::size_t pendingCount() const;

private:
    struct Entry {
        // The route stopped before logind answered.
        bool ended = false;
        bool answered = false;
        // Owns a duplicate of logind's descriptor; closing it releases the
        // lock.
        std::optional<QDBusUnixFileDescriptor> descriptor;
    };

    void request(std::uint64_t token, const QString& reason);
    void answer(std::uint64_t token, std::optional<QDBusUnixFileDescriptor> descriptor);
    void release(std::uint64_t token);

    QDBusConnection bus_;
    QString what_;
    QString mode_;
    // Receiver of the posted calls and parent of the pending replies; it
    // lives on the main thread, and deleting it drops both.
    std::unique_ptr<QObject> context_;
    std::atomic<std::uint64_t> nextToken_{1};
    // Main thread only.
    std::map<std::uint64_t, Entry> entries_;
};

} // namespace ov
