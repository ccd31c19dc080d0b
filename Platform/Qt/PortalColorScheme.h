#pragma once
// The desktop's colour preference from the desktop portal (session bus):
// org.freedesktop.portal.Settings.Read("org.freedesktop.appearance",
// "color-scheme") once, then its SettingChanged signal, from the portal's
// current owner only. The value 1 means dark; every other value (0 no
// preference, 2 light) and a missing portal mean light. Main thread.

#include "PortalSettings.h"
#include "SystemColorScheme.h"

#include <QDBusConnection>
#include <QVariant>

namespace ov {

class PortalColorScheme final : public SystemColorScheme {
    Q_OBJECT

public:
    explicit PortalColorScheme(QObject* parent = nullptr);
    explicit PortalColorScheme(QDBusConnection sessionBus, QObject* parent = nullptr);

    bool prefersDark() const override { return dark_; }

    // Whether a portal value (possibly wrapped in variants) means dark.
    static bool meansDark(const QVariant& value);

private:
    void apply(bool dark);

    bool dark_ = false;
    PortalSettings settings_;
};

} // namespace ov
