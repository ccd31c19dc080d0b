/*
 * Turns desktop portal values and direct setter calls into three boolean flags that share one
 * change signal. A portal value reaches applyPortalSetting, which matches namespace and key,
 * unwraps it and calls the public setter; every setter goes through update, so an unchanged value
 * emits nothing.
 */
#include "AccessibilityOptions.h"

#include "PortalSettings.h"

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

void AccessibilityOptions::followPortal(QDBusConnection sessionBus)
{
    if (following_)
        return;
    following_ = true;
    new PortalSettings(std::move(sessionBus),
                       {{QLatin1String(interfaceNamespace), QLatin1String(animationsKey)},
                        {QLatin1String(a11yNamespace), QLatin1String(highContrastKey)}},
                       [this](const QString& nameSpace, const QString& key, const QVariant& value) {
                           applyPortalSetting(nameSpace, key, value);
                       },
                       this);
}

bool AccessibilityOptions::applyPortalSetting(const QString& nameSpace, const QString& key, const QVariant& value)
{
    const bool animations = nameSpace == QLatin1String(interfaceNamespace) && key == QLatin1String(animationsKey);
    const bool contrast = nameSpace == QLatin1String(a11yNamespace) && key == QLatin1String(highContrastKey);
    if (!animations && !contrast)
        return false;
    const QVariant v = PortalSettings::unwrapped(value);
    // The type must match exactly, with no conversion: a string or an integer, which toBool would
    // accept, leaves the flag alone, yet the setting still counts as recognised.
    if (v.metaType() != QMetaType::fromType<bool>())
        return true;
    // The animation key has the opposite sense: enable-animations false gives
    // setReduceMotion(true).
    if (animations)
        setReduceMotion(!v.toBool());
    else
        setIncreaseContrast(v.toBool());
    return true;
}

} // namespace ov
