#pragma once
// The desktop's colour preference from the desktop portal (session bus):
// org.freedesktop.portal.Settings.Read("org.freedesktop.appearance",
// "color-scheme") once, then its SettingChanged signal, from the portal's
// current owner only. The value 1 means dark; every other value (0 no
// preference, 2 light) and a missing portal mean light. Main thread.

#include "SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QString>

namespace ov {

class PortalColorScheme final : public SystemColorScheme {
    Q_OBJECT

public:
    explicit PortalColorScheme(QObject* parent = nullptr);
    explicit PortalColorScheme(QDBusConnection sessionBus, QObject* parent = nullptr);

    bool prefersDark() const override { return dark_; }

    // Whether a portal value (possibly wrapped in variants) means dark.
    static bool meansDark(const QVariant& value);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(bool dark);

    QDBusConnection bus_;
    bool dark_ = false;
};

} // namespace ov
