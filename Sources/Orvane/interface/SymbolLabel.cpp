/*
 * Puts an icon label and a wrapping text label in one row and keeps their tone the same. The text
 * label is handed the tone itself, while the icon holds a pixmap coloured in advance. That is why
 * tint runs again after each change of symbol, tone or palette.
 */
#include "SymbolLabel.h"

#include "LookAccessibility.h"
#include "SymbolIcons.h"
#include "WrappingLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace ov {

namespace {

// A font sized in points reports a pixel size of -1 and gets 14. Otherwise 13 gives 15, and 5
// gives 7, which is raised to 8.
int symbolSide(const QFont& font) { return std::max(8, font.pixelSize() > 0 ? font.pixelSize() + 2 : 14); }

} // namespace

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, const AdaptiveColor& tone,
                         QWidget* parent)
    : QWidget(parent), symbol_(symbol), tone_(tone)
{
    icon_ = new QLabel(this);
    icon_->setProperty(LookAccessibility::hiddenProperty, true);
    icon_->setAlignment(Qt::AlignCenter);
    text_ = new WrappingLabel(text, font, tone, this);
    const int side = symbolSide(font);
    // As high as the text's first line, so that the symbol sits on its middle.
    icon_->setFixedSize(side, std::max(side, text_->fontMetrics().height()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(std::max(4, side / 3));
    // The symbol stays beside the first line of a wrapped text.
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    setWrapping(false);
    // Comes after the icon's fixed size is set, because tint reads the symbol's side back from the
    // icon's width.
    tint();
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    tint();
}

void SymbolLabel::setText(const QString& text) { text_->setTextIfChanged(text); }

QString SymbolLabel::text() const { return text_->text(); }

void SymbolLabel::setTone(const AdaptiveColor& tone)
{
    if (tone == tone_)
        return;
    tone_ = tone;
    text_->setTone(tone);
    tint();
}

void SymbolLabel::setWrapping(bool on)
{
    text_->setWrapping(on);
    if (on) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // Once the text wraps, its height depends on the width it is given, so both widgets
        // declare this in their policies.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        text_->setSizePolicy(policy);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        text_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}

void SymbolLabel::tint()
{
    const int side = icon_->width();
    icon_->setPixmap(SymbolIcons::pixmap(symbol_, QSize(side, side), devicePixelRatioF(), tone_.resolve()));
}

void SymbolLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

} // namespace ov
