/*
 * Leaves text, wrapping and measuring to QLabel but does the painting itself, so that the colour
 * can be resolved from tone_ at each paint. The flags used for painting are derived from the
 * label's own alignment and word wrap, so changing those needs no second setting here.
 */
#include "WrappingLabel.h"

#include "Appearance.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyle>

namespace ov {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent)
    : WrappingLabel(text, QGuiApplication::font(), Appearance::secondaryText(), parent)
{
}

WrappingLabel::WrappingLabel(const QString& text, const QFont& font, const AdaptiveColor& tone, QWidget* parent)
    : QLabel(parent), tone_(tone)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(font);
    setWordWrap(true);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // As wide as offered, as high as the lines need for that width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void WrappingLabel::setTone(const AdaptiveColor& tone)
{
    if (tone == tone_)
        return;
    tone_ = tone;
    update();
}

void WrappingLabel::setTextIfChanged(const QString& text)
{
    if (text != this->text())
        setText(text);
}

void WrappingLabel::setWrapping(bool on)
{
    setWordWrap(on);
    QSizePolicy policy = sizePolicy();
    // Layouts ask for a height for a width only when the policy says so, so this flag has to
    // follow the word wrap.
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
}

bool WrappingLabel::textFits() const
{
    const QRect inside = contentsRect();
    // Wrapped lines are broken to the width, so the height decides; a single line has to fit both
    // ways.
    if (wordWrap())
        return heightForWidth(width()) <= height();
    const QSize needed = fontMetrics().size(Qt::TextSingleLine, text());
    return needed.width() <= inside.width() && needed.height() <= inside.height();
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    // QLabel measures plain text with these flags (margin 0, no indent);
    // painting with the same ones keeps lines and height in agreement.
    QPainter painter(this);
    QColor colour = tone_.resolve();
    // Fades relative to the tone's own alpha: 0.8 becomes 0.36 when disabled.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.45f);
    painter.setPen(colour);
    // Turns the leading alignment into left or right for the layout direction.
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | (wordWrap() ? Qt::TextWordWrap : 0);
    painter.drawText(contentsRect(), flags, text());
}

} // namespace ov
