#pragma once
// The base of the primary button and the switch: a QAbstractButton painted
// whole in one paintEvent under one opacity (0.45 disabled, the pressed
// opacity while pressed, 1 otherwise), so that label, fill and stroke fade
// together. It tracks hover (false each time the button is shown) and shows
// its focus ring only for keyboard focus (Tab, Backtab, a shortcut), not
// after a click. Main thread only.

#include <QAbstractButton>

namespace ov {

class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal disabledOpacity = 0.45;

    explicit PaintedButton(QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    // The focus ring is showing: focused, and the focus came from the keyboard.
    bool focusRingVisible() const { return hasFocus() && keyboardFocus_; }
    // The whole-view opacity of the current state.
    qreal opacity() const;

protected:
    // The opacity while pressed (1 when pressing does not dim).
    virtual qreal pressedOpacity() const { return 1.0; }
    // The opacity while disabled.
    virtual qreal dimmedOpacity() const { return disabledOpacity; }
    // Paints the control at full opacity; the base applies `opacity()`.
    virtual void paintControl(QPainter& painter) = 0;

    void paintEvent(QPaintEvent* event) final;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

} // namespace ov
