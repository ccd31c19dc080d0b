/*
 * Follows one property under two bus names and reduces it to a flag. For each name the constructor
 * subscribes to property changes and then asks for the current value. Replies and signals both end
 * in setProfile(), which emits only when the flag flips, so hearing the same news under both names
 * does no harm.
 */
#include "PowerSaverMode.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <array>

namespace ov {
namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString activeProfile = QStringLiteral("ActiveProfile");

} // namespace

PowerSaverMode::PowerSaverMode(QObject* parent) : PowerSaverMode(QDBusConnection::systemBus(), parent) {}

PowerSaverMode::PowerSaverMode(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    const std::array<Daemon, 2> daemons{
        Daemon{QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
               QStringLiteral("net.hadess.PowerProfiles")},
        Daemon{QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
               QStringLiteral("/org/freedesktop/UPower/PowerProfiles"),
               QStringLiteral("org.freedesktop.UPower.PowerProfiles")}};
    for (const Daemon& daemon : daemons) {
        // A match on the well-known name: the bus delivers only signals sent
        // by that name's current owner.
        bus_.connect(daemon.service, daemon.path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        // Asked after subscribing, so that a change made after the answer still arrives as a
        // signal.
        ask(daemon);
    }
}

void PowerSaverMode::ask(const Daemon& daemon)
{
    QDBusMessage call = QDBusMessage::createMethodCall(daemon.service, daemon.path, propertiesInterface,
                                                       QStringLiteral("Get"));
    call << daemon.interface << activeProfile;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 1000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // An error, such as a name that nobody owns, changes nothing, so a missing name cannot
        // undo what the other one reported.
        if (!reply.isError())
            setProfile(reply.value().variant().toString());
    });
}

void PowerSaverMode::propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&)
{
    // The map holds only what changed, so a signal without the profile leaves the flag alone.
    const auto found = changed.find(activeProfile);
    if (found != changed.end())
        setProfile(found->toString());
}

// Anything but the exact text "power-saver" counts as not saving. Going from "balanced" to
// "performance" keeps the flag false and emits nothing; going on to "power-saver" emits true once,
// even if both names report it.
void PowerSaverMode::setProfile(const QString& profile)
{
    const bool active = profile == QStringLiteral("power-saver");
    if (active == active_)
        return;
    active_ = active;
    emit activeChanged(active);
}

} // namespace ov
