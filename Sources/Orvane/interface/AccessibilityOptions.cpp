#include "AccessibilityOptions.h"

#include <QDBusVariant>

namespace ov {

AccessibilityOptions& AccessibilityOptions::shared()
{
    static AccessibilityOptions options;
    return options;
}

void AccessibilityOptions::update(bool& field, bool on)
{
    if (field == on)
        return;
    field = on;
    emit changed();
}

void AccessibilityOptions::setReduceMotion(bool on) { update(reduceMotion_, on); }
void AccessibilityOptions::setReduceTransparency(bool on) { update(reduceTransparency_, on); }
void AccessibilityOptions::setIncreaseContrast(bool on) { update(increaseContrast_, on); }

bool AccessibilityOptions::applyPortalSetting(const QString& nameSpace, const QString& key, const QVariant& value)
{
    const bool animations = nameSpace == QLatin1String(interfaceNamespace) && key == QLatin1String(animationsKey);
    const bool contrast = nameSpace == QLatin1String(a11yNamespace) && key == QLatin1String(highContrastKey);
    if (!animations && !contrast)
        return false;
    // The portal's Read wraps the value in one more variant than
    // SettingChanged does; unwrap either.
    QVariant v = value;
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    if (v.metaType() != QMetaType::fromType<bool>())
        return true;
    if (animations)
        setReduceMotion(!v.toBool());
    else
        setIncreaseContrast(v.toBool());
    return true;
}

} // namespace ov
