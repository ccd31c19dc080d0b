/*
 * Paints the rounded card behind a panel's content. paintEvent() looks up the reduce-transparency
 * option and the current scheme and passes them to the static paint(), which uses only its
 * arguments and the brand colours and so can draw the same surface with another widget's painter.
 * The shadow is left to a ShadowUnderlay made in the constructor.
 */
#include "PanelSurface.h"

#include "AccessibilityOptions.h"
#include "Appearance.h"
#include "Brand.h"
#include "ShadowUnderlay.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ov {

PanelSurface::PanelSurface(QWidget* parent) : QWidget(parent)
{
    // The look is a callback, so it takes the scheme that is current when it is asked for.
    new ShadowUnderlay(this, [] { return ShadowUnderlay::Look{shadow(Appearance::current())}; });
    connect(&AccessibilityOptions::shared(), &AccessibilityOptions::changed, this, qOverload<>(&QWidget::update));
}

SoftShadow PanelSurface::shadow(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    return SoftShadow{cornerRadius, 9, QPointF(0, 4), QColor::fromRgbF(0, 0, 0, dark ? 0.08f : 0.025f)};
}

void PanelSurface::paint(QPainter& painter, const QRectF& rect, bool opaque, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor card = Brand::card().resolve(scheme);
    QColor top = Brand::raised().resolve(scheme);
    // With both stops at the card colour the gradient becomes a flat fill.
    if (opaque)
        top = card;
    else
        top.setAlphaF(dark ? 0.56f : 0.55f);
    QColor border = Brand::border().resolve(scheme);
    border.setAlphaF(opaque ? 1.0f : 0.6f);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, top);
    fill.setColorAt(1, card);
    painter.fillPath(shape, fill);
    // A 1 px line along the inside edge: its centre half a pixel in.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset, from 20 to 19.5, so that the line follows the fill's
    // corners.
    painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

void PanelSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), AccessibilityOptions::shared().reduceTransparency(), Appearance::current());
}

} // namespace ov
