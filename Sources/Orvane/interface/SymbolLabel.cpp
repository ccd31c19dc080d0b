#include "SymbolLabel.h"

#include "SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace ov {

SymbolLabel::SymbolLabel(QString symbol, QString text, QFont font, const AdaptiveColor& ink, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), text_(std::move(text)), ink_(ink)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

QSize SymbolLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal icon = font().pixelSize();
    return QSizeF(icon + gap + metrics.horizontalAdvance(text_) + 1, std::max(icon, metrics.height())).toSize();
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = ink_.resolve();
    const qreal icon = font().pixelSize();
    SymbolIcons::paint(painter, symbol_, QRectF(0, (height() - icon) / 2, icon, icon), ink);
    painter.setPen(ink);
    painter.drawText(QRectF(icon + gap, 0, width() - icon - gap, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
}

} // namespace ov
