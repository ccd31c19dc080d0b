#pragma once
// The surface of every panel and card: a rounded rectangle (radius 20) with
// a diagonal gradient from `Brand.raised` (at 56 % in the dark scheme, 55 %
// in the light one) to `Brand.card`, a 1 px inside border in `Brand.border`
// at 60 %, and a soft shadow below (black at 8 % dark, 2.5 % light, radius
// 9, 4 px down). With reduce transparency the fill is a solid
// `Brand.card` and the border fully opaque.
//
// The widget does not fill its background: the translucent gradient stop
// blends with whatever lies behind it. Its shadow is a cached pixmap on a
// `ShadowUnderlay`. Main thread only.

#include "ColorScheme.h"
#include "SoftShadow.h"

#include <QWidget>

namespace ov {

class PanelSurface : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 20;

    explicit PanelSurface(QWidget* parent = nullptr);

    // Paints the surface (fill and border, not the shadow) into `rect`.
    static void paint(QPainter& painter, const QRectF& rect, bool opaque, ColorScheme scheme);
    static SoftShadow shadow(ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ov
