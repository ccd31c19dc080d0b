/*
 * Draws and sizes a button whose face is a layout of child widgets. Size hints come from that
 * layout, and painting lays the fill, the hover tint and the focus ring over one another in a
 * single rounded shape. The event handlers keep the state that painting depends on: how focus
 * arrived, and an opacity effect while the button is disabled.
 */
#include "ContainerButton.h"

#include "LookAccessibility.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace ov {

ContainerButton::ContainerButton(QWidget* parent) : QAbstractButton(parent)
{
    // Set before anything asks for the accessible interface, so the factory
    // gives the valued button.
    setProperty(LookAccessibility::valueProperty, QString());
    // Qt repaints the button when the pointer enters or leaves, which the `underMouse()` test in
    // `paintEvent` relies on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void ContainerButton::setFill(const AdaptiveColor& color, qreal opacity, qreal radius)
{
    fill_ = Fill{color, opacity, radius};
    update();
}

void ContainerButton::setAccessibleValue(const QString& value)
{
    setProperty(LookAccessibility::valueProperty, value);
}

QString ContainerButton::accessibleValue() const
{
    return property(LookAccessibility::valueProperty).toString();
}

QSize ContainerButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize();
}

QSize ContainerButton::minimumSizeHint() const
{
    if (!layout())
        return {};
    // Wrapping text inside: at the current width it needs its wrapped height,
    // not the height of its narrowest form.
    const QSize minimum = layout()->minimumSize();
    if (layout()->hasHeightForWidth() && width() > 0)
        return {minimum.width(), layout()->totalHeightForWidth(width())};
    return minimum;
}

void ContainerButton::dimWhenDisabled(QWidget& widget, QEvent* event)
{
    if (event->type() != QEvent::EnabledChange)
        return;
    if (widget.isEnabled()) {
        widget.setGraphicsEffect(nullptr);
        return;
    }
    // `setGraphicsEffect` takes ownership and deletes the effect before it, so passing null above
    // is enough to free this one and bring back full opacity.
    auto* dim = new QGraphicsOpacityEffect(&widget);
    dim->setOpacity(0.45);
    widget.setGraphicsEffect(dim);
}

void ContainerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = fill_ ? fill_->radius : 8;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (fill_) {
        QColor color = fill_->color.resolve();
        // The two opacities multiply: a colour of alpha 0.8 at opacity 0.5 is filled at 0.4.
        color.setAlphaF(color.alphaF() * fill_->opacity);
        painter.fillPath(shape, color);
    }
    if (hoverFill_ && underMouse() && isEnabled()) {
        QColor hover = Brand::raised().resolve();
        hover.setAlphaF(0.7);
        painter.fillPath(shape, hover);
    }
    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(Brand::accent().resolve(), 2));
        painter.drawPath(shape);
    }
}

void ContainerButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    dimWhenDisabled(*this, event);
}

void ContainerButton::focusInEvent(QFocusEvent* event)
{
    // A click also gives focus, but its reason is not listed, so the ring appears only after Tab,
    // Shift+Tab or a shortcut.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void ContainerButton::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace ov
