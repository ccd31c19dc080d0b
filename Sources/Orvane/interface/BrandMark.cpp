/*
 * Paints a square mark from an optional image, falling back to a symbol in the primary text
 * colour. The short constructor takes the shared bundle image, the other any image or none;
 * paintEvent chooses between them under one rounded clip.
 */
#include "BrandMark.h"

#include "AppIdentity.h"
#include "Appearance.h"
#include "SymbolIcons.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ov {

const std::optional<QImage>& BrandMark::approvedImage()
{
    // The result is kept even when it is nothing, so a failed first read is not tried again.
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        const std::filesystem::path bundle = AppIdentity::main().bundlePath;
        if (bundle.empty())
            return std::nullopt;
        return loadImage(bundle / "Contents" / "Resources" / "BrandMark.png");
    }();
    return image;
}

std::optional<QImage> BrandMark::loadImage(const std::filesystem::path& file)
{
    QImageReader reader(QString::fromStdString(file.string()), "png");
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

BrandMark::BrandMark(qreal size, QWidget* parent) : BrandMark(size, approvedImage(), parent) {}

BrandMark::BrandMark(qreal size, std::optional<QImage> image, QWidget* parent)
    : QWidget(parent), size_(size), image_(std::move(image))
{
    // Rounds up so that a fractional size is not cut off: 28.5 gives a 29 pixel widget, while
    // painting still uses 28.5.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

QSize BrandMark::sizeHint() const
{
    const int side = int(std::ceil(size_));
    return {side, side};
}

void BrandMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, size_, size_);
    const qreal radius = size_ * cornerFactor;
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    p.setClipPath(clip);
    if (image_) {
        p.drawImage(square, *image_);
        return;
    }
    // Padding comes off both sides, so a size of 40 leaves 24 for the symbol; the size must exceed
    // 16 to leave any room.
    const QRectF inner = square.adjusted(symbolPadding, symbolPadding, -symbolPadding, -symbolPadding);
    SymbolIcons::paint(p, QStringLiteral("waveform"), inner, Appearance::primaryText().resolve());
}

} // namespace ov
