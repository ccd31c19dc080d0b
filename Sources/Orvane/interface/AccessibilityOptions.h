#pragma once
// The desktop's accessibility display options that the look follows: reduce
// motion (no switch animation, calmer meters), reduce transparency (solid
// panels) and increase contrast (meter track borders). All start false. The
// desktop settings portal feeds them: "org.gnome.desktop.interface"
// "enable-animations" false is reduce motion, "org.gnome.desktop.a11y.interface"
// "high-contrast" true is increase contrast; Linux desktops publish no
// reduce-transparency setting, so that one changes only through its setter.
// One shared instance, as the desktop's options are one. Main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

namespace ov {

class AccessibilityOptions final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)
    Q_PROPERTY(bool increaseContrast READ increaseContrast NOTIFY changed)

public:
    static constexpr const char* interfaceNamespace = "org.gnome.desktop.interface";
    static constexpr const char* animationsKey = "enable-animations";
    static constexpr const char* a11yNamespace = "org.gnome.desktop.a11y.interface";
    static constexpr const char* highContrastKey = "high-contrast";

    static AccessibilityOptions& shared();

    bool reduceMotion() const { return reduceMotion_; }
    bool reduceTransparency() const { return reduceTransparency_; }
    bool increaseContrast() const { return increaseContrast_; }

    void setReduceMotion(bool on);
    void setReduceTransparency(bool on);
    void setIncreaseContrast(bool on);

    // Reads the two settings from the desktop portal on `sessionBus` and
    // follows their changes from then on. Once, after the application object
    // exists; later calls do nothing.
    void followPortal(QDBusConnection sessionBus);

    // One value read from the settings portal or announced by its
    // SettingChanged signal. Settings other than the two above are ignored;
    // a value that is not a boolean leaves the option as it is. Returns
    // whether the setting was one of ours.
    bool applyPortalSetting(const QString& nameSpace, const QString& key, const QVariant& value);

signals:
    // After any option changed.
    void changed();

private:
    explicit AccessibilityOptions(QObject* parent = nullptr) : QObject(parent) {}
    void update(bool& field, bool on);

    bool following_ = false;

    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    bool increaseContrast_ = false;
};

} // namespace ov
