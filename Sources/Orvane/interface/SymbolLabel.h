#pragma once
// A symbol followed by one line of text, both in one adaptive colour that
// is resolved when painting, so a change of the colour scheme recolours it
// at once. The symbol is as high as the font's pixel size. The text is
// plain. Main thread only.

#include "Brand.h"

#include <QWidget>

namespace ov {

class SymbolLabel final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal gap = 6;

    SymbolLabel(QString symbol, QString text, QFont font, const AdaptiveColor& ink, QWidget* parent = nullptr);

    const QString& text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString text_;
    AdaptiveColor ink_;
};

} // namespace ov
