#pragma once
// Settings of the desktop portal (session bus): each named setting is read
// once with org.freedesktop.portal.Settings.Read, then followed through the
// portal's SettingChanged signal (from the portal's current owner only).
// Values are handed on as the portal sends them: Read wraps the value in one
// variant more than SettingChanged does, so readers unwrap QDBusVariants.
// A missing portal sends nothing. Main thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace ov {

class PortalSettings final : public QObject {
    Q_OBJECT

public:
    using Setting = std::pair<QString, QString>; // namespace, key
    using Handler = std::function<void(const QString& nameSpace, const QString& key, const QVariant& value)>;

    PortalSettings(QDBusConnection sessionBus, std::vector<Setting> settings, Handler handler,
                   QObject* parent = nullptr);

    // `value` with every QDBusVariant layer taken off.
    static QVariant unwrapped(const QVariant& value);

private slots:
    // SettingChanged(namespace, key, value), taken whole: a slot typed
    // (QString, QString, QDBusVariant) is not called for every value type.
    void settingChanged(const QDBusMessage& message);

private:
    bool wanted(const QString& nameSpace, const QString& key) const;

    QDBusConnection bus_;
    std::vector<Setting> settings_;
    Handler handler_;
};

} // namespace ov
