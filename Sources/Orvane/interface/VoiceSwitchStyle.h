#pragma once
// The on/off switch of every setting: a row of the switch's label, a flexible
// gap (at least 4) and the switch body, 10 apart. The body is a 38 x 23
// capsule of `Brand.accent` when on and `Brand.raised` when off, stroked
// inside in `Brand.accent` (2 px) with keyboard focus or `Brand.border`
// (1 px) without; its 17 px knob (inset 3) is white at the trailing end when
// on, #C7C7C7 at the leading end when off. The whole row is the hit area;
// the switch is at 45 % when disabled; changes of the on state ease out over
// 0.12 s, at once with reduce motion.
//
// The switch is controlled: a click or Space emits `toggleRequested` with the
// wanted state and changes nothing; the switch shows what `setOn` last gave
// it, the owner's published value, so a refused change simply stays as it
// was. Its accessible value is "On" or "Off". Main thread only.

#include "PaintedButton.h"

#include <QVariantAnimation>

namespace ov {

struct VoiceSwitchStyle {
    static constexpr qreal bodyWidth = 38;
    static constexpr qreal bodyHeight = 23;
    static constexpr qreal knobInset = 3;
    static constexpr qreal rowSpacing = 10;
    static constexpr qreal minimumGap = 4;
    static constexpr int animationMs = 120;
};

class VoiceSwitch : public PaintedButton {
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn WRITE setOn NOTIFY onChanged)

public:
    explicit VoiceSwitch(const QString& label = {}, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    // Shows the model's value; animates unless reduce motion is on or the
    // switch is not visible.
    void setOn(bool on);
    // A symbol before the label, as high as the font's pixel size, in the
    // label's colour; empty: none.
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

    // Where the body lies inside the widget, and where the knob is drawn now.
    QRectF bodyRect() const;
    QRectF knobRect() const;
    // 0 = fully off, 1 = fully on; between the two while animating.
    qreal knobPosition() const { return position_; }
    bool animating() const { return animation_.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user asked for `on`; the owner decides.
    void toggleRequested(bool on);
    void onChanged(bool on);

protected:
    void paintControl(QPainter& painter) override;

private:
    // Width taken by the symbol and its gap before the label.
    qreal symbolWidth() const;

    bool on_ = false;
    qreal position_ = 0;
    QString symbol_;
    QVariantAnimation animation_;
};

} // namespace ov
