/*
 * Draws a labelled switch and animates its knob. A click emits a request and leaves the state
 * alone; the owner answers through setOn, which stores the state and moves position_ towards 0 or
 * 1, at once or through the animation. The knob's place and the colours of capsule and knob all
 * derive from position_, so they change together. The size hints and paintControl add up the same
 * spacings and must be changed together.
 */
#include "VoiceSwitchStyle.h"

#include "SymbolIcons.h"

#include "AccessibilityOptions.h"
#include "Appearance.h"
#include "Brand.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ov {

namespace {

// Interpolates each channel, alpha included: 0.2 to 0.6 at t = 0.25 gives 0.3. At or beyond either
// end the exact end colour is returned.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
        lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// The standard ease-out curve: a cubic Bézier with control points (0, 0) and
// (0.58, 1).
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The last point is the end of the curve and has to be (1, 1) for the animation to arrive at
    // its end value.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

VoiceSwitch::VoiceSwitch(const QString& label, QWidget* parent) : PaintedButton(parent)
{
    setText(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    animation_.setDuration(VoiceSwitchStyle::animationMs);
    animation_.setEasingCurve(easeOut());
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toReal();
        update();
    });
    // The wanted state is the opposite of the one shown, and on_ itself stays unchanged until
    // setOn is called.
    connect(this, &QAbstractButton::clicked, this, [this] { emit toggleRequested(!on_); });
}

void VoiceSwitch::setOn(bool on)
{
    // Setting the same value again neither restarts the animation nor emits onChanged.
    if (on == on_)
        return;
    on_ = on;
    const qreal target = on ? 1.0 : 0.0;
    animation_.stop();
    if (AccessibilityOptions::shared().reduceMotion() || !isVisible()) {
        position_ = target;
    } else {
        // Starts from where the knob is now, so a reversal halfway does not jump: switched off at
        // 0.4, it runs from 0.4 to 0.
        animation_.setStartValue(position_);
        animation_.setEndValue(target);
        animation_.start();
    }
    update();
    QAccessibleValueChangeEvent event(this, on ? QStringLiteral("On") : QStringLiteral("Off"));
    QAccessible::updateAccessibility(&event);
    // Emitted when on_ is already new, though the knob may still be on its way.
    emit onChanged(on);
}

QRectF VoiceSwitch::bodyRect() const
{
    // Flush with the right edge and centred vertically: in a widget of 200 x 30 the body starts at
    // 162 and 3.5.
    return QRectF(width() - VoiceSwitchStyle::bodyWidth, (height() - VoiceSwitchStyle::bodyHeight) / 2,
        VoiceSwitchStyle::bodyWidth, VoiceSwitchStyle::bodyHeight);
}

QRectF VoiceSwitch::knobRect() const
{
    const QRectF body = bodyRect();
    const qreal side = body.height() - 2 * VoiceSwitchStyle::knobInset;
    // With the current sizes the side is 23 - 6 = 17 and the travel 38 - 6 - 17 = 15, so the
    // knob's left edge moves from 3 to 18 within the body.
    const qreal travel = body.width() - 2 * VoiceSwitchStyle::knobInset - side;
    return QRectF(body.left() + VoiceSwitchStyle::knobInset + travel * position_,
        body.top() + VoiceSwitchStyle::knobInset, side, side);
}

void VoiceSwitch::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    // The symbol's width is part of both size hints, so the layout has to ask for them again.
    updateGeometry();
    update();
}

qreal VoiceSwitch::symbolWidth() const
{
    // 6 between the symbol and the label, as in the look's other labels.
    return symbol_.isEmpty() ? 0 : qreal(font().pixelSize()) + 6;
}

QSize VoiceSwitch::sizeHint() const
{
    const QFontMetricsF fm(font());
    qreal width = VoiceSwitchStyle::bodyWidth;
    // A label 60 wide without a symbol needs 60 + 20 + 4 + 38 = 122. Without a label the spacings
    // drop out too.
    if (!text().isEmpty())
        width += symbolWidth() + fm.horizontalAdvance(text()) + 2 * VoiceSwitchStyle::rowSpacing +
                 VoiceSwitchStyle::minimumGap;
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(VoiceSwitchStyle::bodyHeight, fm.height()))));
}

QSize VoiceSwitch::minimumSizeHint() const
{
    // The label may elide; the body never shrinks.
    const QFontMetricsF fm(font());
    qreal width = VoiceSwitchStyle::bodyWidth;
    if (!text().isEmpty())
        width += symbolWidth() + fm.horizontalAdvance(QStringLiteral("…")) + 2 * VoiceSwitchStyle::rowSpacing +
                 VoiceSwitchStyle::minimumGap;
    return QSize(int(std::ceil(width)), sizeHint().height());
}

void VoiceSwitch::paintControl(QPainter& painter)
{
    const QRectF body = bodyRect();
    if (!text().isEmpty()) {
        const QFontMetricsF fm(font());
        const qreal lead = symbolWidth();
        // The reverse of the sum in sizeHint, so at the hinted width the label fits in full. A
        // narrower row can make this negative, hence the clamping to 0 below.
        const qreal labelWidth =
            body.left() - lead - VoiceSwitchStyle::rowSpacing * 2 - VoiceSwitchStyle::minimumGap;
        const QColor ink = Appearance::primaryText().resolve();
        if (lead > 0) {
            const qreal side = font().pixelSize();
            SymbolIcons::paint(painter, symbol_, QRectF(0, (height() - side) / 2, side, side), ink);
        }
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(QRectF(lead, 0, std::max<qreal>(0, labelWidth), height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fm.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, labelWidth)));
    }

    const qreal radius = body.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(body, radius, radius);
    painter.fillPath(capsule, mix(Brand::raised().resolve(), Brand::accent().resolve(), position_));

    const bool focused = focusRingVisible();
    const qreal width = focused ? 2 : 1;
    painter.setPen(QPen(focused ? Brand::accent().resolve() : Brand::border().resolve(), width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the outline moves in by half its width to stay inside the
    // capsule. At a width of 2 the inset is 1 and the radius goes from 11.5 to 10.5.
    const qreal inset = width / 2;
    painter.drawRoundedRect(body.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);

    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(Brand::offKnob(), QColor(Qt::white), position_));
    painter.drawEllipse(knobRect());
}

} // namespace ov
