/*
 * Supplies Qt's accessibility layer with custom interfaces for the application's widgets. The
 * installed factory picks one by the hidden property, then by class name, then by the presence of
 * the value property; for anything else it returns null, and Qt goes on to its other sources. The
 * interfaces hold no state of their own: they read the widget at each query and pass actions back
 * through its clicks, steps, signals or setters. Qt keeps an interface once it is made, so the
 * properties that steer the choice must be set before the first request.
 */
#include "LookAccessibility.h"

#include "BrandMark.h"
#include "DeviceMenuLabel.h"
#include "MintButtonStyle.h"
#include "Stepper.h"
#include "VoiceSwitchStyle.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QLabel>
#include <QAccessibleWidget>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

namespace ov {

namespace {

// Takes a widget out of what assistive technology presents: no role, no texts, no children, marked
// invisible. An actual object is needed, since a null from the factory would make Qt look for
// another interface.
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
    // Must agree with `child()`: a count above zero would promise children that come back null.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// Base for the button-like interfaces. The cast in `button()` holds because the constructor
// accepts nothing but a QAbstractButton.
class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* b, QAccessible::Role role) : QAccessibleWidget(b, role) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString given = button()->accessibleName();
            // An explicit accessible name wins; without one, a button showing "Save" is named
            // "Save".
            return given.isEmpty() ? button()->text() : given;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        // Replaces the inherited list, so the set-focus action of QAccessibleWidget is not
        // offered, and `doAction` does not handle it either.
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
        // Taken from `isOn()`, the same source as the "On" or "Off" value, so the state and the
        // text cannot disagree.
        s.checked = control()->isOn();
        return s;
    }
    QStringList actionNames() const override
    {
        return control()->isEnabled() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        // The press is accepted beside the listed toggle; both end in the same click.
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

// A widget with a value interface; the subclass gives the value text.
class ValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ValueAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return valueText();
        return QAccessibleWidget::text(t);
    }

protected:
    virtual QString valueText() const = 0;
};

// A spin box named by the stepper's accessibility label, its value the
// value text; setting a value or the two actions step as the buttons do.
class StepperAccessible final : public ValueAccessible {
public:
    explicit StepperAccessible(Stepper* s) : ValueAccessible(s, QAccessible::SpinBox) {}
    Stepper* stepper() const { return static_cast<Stepper*>(widget()); }
    QString valueText() const override { return stepper()->valueText(); }
    // The stepper is presented as one spin box, so its inner widgets are not listed as children.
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
        // With a range of 0 to 10, a wish for 25 becomes 10. The result is not rounded to the step
        // size.
        const int wanted = std::clamp(value.toInt(), stepper()->minimum(), stepper()->maximum());
        if (wanted != stepper()->value() && stepper()->isEnabled())
            emit stepper()->valueRequested(wanted);
    }
    QVariant maximumValue() const override { return stepper()->maximum(); }
    QVariant minimumValue() const override { return stepper()->minimum(); }
    QVariant minimumStepSize() const override { return stepper()->step(); }
};

QString givenValue(const QWidget* widget)
{
    // A property that was not set reads as an empty string.
    return widget->property(LookAccessibility::valueProperty).toString();
}

// A text whose value differs from what it shows (a countdown's "<n>
// seconds" beside its "m:ss").
class ValuedTextAccessible final : public QAccessibleWidget {
public:
    explicit ValuedTextAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return givenValue(widget());
        return QAccessibleWidget::text(t);
    }
};

// A button whose value is the text its owner keeps in the value property;
// a tool button with a menu opens it as its press.
class ValuedButtonAccessible final : public ButtonAccessible {
public:
    explicit ValuedButtonAccessible(QAbstractButton* b) : ButtonAccessible(b, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return givenValue(widget());
        return ButtonAccessible::text(t);
    }
    void doAction(const QString& name) override
    {
        auto* tool = qobject_cast<QToolButton*>(button());
        // A disabled button falls through to the base class, which refuses the press too. Without
        // a menu the press becomes a click, from which the owner can open its own list.
        if (name == pressAction() && tool && tool->menu() && tool->isEnabled()) {
            // `showMenu` does not return until the menu is closed. The return after it keeps the
            // same press from also clicking the button.
            tool->showMenu();
            return;
        }
        ButtonAccessible::doAction(name);
    }
};

// A slider whose value reads in words; setting a value moves the slider as
// a drag would.
class ValuedSliderAccessible final : public ValueAccessible {
public:
    explicit ValuedSliderAccessible(QAbstractSlider* s) : ValueAccessible(s, QAccessible::Slider) {}
    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(widget()); }
    QString valueText() const override { return givenValue(widget()); }
    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (slider()->isEnabled())
            slider()->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }
};

} // namespace

// Has to run before interfaces are requested: a widget already asked for one keeps what it got.
void LookAccessibility::install() { QAccessible::installFactory(&LookAccessibility::factory); }

QAccessibleInterface* LookAccessibility::factory(const QString& key, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // Tested first, so the hidden property overrides the class and value rules below.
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
    // Tests that the property exists, not that it has text, so an empty value still selects a
    // valued interface. Widgets other than buttons, sliders and labels fall through to null even
    // with the property set.
    if (widget->property(valueProperty).isValid()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return new ValuedButtonAccessible(button);
        if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
            return new ValuedSliderAccessible(slider);
        if (qobject_cast<QLabel*>(widget))
            return new ValuedTextAccessible(widget);
    }
    return nullptr;
}

} // namespace ov
