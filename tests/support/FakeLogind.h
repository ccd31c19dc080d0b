#pragma once
// A logind stand-in for a private bus: Manager.Inhibit answers the write end
// of a fresh pipe and keeps the read end (which sees end-of-file once every
// copy of the write end, the one the inhibitor holds, is closed);
// Manager.GetSession answers one session path; that session's
// Properties.GetAll answers its Active and LockedHint. serve() registers it
// under the well-known name on its own connection, from which it also sends
// the manager's and the session's signals.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace ov::testing {

class FakeLogind final : public QDBusVirtualObject {
public:
    struct Call {
        QString what;
        QString who;
        QString why;
        QString mode;
        int readEnd;
    };

    static inline const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

    ~FakeLogind() override
    {
        for (const Call& call : calls)
            ::close(call.readEnd);
    }

    // Takes the name on `connection` and serves the manager and the session.
    bool serve(QDBusConnection connection)
    {
        connection_ = connection;
        return connection.isConnected() && connection.registerService(QStringLiteral("org.freedesktop.login1"))
            && connection.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this,
                                                QDBusConnection::SubPath);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.login1.Manager")
            && message.member() == QStringLiteral("Inhibit")) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return false;
            calls.push_back({args.value(0).toString(), args.value(1).toString(), args.value(2).toString(),
                             args.value(3).toString(), fds[0]});
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
            ::close(fds[1]);
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.login1.Manager")
            && message.member() == QStringLiteral("GetSession")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath))));
            return true;
        }
        if (message.path() == sessionPath && message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")
            && message.member() == QStringLiteral("GetAll")) {
            connection.send(message.createReply(QVariant::fromValue(sessionProperties())));
            return true;
        }
        return false;
    }

    QVariantMap sessionProperties() const
    {
        return {{QStringLiteral("Active"), active}, {QStringLiteral("LockedHint"), lockedHint}};
    }

    // Sends PrepareForSleep or PrepareForShutdown from `from` (the fake's own
    // connection unless a stranger's is given).
    void sendManagerSignal(const QString& name, bool start, QDBusConnection* from = nullptr)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"), name);
        signal << start;
        (from ? *from : connection_).send(signal);
    }

    // Changes the session's properties and announces them.
    void setSession(bool isActive, bool isLocked)
    {
        active = isActive;
        lockedHint = isLocked;
        QDBusMessage signal = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session") << sessionProperties() << QStringList{};
        connection_.send(signal);
    }

    std::vector<Call> calls;
    bool active = true;
    bool lockedHint = false;

private:
    QDBusConnection connection_{QString()};
};

// The write end of `readEnd`'s pipe has been closed everywhere.
inline bool released(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN)) != 0;
}

} // namespace ov::testing
