/*
 * Keeps the look of a status button as plain state and paints it to an image on request. Setters
 * signal a change so that whoever draws the button can render again; rendering reads the state
 * without altering it.
 */
#include "StatusButtonModel.h"

#include <QPainter>

#include <cmath>

namespace ov {
namespace {

// The dimming of a disabled button, as the desktop's own disabled icons.
constexpr double disabledOpacity = 0.45;

} // namespace

// Unlike the other setters this one does not compare: setting the same image again still raises
// the generation and signals.
void StatusButtonModel::setImage(const QImage& image, bool isTemplate)
{
    image_ = image;
    template_ = isTemplate;
    ++imageGeneration_;
    emit changed();
}

void StatusButtonModel::setContentTint(std::optional<QColor> tint)
{
    if (contentTint_ == tint)
        return;
    contentTint_ = tint;
    emit changed();
}

void StatusButtonModel::setAppearsDisabled(bool disabled)
{
    if (appearsDisabled_ == disabled)
        return;
    appearsDisabled_ = disabled;
    emit changed();
}

void StatusButtonModel::setToolTip(const QString& toolTip)
{
    if (toolTip_ == toolTip)
        return;
    toolTip_ = toolTip;
    emit changed();
}

void StatusButtonModel::setAccessibleValue(const QString& value)
{
    if (accessibleValue_ == value)
        return;
    accessibleValue_ = value;
    emit changed();
}

void StatusButtonModel::setDarkPanel(bool dark)
{
    if (darkPanel_ == dark)
        return;
    darkPanel_ = dark;
    emit changed();
}

QImage StatusButtonModel::render(double devicePixelRatio) const
{
    // Written as a negated comparison so that a NaN ratio is refused along with zero and negative
    // ones.
    if (image_.isNull() || !(devicePixelRatio > 0))
        return {};
    // Rounded to whole pixels: 22 at 1.5 gives 33, and at 1.25 the 27.5 becomes 28.
    const int pixels = static_cast<int>(std::lround(side * devicePixelRatio));
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(appearsDisabled_ ? disabledOpacity : 1.0);
        if (template_ || contentTint_) {
            // The template's alpha is its shape; the ink is the panel's.
            QImage tinted = image_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter ink(&tinted);
            // SourceIn keeps the alpha already there and replaces the colour. An explicit tint
            // wins over the panel's ink and also recolours an image that is not a template.
            ink.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ink.fillRect(tinted.rect(), contentTint_ ? *contentTint_ : (darkPanel_ ? QColor(Qt::white) : QColor(Qt::black)));
            ink.end();
            painter.drawImage(QRectF(0, 0, pixels, pixels), tinted);
        } else {
            painter.drawImage(QRectF(0, 0, pixels, pixels), image_);
        }
    }
    // Set after painting, since the drawing above is in device pixels; set earlier, the painter
    // would scale those coordinates again.
    canvas.setDevicePixelRatio(devicePixelRatio);
    return canvas;
}

} // namespace ov
