#pragma once
// A symbol of the icon registry beside a text: the design's "label with a
// system symbol". The symbol is as high as the text's cap-to-descender
// line (the font's pixel size + 2), tinted with the text's tone and tinted
// again when the colour scheme changes; it is decoration, hidden from
// assistive technology, which reads the text. The text is a
// `WrappingLabel` (wrapping unless told otherwise). Main thread only.

#include "Brand.h"

#include <QWidget>

class QLabel;

namespace ov {

class WrappingLabel;

class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, const AdaptiveColor& tone,
                QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    void setText(const QString& text);
    QString text() const;
    void setTone(const AdaptiveColor& tone);
    void setWrapping(bool on);
    WrappingLabel* label() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void tint();

    QString symbol_;
    AdaptiveColor tone_;
    QLabel* icon_;
    WrappingLabel* text_;
};

} // namespace ov
