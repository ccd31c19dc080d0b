#pragma once
// The icon tile of a page or card header: a symbol in `Brand.accent`,
// centred in a square frame on a rounded rectangle filled with the accent
// at 10 %. Decoration: hidden from assistive technology. Main thread only.

#include <QString>
#include <QWidget>

namespace ov {

class SymbolTile final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal fillOpacity = 0.1;

    // `glyph` and `frame` are sides in points; `radius` the corner radius.
    SymbolTile(const QString& symbol, qreal glyph, int frame, qreal radius, QWidget* parent = nullptr);

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal glyph_;
    qreal radius_;
};

} // namespace ov
