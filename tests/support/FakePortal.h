#pragma once
// The desktop portal's Settings interface for tests on a private bus: Read
// answers the values set here, wrapped in two variants the way the portal
// does, and NotFound for any other setting; `announce` sends SettingChanged.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>

#include <map>
#include <utility>

namespace ov::testing {

class FakePortal final : public QDBusVirtualObject {
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";

    // Owns the portal's name and object on `bus`; false when it cannot.
    bool serve(QDBusConnection& bus)
    {
        return bus.registerService(QLatin1String(service)) && bus.registerVirtualObject(QLatin1String(path), this);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(settingsInterface) || message.member() != QStringLiteral("Read"))
            return false;
        const QList<QVariant> args = message.arguments();
        const auto it = values.find({args.value(0).toString(), args.value(1).toString()});
        if (it == values.end()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), {}));
            return true;
        }
        const QDBusVariant inner(it->second);
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        return true;
    }

    // SettingChanged from `from` (the portal's own connection, or a stranger's).
    static void announce(QDBusConnection& from, const QString& nameSpace, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(settingsInterface),
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        from.send(signal);
    }

    std::map<std::pair<QString, QString>, QVariant> values;
};

} // namespace ov::testing
