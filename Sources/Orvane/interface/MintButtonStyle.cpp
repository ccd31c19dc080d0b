/*
 * Measures and draws the primary button. The widget packs its current state into a face value, and
 * that value answers both the size question and the painting, so both must use the same font
 * metrics, padding and icon gap or labels would be cut short. Painting goes from the inside fill
 * to the stroke and then to the centred icon and label. The shadow is drawn apart from this, by an
 * underlay that asks a callback for its look.
 */
#include "MintButtonStyle.h"

#include "Appearance.h"
#include "Brand.h"
#include "SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ov {

SoftShadow MintButtonStyle::shadow()
{
    return SoftShadow{cornerRadius, 4, QPointF(0, 2), QColor::fromRgbF(0, 0, 0, 0.04f)};
}

// An icon counts as a square as high as the font's line. With a label 60.2 wide, a line height of
// 16 and an icon, the width is 60.2 + 16 + 6 = 82.2, rounded up to 83, plus 26 of padding: 109 by
// 32.
QSizeF MintButtonFace::size(const QFont& font) const
{
    const QFontMetricsF fm(font);
    qreal width = fm.horizontalAdvance(label);
    if (!icon.isNull())
        width += fm.height() + (label.isEmpty() ? 0 : MintButtonStyle::iconSpacing);
    return {std::ceil(width) + 2 * MintButtonStyle::horizontalPadding,
        std::ceil(fm.height()) + 2 * MintButtonStyle::verticalPadding};
}

void MintButtonFace::paint(QPainter& painter, const QRectF& face, const QFont& font) const
{
    const qreal r = MintButtonStyle::cornerRadius;

    QColor fill = Brand::mint();
    fill.setAlphaF(hovered ? 1.0f : 0.94f);
    QPainterPath shape;
    shape.addRoundedRect(face, r, r);
    painter.fillPath(shape, fill);

    QColor stroke = Brand::accent().resolve();
    const qreal width = focused ? 2 : 1;
    stroke.setAlphaF(focused ? 1.0f : (hovered ? 0.65f : 0.35f));
    painter.setPen(QPen(stroke, width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the outline moves in by half its width to stay inside the
    // face. The radius shrinks by the same amount to keep the corners concentric: 11 with focus,
    // 11.5 without.
    const qreal inset = width / 2;
    painter.drawRoundedRect(face.adjusted(inset, inset, -inset, -inset), r - inset, r - inset);

    const QFontMetricsF fm(font);
    const QRectF content = face.adjusted(MintButtonStyle::horizontalPadding, MintButtonStyle::verticalPadding,
        -MintButtonStyle::horizontalPadding, -MintButtonStyle::verticalPadding);
    qreal textWidth = fm.horizontalAdvance(label);
    const qreal iconSide = icon.isNull() ? 0 : fm.height();
    const qreal gap = (icon.isNull() || label.isEmpty()) ? 0 : MintButtonStyle::iconSpacing;
    // The cap makes an overlong label start at the left padding and be elided on the right,
    // instead of spilling over both sides.
    const qreal total = std::min(content.width(), iconSide + gap + textWidth);
    qreal x = content.center().x() - total / 2;
    if (!icon.isNull()) {
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize side(int(std::ceil(iconSide)), int(std::ceil(iconSide)));
        painter.drawPixmap(QPointF(x, content.center().y() - iconSide / 2),
            SymbolIcons::tinted(icon, side, dpr, Brand::buttonLabel()));
        x += iconSide + gap;
    }
    painter.setFont(font);
    painter.setPen(Brand::buttonLabel());
    const QRectF textRect(x, content.top(), content.right() - x, content.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fm.elidedText(label, Qt::ElideRight, textRect.width()));
}

MintButton::MintButton(const QString& text, QWidget* parent) : PaintedButton(parent)
{
    setText(text);
    // As wide as its label, like any button; a host that wants it stretched
    // says so with its own size policy.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // A disabled button has no shadow; a pressed one fades it with the face.
    shadow_ = new ShadowUnderlay(this, [this]() -> std::optional<ShadowUnderlay::Look> {
        if (!isEnabled())
            return std::nullopt;
        return ShadowUnderlay::Look{MintButtonStyle::shadow(), opacity()};
    });
    connect(this, &QAbstractButton::pressed, shadow_, &ShadowUnderlay::refresh);
    connect(this, &QAbstractButton::released, shadow_, &ShadowUnderlay::refresh);
}

MintButtonFace MintButton::face() const
{
    // The values are matched to the fields by position, so reordering the struct's booleans would
    // silently swap states. Hover is masked by the enabled state, so a disabled button keeps its
    // resting fill and stroke under the pointer.
    return MintButtonFace{text(), icon(), isDown(), isEnabled(), focusRingVisible(), hovered() && isEnabled()};
}

QSize MintButton::sizeHint() const
{
    const QSizeF face = this->face().size(font());
    return QSize(int(std::ceil(face.width())), int(std::ceil(face.height())));
}

QSize MintButton::minimumSizeHint() const
{
    const QFontMetricsF fm(font());
    // Leaves room for one line height of content, so a tight layout may squeeze the button and
    // painting then elides the label.
    return QSize(int(2 * MintButtonStyle::horizontalPadding + fm.height()), sizeHint().height());
}

void MintButton::paintControl(QPainter& painter) { face().paint(painter, faceRect(), font()); }

} // namespace ov
