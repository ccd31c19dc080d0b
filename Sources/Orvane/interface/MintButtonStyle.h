#pragma once
// The primary-button look. `MintButtonFace` is one frame of it, built from
// the button's state; `MintButton` is the button that paints it.
//
// From the inside out: the label padded 13 x 8 in #05241F; a rounded
// rectangle (radius 12) of `Brand.mint` at 100 % hovered, 94 % otherwise; an
// inside stroke of `Brand.accent`, 2 px at 100 % with keyboard focus, else
// 1 px at 65 % hovered, 35 % not; a shadow of black at 4 % (radius 4, 2 px
// down) that a disabled button does not have. The whole button is at 45 %
// disabled and 78 % while pressed; the shadow, on a `ShadowUnderlay` below
// the button, fades with it. Main thread only.

#include "PaintedButton.h"
#include "ShadowUnderlay.h"
#include "SoftShadow.h"

#include <QFont>
#include <QIcon>
#include <QString>

namespace ov {

struct MintButtonStyle {
    static constexpr qreal horizontalPadding = 13;
    static constexpr qreal verticalPadding = 8;
    static constexpr qreal cornerRadius = 12;
    static constexpr qreal pressedOpacity = 0.78;
    static constexpr qreal iconSpacing = 6;

    static SoftShadow shadow();
};

struct MintButtonFace {
    QString label;
    QIcon icon;
    bool pressed = false;
    bool enabled = true;
    bool focused = false;
    bool hovered = false;

    // The face's size for `font`.
    QSizeF size(const QFont& font) const;
    // Paints fill, stroke and label into `face` at full opacity (the shadow
    // lies below the button).
    void paint(QPainter& painter, const QRectF& face, const QFont& font) const;
};

class MintButton : public PaintedButton {
    Q_OBJECT

public:
    explicit MintButton(const QString& text = {}, QWidget* parent = nullptr);

    // The face the button shows now.
    MintButtonFace face() const;
    // Where the face lies inside the widget: all of it.
    QRectF faceRect() const { return QRectF(rect()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    qreal pressedOpacity() const override { return MintButtonStyle::pressedOpacity; }
    void paintControl(QPainter& painter) override;

private:
    ShadowUnderlay* shadow_;
};

} // namespace ov
