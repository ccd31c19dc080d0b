/*
 * Paints one symbol, with an optional disc behind it, in a widget of fixed size. The setters store
 * a value and ask for a repaint, and the tone is turned into a colour during that paint.
 */
#include "SymbolView.h"

#include "LookAccessibility.h"
#include "SymbolIcons.h"

#include <QPainter>

#include <cmath>

namespace ov {

SymbolView::SymbolView(const QString& symbol, qreal glyph, qreal frame, const AdaptiveColor& tone, QWidget* parent)
    : QWidget(parent), symbol_(symbol), glyph_(glyph), frame_(std::max(glyph, frame)), tone_(tone)
{
    setProperty(LookAccessibility::hiddenProperty, true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // sizeHint reads frame_, which the initialiser list has already raised to at least the glyph's
    // side.
    setFixedSize(sizeHint());
}

void SymbolView::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolView::setTone(const AdaptiveColor& tone)
{
    if (tone == tone_)
        return;
    tone_ = tone;
    update();
}

void SymbolView::setDisc(qreal opacity)
{
    disc_ = opacity;
    update();
}

QSize SymbolView::sizeHint() const
{
    // Rounded up so that a fractional frame still fits: 22.5 gives 23.
    const int side = int(std::ceil(frame_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = tone_.resolve();
    const QRectF bounds = rect();
    if (disc_ > 0) {
        QColor fill = tone;
        // Applied to a copy, so the symbol keeps the tone's own alpha.
        fill.setAlphaF(float(disc_));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(bounds);
    }
    const QRectF glyph(bounds.center().x() - glyph_ / 2, bounds.center().y() - glyph_ / 2, glyph_, glyph_);
    SymbolIcons::paint(painter, symbol_, glyph, tone);
}

} // namespace ov
