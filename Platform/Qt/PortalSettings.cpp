/*
 * Hands the values of a fixed list of settings to one handler, from two sources. The constructor
 * subscribes to the portal's change signal and then sends one asynchronous read per setting, so
 * the handler first runs from the event loop and not during construction. Read replies go to it
 * directly, while signals pass through wanted() first.
 */
#include "PortalSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace ov {

namespace {

const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
constexpr int replyTimeoutMs = 5000;

} // namespace

PortalSettings::PortalSettings(QDBusConnection sessionBus, std::vector<Setting> settings, Handler handler,
                               QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)), settings_(std::move(settings)), handler_(std::move(handler))
{
    // Without a bus the handler is never called, so its owner keeps its own defaults.
    if (!bus_.isConnected())
        return;
    // Connected before the reads, so that a change made after a read was answered is not missed.
    bus_.connect(portal, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    for (const auto& [nameSpace, key] : settings_) {
        QDBusMessage call = QDBusMessage::createMethodCall(portal, portalPath, settingsInterface, QStringLiteral("Read"));
        call << nameSpace << key;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, replyTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, nameSpace = nameSpace, key = key](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *finished;
                    // A failed read skips the handler for this setting alone; the others have
                    // calls of their own.
                    if (!reply.isError())
                        handler_(nameSpace, key, reply.value().variant());
                });
    }
}

// Removes at most four layers. A value wrapped twice takes two rounds and one that is not wrapped
// comes back unchanged.
QVariant PortalSettings::unwrapped(const QVariant& value)
{
    QVariant inner = value;
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    return inner;
}

bool PortalSettings::wanted(const QString& nameSpace, const QString& key) const
{
    for (const auto& setting : settings_)
        if (setting.first == nameSpace && setting.second == key)
            return true;
    return false;
}

void PortalSettings::settingChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3)
        return;
    const QString nameSpace = args[0].toString();
    const QString key = args[1].toString();
    // The portal announces changes of all its settings with this one signal, so those not asked
    // for are dropped here.
    if (wanted(nameSpace, key))
        handler_(nameSpace, key, args[2]);
}

} // namespace ov
