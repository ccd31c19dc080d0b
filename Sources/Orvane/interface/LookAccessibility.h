#pragma once
// What assistive technology sees of the look's custom widgets: the switch as
// a check box named by its label with the value "On" or "Off", the primary
// button as a push button named by its label, the device menu title as
// static text with the full (not elided) name, the stepper as a spin box
// with its value and step actions, and the mark and the panel
// shadows hidden. A button, slider or label that carries the value property reads
// that text as its accessible value (a picker's current choice, a volume in
// words). Installed once as a QAccessible factory. Main thread only.

class QAccessibleInterface;
class QObject;
class QString;

namespace ov {

struct LookAccessibility {
    // The dynamic property that hides a widget from assistive technology.
    static constexpr const char* hiddenProperty = "ovAccessibilityHidden";
    // The dynamic property (a QString) read as the accessible value.
    static constexpr const char* valueProperty = "ovAccessibilityValue";

    static void install();
    static QAccessibleInterface* factory(const QString& key, QObject* object);
};

} // namespace ov
