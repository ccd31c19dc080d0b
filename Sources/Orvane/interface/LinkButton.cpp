/*
 * Draws a button as plain coloured text whose colour and underline follow its enabled, pressed,
 * hovered and focused states. The enter and leave handlers keep the hover flag and request the
 * repaint that reads it.
 */
#include "LinkButton.h"

#include "Brand.h"

#include <QPainter>

namespace ov {

namespace {

constexpr int padding = 2; // px around the title, room for the underline

} // namespace

LinkButton::LinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QSize LinkButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // The padding counts on both sides: a 50 by 16 text gives 54 by 20. `paintEvent` takes the
    // same 2 px off again.
    return text + QSize(2 * padding, 2 * padding);
}

QSize LinkButton::minimumSizeHint() const { return sizeHint(); }

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor colour = Brand::accent().resolve();
    if (!isEnabled())
        colour.setAlphaF(0.45f);
    else if (isDown())
        colour.setAlphaF(0.78f);
    QFont f = font();
    // Set on a copy of the font, so the widget's own font and the size measured from it stay as
    // they are.
    f.setUnderline(isEnabled() && (hovered_ || hasFocus()));
    painter.setFont(f);
    painter.setPen(colour);
    painter.drawText(rect().adjusted(padding, padding, -padding, -padding),
                     Qt::AlignLeading | Qt::AlignVCenter, text());
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ov
