/*
 * Decides what the start/stop button says and does, and paints its capsule form. The static style
 * functions turn the service's values into a title, a symbol and an enabled flag, and carry out a
 * press; the widget only displays the state handed to setState() and never asks the service
 * itself. The shadow lies outside the painted face, so each change of the button's opacity must
 * also refresh the underlay.
 */
#include "ProcessingButton.h"

#include "AudioService.h"
#include "Brand.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "ShadowUnderlay.h"
#include "SymbolIcons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ov {

namespace {

QFont titleFont() { return Fonts::system(16, QFont::DemiBold); }

// 35 + 2 x 10 = 55, the fixed height of the button.
qreal faceHeight() { return ProcessingButtonStyle::circleSide + 2 * ProcessingButtonStyle::padding; }

} // namespace

QColor ProcessingButtonStyle::labelColor() { return QColor(0x05, 0x26, 0x26); }

QColor ProcessingButtonStyle::gradientEnd() { return QColor(0x30, 0xC4, 0xE8); }

SoftShadow ProcessingButtonStyle::shadow()
{
    QColor mint = Brand::mint();
    mint.setAlphaF(0.13f);
    // Half the face height, 27.5, gives the shadow the same round ends as the capsule.
    return SoftShadow{faceHeight() / 2, 14, QPointF(0, 5), mint};
}

ProcessingButtonState ProcessingButtonStyle::state(bool requested, bool paused, bool canStart, bool busy,
                                                   bool resumeBlocked)
{
    // A request wins over the other flags: with `requested` and `busy` both true the result is
    // still an enabled Stop.
    if (requested)
        return {QStringLiteral("Stop processing"), QStringLiteral("stop.fill"), true};
    // `paused` changes only the title; whether the button can be pressed depends on the other
    // three flags.
    return {paused ? QStringLiteral("Resume processing") : QStringLiteral("Start processing"),
        QStringLiteral("play.fill"), canStart && !busy && !resumeBlocked};
}

ProcessingButtonState ProcessingButtonStyle::state(const AudioService& audio)
{
    const EnergyController& energy = audio.energy();
    return state(audio.requested(), energy.reason().has_value(), audio.canStart(), audio.busy(),
                 energy.resumeBlocked());
}

void ProcessingButtonStyle::press(AudioService& audio, const std::string& stopTrigger)
{
    // Asks the service again instead of trusting the title on screen, which may be older than the
    // click.
    if (audio.requested())
        audio.stop(stopTrigger);
    else
        audio.start();
}

ProcessingButton::ProcessingButton(QWidget* parent) : PaintedButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(titleFont());
    shadow_ = new ShadowUnderlay(this, [this]() -> std::optional<ShadowUnderlay::Look> {
        // A disabled button returns no look and so has no shadow; otherwise the shadow takes the
        // face's opacity, 0.78 while pressed.
        if (!isEnabled())
            return std::nullopt;
        return ShadowUnderlay::Look{ProcessingButtonStyle::shadow(), opacity()};
    });
    // Pressing and releasing change opacity(), which the underlay reads only when it is refreshed.
    connect(this, &QAbstractButton::pressed, shadow_, &ShadowUnderlay::refresh);
    connect(this, &QAbstractButton::released, shadow_, &ShadowUnderlay::refresh);
}

void ProcessingButton::setState(const ProcessingButtonState& state)
{
    // Callers may push the state on each refresh; an equal one costs no layout or repaint.
    if (state == state_)
        return;
    const bool retitled = state.title != state_.title;
    state_ = state;
    if (retitled) {
        setText(state_.title);
        setAccessibleName(state_.title);
        // The width hint depends on the title, so the layout has to ask for it again.
        updateGeometry();
    }
    setEnabled(state_.enabled);
    update();
}

QSize ProcessingButton::sizeHint() const
{
    const QFontMetricsF fm(titleFont());
    const qreal label = ProcessingButtonStyle::circleSide + ProcessingButtonStyle::spacing
        + fm.horizontalAdvance(state_.title);
    // A label wider than 290 is capped, so the hint is never more than 310 wide.
    const qreal width = std::min(label, ProcessingButtonStyle::labelMaxWidth) + 2 * ProcessingButtonStyle::padding;
    return QSize(int(std::ceil(width)), int(faceHeight()));
}

// The minimum equals the hint, so a layout does not squeeze the title below its natural width up
// to the cap.
QSize ProcessingButton::minimumSizeHint() const { return sizeHint(); }

void ProcessingButton::changeEvent(QEvent* event)
{
    // The base goes first and clears the hover flag on disabling; the shadow is then refreshed for
    // the new enabled state.
    PaintedButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        shadow_->refresh();
}

void ProcessingButton::paintControl(QPainter& painter)
{
    const QRectF face = QRectF(rect());
    const qreal radius = face.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(face, radius, radius);
    QLinearGradient fill(face.topLeft(), face.topRight());
    fill.setColorAt(0, Brand::mint());
    fill.setColorAt(1, ProcessingButtonStyle::gradientEnd());
    painter.fillPath(capsule, fill);

    const bool focused = focusRingVisible();
    const qreal line = focused ? 2 : 1;
    QColor stroke(Qt::white);
    stroke.setAlphaF(focused ? 0.9f : 0.25f);
    painter.setPen(QPen(stroke, line));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so an inset of half the line width keeps the 1 px or 2 px
    // stroke inside the face.
    const qreal inset = line / 2;
    painter.drawRoundedRect(face.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);

    // The label: circle and title, centred, at most 290 wide.
    const QFont font = titleFont();
    const QFontMetricsF fm(font);
    const qreal available = std::min(face.width() - 2 * ProcessingButtonStyle::padding,
                                     ProcessingButtonStyle::labelMaxWidth);
    // On a face 200 wide, 180 is available and the title gets 180 - 35 - 12 = 133; the floor of 0
    // covers a face too narrow even for the circle.
    const qreal titleRoom = std::max<qreal>(0, available - ProcessingButtonStyle::circleSide - ProcessingButtonStyle::spacing);
    const QString title = fm.elidedText(state_.title, Qt::ElideRight, titleRoom);
    // Measured from the elided title, so that a shortened label is centred by what is really
    // drawn.
    const qreal labelWidth = ProcessingButtonStyle::circleSide + ProcessingButtonStyle::spacing + fm.horizontalAdvance(title);
    const qreal x = face.left() + (face.width() - labelWidth) / 2;
    const QRectF circle(x, face.top() + ProcessingButtonStyle::padding, ProcessingButtonStyle::circleSide,
                        ProcessingButtonStyle::circleSide);
    QColor disc(Qt::white);
    disc.setAlphaF(0.13f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(circle);
    const qreal glyph = 15;
    SymbolIcons::paint(painter, state_.symbol,
                       QRectF(circle.center().x() - glyph / 2, circle.center().y() - glyph / 2, glyph, glyph),
                       ProcessingButtonStyle::labelColor());
    painter.setFont(font);
    painter.setPen(ProcessingButtonStyle::labelColor());
    // The extra pixel is slack for rounding between the measured and the drawn width.
    painter.drawText(QRectF(circle.right() + ProcessingButtonStyle::spacing, face.top(), fm.horizontalAdvance(title) + 1,
                            face.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

} // namespace ov
