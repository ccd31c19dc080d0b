/*
 * Folds D-Bus signals and replies into cached flags and reports a flag only when its visible value
 * flips. The constructor subscribes first and then sends its calls, whose replies arrive later on
 * the event loop. Finding the session's path leads to a subscription on that path and then a full
 * read; full reads and change signals both end in applySession(). The lock sources meet in
 * setLockState(), which compares the combined state before and after. Sleep runs beside this: a
 * token taken while awake is given back after willSleep and asked for again on wake.
 */
#include "LogindDesktopSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace ov {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString freedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString gnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
constexpr int replyTimeoutMs = 5000;

} // namespace

LogindDesktopSession::LogindDesktopSession(QObject* parent)
    : LogindDesktopSession(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent)
{
}

// sleepInhibitor_ is built from system_ and not from the parameter, which has been moved from by
// then. This relies on system_ being declared before sleepInhibitor_ in the class.
LogindDesktopSession::LogindDesktopSession(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : DesktopSession(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)),
      sleepInhibitor_(system_, QStringLiteral("sleep"), QStringLiteral("delay"))
{
    // Connecting by the well-known name makes QtDBus follow its owner and
    // deliver only that owner's signals: a stranger cannot fake a sleep.
    if (system_.isConnected()) {
        system_.connect(login1, login1Path, managerInterface, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool)));
        system_.connect(login1, login1Path, managerInterface, QStringLiteral("PrepareForShutdown"), this,
                        SLOT(prepareForShutdown(bool)));
        // Asked for after the PrepareForSleep subscription, so that a held delay has a slot that
        // gives it back.
        takeSleepInhibitor();
        findSession();
    }
    if (session_.isConnected()) {
        session_.connect(freedesktopSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), freedesktopSaver,
                         QStringLiteral("ActiveChanged"), this, SLOT(freedesktopSaverChanged(bool)));
        session_.connect(gnomeSaver, QStringLiteral("/org/gnome/ScreenSaver"), gnomeSaver,
                         QStringLiteral("ActiveChanged"), this, SLOT(gnomeSaverChanged(bool)));
    }
}

LogindDesktopSession::~LogindDesktopSession() = default;

void LogindDesktopSession::takeSleepInhibitor()
{
    // A token already present means that a lock was asked for, so two wake signals in a row do not
    // stack two locks. On a disconnected bus begin() returns nothing and the token stays empty.
    if (!sleepToken_)
        sleepToken_ = sleepInhibitor_.begin("Orvane closes the microphone before the system sleeps");
}

void LogindDesktopSession::prepareForSleep(bool start)
{
    if (start) {
        // Directly connected handlers finish inside this emit. The end() below only posts the
        // release, so the descriptor is closed after this slot has returned to the event loop.
        emit willSleep();
        // The handlers have run: let the sleep go on.
        if (sleepToken_)
            sleepInhibitor_.end(*sleepToken_);
        // With the old token left in place, takeSleepInhibitor() would do nothing on wake and the
        // next sleep would not wait.
        sleepToken_.reset();
    } else {
        takeSleepInhibitor();
        emit didWake();
    }
}

void LogindDesktopSession::prepareForShutdown(bool start)
{
    if (start)
        emit willShutDown();
}

void LogindDesktopSession::findSession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(login1, login1Path, managerInterface, QStringLiteral("GetSession"));
    call << QStringLiteral("auto");
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call, replyTimeoutMs), this);
    // The watcher is a child of this object and the lambda is bound to it, so a reply that comes
    // after destruction runs nothing.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        // On an error or a timeout the path stays empty and the flags keep their initial values:
        // session active, LockedHint false.
        if (reply.isError() || reply.value().path().isEmpty())
            return;
        sessionPath_ = reply.value().path();
        // Subscribed before the read: a change that happens after logind has answered the read
        // still arrives as a signal. In the reverse order it could fall between the two and be
        // lost.
        system_.connect(login1, sessionPath_, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        readSession();
    });
}

void LogindDesktopSession::readSession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(login1, sessionPath_, propertiesInterface, QStringLiteral("GetAll"));
    call << sessionInterface;
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call, replyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *finished;
        // A failed read leaves the flags as last heard.
        if (!reply.isError())
            applySession(reply.value());
    });
}

void LogindDesktopSession::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                    const QStringList& invalidated)
{
    // PropertiesChanged is shared by all interfaces of an object and names the one concerned in
    // its first argument.
    if (interface != sessionInterface)
        return;
    applySession(changed);
    // logind announces some changes without their values: read them again.
    if (invalidated.contains(QStringLiteral("Active")) || invalidated.contains(QStringLiteral("LockedHint")))
        readSession();
}

// Accepts partial maps: a property that is absent keeps its flag. For example, {LockedHint: true}
// while no screen saver is active leaves active_ alone and calls setLockState(true, false, false),
// which emits screenLockedChanged(true).
void LogindDesktopSession::applySession(const QVariantMap& properties)
{
    const auto active = properties.find(QStringLiteral("Active"));
    if (active != properties.end() && active->toBool() != active_) {
        // Stored before the emit, so that a handler calling sessionActive() sees the new value.
        active_ = active->toBool();
        emit sessionActiveChanged(active_);
    }
    const auto locked = properties.find(QStringLiteral("LockedHint"));
    if (locked != properties.end())
        setLockState(locked->toBool(), freedesktopSaver_, gnomeSaver_);
}

void LogindDesktopSession::freedesktopSaverChanged(bool active) { setLockState(lockedHint_, active, gnomeSaver_); }

void LogindDesktopSession::gnomeSaverChanged(bool active) { setLockState(lockedHint_, freedesktopSaver_, active); }

// Takes all three sources at once; each caller passes the current value of those it does not
// change. Only a flip of their OR is announced: if LockedHint falls to false while gnomeSaver_ is
// still true, the screen stays locked and nothing is emitted.
void LogindDesktopSession::setLockState(bool lockedHint, bool freedesktop, bool gnome)
{
    // Must be read before the assignments, which change what screenLocked() returns.
    const bool before = screenLocked();
    lockedHint_ = lockedHint;
    freedesktopSaver_ = freedesktop;
    gnomeSaver_ = gnome;
    if (screenLocked() != before)
        emit screenLockedChanged(screenLocked());
}

} // namespace ov
