#include "SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ov {

namespace {

// One pass of a box blur of width 2r+1 over the alpha of a premultiplied
// image, along rows (`horizontal`) or columns. Three passes approximate a
// Gaussian within a few per cent.
void boxBlur(QImage& image, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> line(static_cast<std::size_t>(length));
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb& {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = qAlpha(pixel(i));
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[std::size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(0, 0, 0, (sum + window / 2) / window);
            const int out = i - r;
            const int in = i + r + 1;
            sum -= (out >= 0) ? line[std::size_t(out)] : 0;
            sum += (in < length) ? line[std::size_t(in)] : 0;
        }
    }
}

} // namespace

QMargins SoftShadow::extent() const
{
    // The Gaussian (sigma = radius / 2) is below 2.3 % of its peak beyond
    // 2 sigma: at the design's 2.5-8 % opacities that is under one colour
    // level, so the image stops there.
    const double reach = blurRadius;
    auto side = [](double v) { return std::max(0, int(std::ceil(v))); };
    return QMargins(side(reach - offset.x()), side(reach - offset.y()), side(reach + offset.x()),
        side(reach + offset.y()));
}

QPixmap SoftShadow::pixmap(QSizeF size, qreal dpr) const
{
    const QString key = QStringLiteral("ov-shadow:%1x%2:%3:%4:%5,%6:%7:%8")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(blurRadius)
                            .arg(offset.x())
                            .arg(offset.y())
                            .arg(color.rgba(), 0, 16)
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    const QMargins m = extent();
    const QSize logical(int(std::ceil(size.width())) + m.left() + m.right(),
        int(std::ceil(size.height())) + m.top() + m.bottom());
    QImage image(logical * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(m.left(), m.top()) + offset, size), cornerRadius, cornerRadius);
        p.fillPath(shape, Qt::black);
    }
    // Sigma = radius / 2; three boxes of width w give variance 3 (w^2 - 1) / 12.
    const double sigma = blurRadius / 2.0 * dpr;
    const int r = int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, r, true);
        boxBlur(image, r, false);
    }
    // Tint: the blurred alpha times the shadow colour.
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(dpr);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(QPointF(0, 0), image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(logical)), color);
    }
    cached = QPixmap::fromImage(tinted);
    QPixmapCache::insert(key, cached);
    return cached;
}

void SoftShadow::paint(QPainter& painter, const QRectF& shape) const
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    const QMargins m = extent();
    painter.drawPixmap(shape.topLeft() - QPointF(m.left(), m.top()),
        pixmap(shape.size(), painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
}

} // namespace ov
