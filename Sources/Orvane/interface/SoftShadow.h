#pragma once
// Soft drop shadows of rounded rectangles as cached pixmaps. A
// QGraphicsEffect would re-render its widget's whole subtree off screen on
// every repaint, which the 60 Hz meters inside cards cannot afford; a blurred
// pixmap per size is made once and drawn like any image. Main thread only.

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace ov {

struct SoftShadow {
    qreal cornerRadius = 0;
    qreal blurRadius = 0; // the design's shadow radius; the Gaussian's sigma is half of it
    QPointF offset;
    QColor color; // black at the design's opacity

    // How far the shadow reaches beyond the shape on each side.
    QMargins extent() const;
    // Draws the shadow of a rounded rectangle `shape`.
    void paint(QPainter& painter, const QRectF& shape) const;
    // The shadow of a `size` shape as an image `extent()` larger on each side,
    // cached by size, look and device pixel ratio.
    QPixmap pixmap(QSizeF size, qreal devicePixelRatio) const;
};

} // namespace ov
