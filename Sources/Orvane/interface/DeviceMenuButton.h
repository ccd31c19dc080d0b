#pragma once
// The button of a device menu: a borderless row of the `DeviceMenuLabel`
// title and an always-visible up-and-down chevron in the secondary colour,
// as wide as offered (the title loses its middle when short). With a menu
// it opens it at once when pressed; without one it is a plain button whose
// owner opens its own list. Hovered it shows a faint raised fill, with
// keyboard focus an accent ring. Its accessible name and value are set by
// the owner (the value through `LookAccessibility::valueProperty`).
// Main thread only.

#include <QToolButton>

namespace ov {

class DeviceMenuLabel;
class SymbolView;

class DeviceMenuButton final : public QToolButton {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 6;
    static constexpr int verticalPadding = 4;
    static constexpr int spacing = 6;

    explicit DeviceMenuButton(QWidget* parent = nullptr);

    DeviceMenuLabel* label() const { return label_; }
    void setTitle(const QString& title);
    QString title() const;
    // The accessible value (kept in the value property).
    void setAccessibleValue(const QString& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool keyboardFocus_ = false;
    DeviceMenuLabel* label_;
    SymbolView* chevron_;
};

} // namespace ov
