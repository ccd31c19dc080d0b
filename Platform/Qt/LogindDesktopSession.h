#pragma once
// The desktop session over D-Bus:
// - logind (system bus) Manager.PrepareForSleep(true) before sleep and
//   (false) after wake, PrepareForShutdown(true) before shutdown. While
//   awake the session holds a "sleep" delay inhibitor, so that the sleep
//   waits until willSleep's handlers have run; it is released right after
//   them and taken again on wake.
// - our logind session's Active and LockedHint properties (the session of
//   this process, Manager.GetSession("auto")), read at start and followed
//   through PropertiesChanged.
// - ActiveChanged of the screen savers org.freedesktop.ScreenSaver and
//   org.gnome.ScreenSaver (session bus).
// The screen counts as locked while LockedHint or either screen saver says
// so. Signals count only when they come from the current owner of the
// service's well-known name; every call is asynchronous. Where a bus or a
// service is missing, its part stays silent. Main thread.

#include "DesktopSession.h"
#include "LogindIdleInhibitor.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace ov {

class LogindDesktopSession final : public DesktopSession {
    Q_OBJECT

public:
    // Over the system and session buses.
    explicit LogindDesktopSession(QObject* parent = nullptr);
    // Over the given buses (a test's private bus may serve both).
    LogindDesktopSession(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);
    ~LogindDesktopSession() override;

    bool sessionActive() const override { return active_; }
    bool screenLocked() const override { return lockedHint_ || freedesktopSaver_ || gnomeSaver_; }
    // logind's LockedHint of our session, as last heard.
    bool lockedHint() const { return lockedHint_; }

    // The sleep delay inhibitors held now (0 or 1 once logind answered).
    std::size_t sleepInhibitorsHeld() const { return sleepInhibitor_.heldCount(); }
    // Our session's object path once logind has named it.
    const QString& sessionPath() const { return sessionPath_; }

private slots:
    void prepareForSleep(bool start);
    void prepareForShutdown(bool start);
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void freedesktopSaverChanged(bool active);
    void gnomeSaverChanged(bool active);

private:
    void takeSleepInhibitor();
    void findSession();
    void readSession();
    void applySession(const QVariantMap& properties);
    void setLockState(bool lockedHint, bool freedesktopSaver, bool gnomeSaver);

    QDBusConnection system_;
    QDBusConnection session_;
    LogindIdleInhibitor sleepInhibitor_;
    std::optional<std::uint64_t> sleepToken_;
    QString sessionPath_;
    bool active_ = true;
    bool lockedHint_ = false;
    bool freedesktopSaver_ = false;
    bool gnomeSaver_ = false;
};

} // namespace ov
