#pragma once
// A symbol of the icon registry beside a text, both in one adaptive tone
// resolved when painting, so a change of the colour scheme recolours them
// at once: the design's "label with a system symbol". The symbol is as high
// as the font's pixel size plus 2, beside the text's first line; it is
// decoration, hidden from assistive technology, which reads the text. The
// text is plain and one line, sized to fit it, unless made to wrap
// (`setWrapping(true)`): it then keeps the width it is offered and grows to
// as many lines as it needs. Symbol, text and tone can change later (a
// countdown, a result). Main thread only.

#include "Brand.h"

#include <QWidget>

class QLabel;

namespace ov {

class WrappingLabel;

class SymbolLabel final : public QWidget {
    Q_OBJECT

public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, const AdaptiveColor& tone,
                QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    // Sets the text only when it differs (no relayout otherwise).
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
