#include "StatusIconImages.h"

#include "StatusButtonModel.h"
#include "SymbolIcons.h"


#include <algorithm>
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
    const int side = StatusButtonModel::side;
    return SymbolIcons::pixmap(QStringLiteral("waveform"), QSize(side, side), std::max(scale, 1), ink).toImage();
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
