#pragma once
// Whether the machine runs in its power-saving profile: power-profiles-daemon's
// "ActiveProfile" is "power-saver". The daemon answers on the system bus as
// net.hadess.PowerProfiles (Debian 12's 0.12) and, from 0.20 on, also as
// org.freedesktop.UPower.PowerProfiles; the first name that answers is
// followed. No daemon: never saving power. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace ov {

class PowerSaverMode final : public QObject {
    Q_OBJECT

public:
    // Over the system bus.
    explicit PowerSaverMode(QObject* parent = nullptr);
    // Over a given bus, such as a test's private bus.
    PowerSaverMode(QDBusConnection bus, QObject* parent = nullptr);

    // False until the daemon has answered.
    bool active() const { return active_; }

signals:
    void activeChanged(bool active);

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    struct Daemon {
        QString service;
        QString path;
        QString interface;
    };
    void ask(const Daemon& daemon);
    void setProfile(const QString& profile);

    QDBusConnection bus_;
    bool active_ = false;
};

} // namespace ov
