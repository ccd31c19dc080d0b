#pragma once
// A private D-Bus message bus for tests: a dbus-daemon of our own on a
// socket in a temporary folder, with connections to it by name. Tests that
// need one skip where dbus-daemon cannot run.

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace ov::testing {

class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    ~PrivateBus()
    {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }

    // Starts the daemon; false (the caller skips) where it cannot run.
    bool start()
    {
        if (!folder_.isValid())
            return false;
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(folder_.path())
                       .toUtf8());
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(5000) || !QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 5000))
            return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return true;
    }

    const QString& address() const { return address_; }

    // A new connection to the bus, closed with the bus.
    QDBusConnection connect(const QString& name)
    {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

    // Closes the connection `name`: the names it owns go away.
    void disconnect(const QString& name) { QDBusConnection::disconnectFromBus(name); }

    // A connection to nowhere: every call on it fails at once.
    QDBusConnection disconnected(const QString& name)
    {
        names_.push_back(name);
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvane-no-bus"), name);
    }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

} // namespace ov::testing
