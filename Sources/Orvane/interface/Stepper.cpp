/*
 * A number with up and down buttons that asks for changes instead of making them. Clicks and arrow
 * keys go through stepUp() or stepDown() to request(), which emits valueRequested and leaves the
 * value alone; the display moves once setValue() is called. The setters for range, format and
 * value end in sync(), which brings the text and the buttons' enabled state in line.
 */
#include "Stepper.h"

#include "Appearance.h"
#include "SymbolIcons.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ov {

namespace {

constexpr int arrowSide = 10; // px, the chevrons of the two buttons

QToolButton* arrowButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The buttons stay out of the focus chain, so the stepper is a single tab stop and handles the
    // keys itself.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(arrowSide, arrowSide));
    // Holding a button down repeats clicked, and so sends a request for each further step.
    button->setAutoRepeat(true);
    button->setFixedSize(arrowSide + 8, arrowSide + 4);
    return button;
}

// The chevrons in the text colour of the current scheme.
void tint(QToolButton* button, const QString& symbol)
{
    button->setIcon(SymbolIcons::pixmap(symbol, QSize(arrowSide, arrowSide), button->devicePixelRatioF(),
                                        Appearance::primaryText().resolve()));
}

} // namespace

Stepper::Stepper(const QString& accessibleLabel, QWidget* parent) : QWidget(parent)
{
    setAccessibleName(accessibleLabel);
    setFocusPolicy(Qt::TabFocus);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    up_ = arrowButton(this);
    down_ = arrowButton(this);
    tint(up_, QStringLiteral("chevron.up"));
    tint(down_, QStringLiteral("chevron.down"));
    up_->setAccessibleName(accessibleLabel + QStringLiteral(" up"));
    down_->setAccessibleName(accessibleLabel + QStringLiteral(" down"));

    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(text_);
    row->addLayout(arrows);
    row->addStretch();

    connect(up_, &QToolButton::clicked, this, &Stepper::stepUp);
    connect(down_, &QToolButton::clicked, this, &Stepper::stepDown);
    sync();
}

void Stepper::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    // A maximum below the minimum collapses the range to the minimum, since std::clamp needs
    // ordered bounds. The value is pulled into the new range without emitting valueRequested.
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
    sync();
}

// A step of zero or less becomes 1, so stepping up never moves down or stands still below the
// limit.
void Stepper::setStep(int step) { step_ = std::max(1, step); }

void Stepper::setFormat(Format format)
{
    format_ = std::move(format);
    sync();
}

void Stepper::setValue(int value)
{
    // The text is compared as well as the number, because the format function may return something
    // new for the same value.
    const int clamped = std::clamp(value, minimum_, maximum_);
    if (clamped == value_ && text_->text() == valueText())
        return;
    value_ = clamped;
    sync();
}

QString Stepper::valueText() const { return format_ ? format_(value_) : QString::number(value_); }

// A step that would pass the limit lands on it: with maximum 100 and step 10, 95 goes to 100.
// Stepping down from there gives 90, not 95.
void Stepper::stepUp() { request(value_ >= maximum_ - step_ ? maximum_ : value_ + step_); }

void Stepper::stepDown() { request(value_ <= minimum_ + step_ ? minimum_ : value_ - step_); }

void Stepper::request(int value)
{
    // At a limit the step functions pass the current value, so an arrow key there emits nothing.
    if (!isEnabled() || value == value_)
        return;
    emit valueRequested(value);
}

void Stepper::sync()
{
    const QString shown = valueText();
    // Assistive technology hears of a change only when the visible text differs, so calls that
    // merely update the buttons stay silent.
    if (text_->text() != shown) {
        text_->setText(shown);
        QAccessibleValueChangeEvent event(this, shown);
        QAccessible::updateAccessibility(&event);
    }
    up_->setEnabled(isEnabled() && value_ < maximum_);
    down_->setEnabled(isEnabled() && value_ > minimum_);
}

void Stepper::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        stepUp();
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        stepDown();
        break;
    default:
        // The base class ignores keys it does not handle, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}

void Stepper::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // sync() disables the buttons explicitly, and Qt does not lift that when the parent is enabled
    // again, so their state is recomputed here.
    if (event->type() == QEvent::EnabledChange)
        sync();
    // The chevrons are pixmaps with the colour baked in and have to be drawn anew for another
    // palette.
    if (event->type() == QEvent::PaletteChange) {
        tint(up_, QStringLiteral("chevron.up"));
        tint(down_, QStringLiteral("chevron.down"));
    }
}

} // namespace ov
