#include "LookAccessibility.h"

#include "BrandMark.h"
#include "DeviceMenuLabel.h"
#include "MintButtonStyle.h"
#include "Stepper.h"
#include "VoiceSwitchStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>

namespace ov {

namespace {

class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* b, QAccessible::Role role) : QAccessibleWidget(b, role) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString given = button()->accessibleName();
            return given.isEmpty() ? button()->text() : given;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }
};

class SwitchAccessible final : public ButtonAccessible {
public:
    explicit SwitchAccessible(VoiceSwitch* s) : ButtonAccessible(s, QAccessible::CheckBox) {}
    VoiceSwitch* control() const { return static_cast<VoiceSwitch*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return control()->isOn() ? QStringLiteral("On") : QStringLiteral("Off");
        return ButtonAccessible::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = ButtonAccessible::state();
        s.checkable = true;
        s.checked = control()->isOn();
        return s;
    }
    QStringList actionNames() const override
    {
        return control()->isEnabled() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if ((name == toggleAction() || name == pressAction()) && control()->isEnabled())
            control()->click();
    }
};

class MenuTitleAccessible final : public QAccessibleWidget {
public:
    explicit MenuTitleAccessible(DeviceMenuLabel* l) : QAccessibleWidget(l, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<DeviceMenuLabel*>(widget())->title();
        return QAccessibleWidget::text(t);
    }
};

// A spin box named by the stepper's accessibility label, its value the
// value text; setting a value or the two actions step as the buttons do.
class StepperAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StepperAccessible(Stepper* s) : QAccessibleWidget(s, QAccessible::SpinBox) {}
    Stepper* stepper() const { return static_cast<Stepper*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return stepper()->valueText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override
    {
        return stepper()->isEnabled() ? QStringList{increaseAction(), decreaseAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == increaseAction())
            stepper()->stepUp();
        else if (name == decreaseAction())
            stepper()->stepDown();
    }

    QVariant currentValue() const override { return stepper()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
        const int wanted = std::clamp(value.toInt(), stepper()->minimum(), stepper()->maximum());
        if (wanted != stepper()->value() && stepper()->isEnabled())
            emit stepper()->valueRequested(wanted);
    }
    QVariant maximumValue() const override { return stepper()->maximum(); }
    QVariant minimumValue() const override { return stepper()->minimum(); }
    QVariant minimumStepSize() const override { return stepper()->step(); }
};

} // namespace

void LookAccessibility::install() { QAccessible::installFactory(&LookAccessibility::factory); }

QAccessibleInterface* LookAccessibility::factory(const QString& key, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(hiddenProperty).toBool() || key == QLatin1String("ov::BrandMark"))
        return new HiddenAccessible(widget);
    if (key == QLatin1String("ov::VoiceSwitch"))
        return new SwitchAccessible(static_cast<VoiceSwitch*>(widget));
    if (key == QLatin1String("ov::MintButton"))
        return new ButtonAccessible(static_cast<MintButton*>(widget), QAccessible::Button);
    if (key == QLatin1String("ov::Stepper"))
        return new StepperAccessible(static_cast<Stepper*>(widget));
    if (key == QLatin1String("ov::DeviceMenuLabel"))
        return new MenuTitleAccessible(static_cast<DeviceMenuLabel*>(widget));
    return nullptr;
}

} // namespace ov
