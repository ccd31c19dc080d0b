#include "StatusIconImages.h"

#include "StatusButtonModel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace ov {

StatusIconImages::StatusIconImages(const std::optional<QImage>& brand)
{
    // Not a template: the active image keeps its own colours on the panel.
    // Without the brand mark the symbol is drawn in the brand's mint, which
    // shows on light and dark panels alike.
    active_ = brand && !brand->isNull() ? *brand : waveform(QColor(0x40, 0xE8, 0xC4));
    inactive_ = luminanceTemplate(active_);
}

QImage StatusIconImages::luminanceTemplate(const QImage& image)
{
    if (image.isNull())
        return waveform(Qt::black);
    // Unpremultiplied 8-bit RGBA, so that a half-clear pixel's colour reads
    // as its real colour and not as a darkened one.
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888);
    QImage result(source.size(), QImage::Format_RGBA8888);
    if (source.isNull() || result.isNull())
        return waveform(Qt::black);
    for (int y = 0; y < source.height(); ++y) {
        const uchar* in = source.constScanLine(y);
        uchar* out = result.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const uchar* p = in + 4 * x;
            const double luminance = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
            const double coverage = std::clamp((luminance - 0.1) / 0.45, 0.0, 1.0);
            uchar* q = out + 4 * x;
            q[0] = q[1] = q[2] = 0;
            q[3] = static_cast<uchar>(std::lround(p[3] * coverage));
        }
    }
    return result;
}

QImage StatusIconImages::waveform(const QColor& ink, int scale)
{
    const int side = 22 * std::max(scale, 1);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // Seven rounded bars, tallest in the middle: a voice's waveform.
    constexpr std::array<double, 7> heights{5, 10, 15, 18, 13, 8, 4};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double x = 2.0 + 2.75 * static_cast<double>(i);
        painter.drawRoundedRect(QRectF(x, 11 - heights[i] / 2, 1.75, heights[i]), 0.875, 0.875);
    }
    painter.end();
    return image;
}

QString StatusIconImages::accessibleValue(StatusIconState state)
{
    switch (state) {
    case StatusIconState::processing:
        return QStringLiteral("Processing");
    case StatusIconState::bypassed:
        return QStringLiteral("Bypassed");
    case StatusIconState::inactive:
        break;
    }
    return QStringLiteral("Inactive");
}

void StatusIconImages::apply(StatusIconState state, StatusButtonModel& button) const
{
    const bool processing = state == StatusIconState::processing;
    button.setImage(processing ? active_ : inactive_, !processing);
    button.setContentTint(std::nullopt);
    button.setAppearsDisabled(!processing);
    button.setAccessibleValue(accessibleValue(state));
}

} // namespace ov
