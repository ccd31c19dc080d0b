#pragma once
// A symbol followed by one line of text (or the symbol alone), both in one
// adaptive colour that is resolved when painting, so a change of the colour
// scheme recolours it at once. The symbol is as high as the font's pixel
// size unless given a side of its own. The text is plain. Main thread only.

#include "Brand.h"

#include <QWidget>

namespace ov {

class SymbolLabel final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal gap = 6;

    SymbolLabel(QString symbol, QString text, QFont font, const AdaptiveColor& ink, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const QString& text() const { return text_; }
    // 0: the font's pixel size.
    void setSymbolSide(qreal side);
    void setInk(const AdaptiveColor& ink);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal side() const;

    QString symbol_;
    QString text_;
    AdaptiveColor ink_;
    qreal side_ = 0;
};

} // namespace ov
