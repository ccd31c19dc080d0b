#pragma once
// One symbol of the icon registry at a fixed side, tinted with an adaptive
// tone when painted, so that a change of the colour scheme recolours it at
// once. Optionally centred on a filled circle of the tone at an opacity (the
// dashboard's tiles and links). Decoration: hidden from assistive
// technology. Main thread only.

#include "Brand.h"

#include <QString>
#include <QWidget>

namespace ov {

class SymbolView final : public QWidget {
    Q_OBJECT

public:
    // `glyph`: the symbol's side; `frame`: the widget's side (at least the glyph).
    SymbolView(const QString& symbol, qreal glyph, qreal frame, const AdaptiveColor& tone, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const AdaptiveColor& tone() const { return tone_; }
    void setTone(const AdaptiveColor& tone);
    // A circle of the tone at `opacity` behind the symbol; 0: none.
    void setDisc(qreal opacity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal glyph_;
    qreal frame_;
    AdaptiveColor tone_;
    qreal disc_ = 0;
};

} // namespace ov
