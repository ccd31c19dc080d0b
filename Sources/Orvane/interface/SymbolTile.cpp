/*
 * Paints a translucent rounded square and then the symbol over it. Both take the accent colour
 * resolved during the paint, so a repaint picks up the current one.
 */
#include "SymbolTile.h"

#include "Brand.h"
#include "LookAccessibility.h"
#include "SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace ov {

SymbolTile::SymbolTile(const QString& symbol, qreal glyph, int frame, qreal radius, QWidget* parent)
    : QWidget(parent), symbol_(symbol), glyph_(glyph), radius_(radius)
{
    setFixedSize(frame, frame);
    setProperty(LookAccessibility::hiddenProperty, true);
}

void SymbolTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Brand::accent().resolve();
    fill.setAlphaF(fillOpacity);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(tile, fill);
    // Half of the space left over goes on each side: a glyph of 20 in a frame of 36 starts at 8.
    const QRectF glyph(QPointF((width() - glyph_) / 2, (height() - glyph_) / 2), QSizeF(glyph_, glyph_));
    SymbolIcons::paint(p, symbol_, glyph, Brand::accent().resolve());
}

} // namespace ov
