/*
 * Passes one portal setting, from its first read and from later changes alike, through meansDark()
 * into a cached flag that is announced only when it flips.
 */
#include "PortalColorScheme.h"

namespace ov {

PortalColorScheme::PortalColorScheme(QObject* parent) : PortalColorScheme(QDBusConnection::sessionBus(), parent) {}

PortalColorScheme::PortalColorScheme(QDBusConnection sessionBus, QObject* parent)
    : SystemColorScheme(parent),
      settings_(std::move(sessionBus), {{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}},
                [this](const QString&, const QString&, const QVariant& value) { apply(meansDark(value)); }, this)
{
}

bool PortalColorScheme::meansDark(const QVariant& value)
{
    const QVariant inner = PortalSettings::unwrapped(value);
    bool ok = false;
    // toUInt() would also accept a signed 1 or the string "1"; the type check below admits only an
    // unsigned 1.
    const uint scheme = inner.toUInt(&ok);
    return ok && inner.metaType().id() == QMetaType::UInt && scheme == 1;
}

void PortalColorScheme::apply(bool dark)
{
    if (dark_ == dark)
        return;
    dark_ = dark;
    emit prefersDarkChanged(dark);
}

} // namespace ov
