/*
 * Keeps the hover and keyboard-focus flags that subclasses read while painting, and calls their
 * paintControl() with antialiasing and the state's opacity already set on the painter. The event
 * handlers change the flags and then pass the event on to QAbstractButton, which still does the
 * pressing and clicking.
 */
#include "PaintedButton.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>

namespace ov {

PaintedButton::PaintedButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

qreal PaintedButton::opacity() const
{
    if (!isEnabled())
        return dimmedOpacity();
    return isDown() ? pressedOpacity() : 1.0;
}

void PaintedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    paintControl(p);
}

void PaintedButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PaintedButton::showEvent(QShowEvent* event)
{
    // A button hidden under the pointer may get no leave event, so the flag is cleared on hiding
    // and again on showing.
    hovered_ = false;
    QAbstractButton::showEvent(event);
}

void PaintedButton::hideEvent(QHideEvent* event)
{
    hovered_ = false;
    QAbstractButton::hideEvent(event);
}

void PaintedButton::focusInEvent(QFocusEvent* event)
{
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        keyboardFocus_ = true;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        // Focus coming back with its window keeps the ring it had.
        break;
    // Focus from a mouse click or a plain setFocus() call ends up here.
    default:
        keyboardFocus_ = false;
        break;
    }
    QAbstractButton::focusInEvent(event);
}

void PaintedButton::mousePressEvent(QMouseEvent* event)
{
    // Clicking a button that already has focus brings no new focus-in event, so the ring is
    // dropped here.
    keyboardFocus_ = false;
    QAbstractButton::mousePressEvent(event);
}

void PaintedButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        hovered_ = false;
    QAbstractButton::changeEvent(event);
}

} // namespace ov
