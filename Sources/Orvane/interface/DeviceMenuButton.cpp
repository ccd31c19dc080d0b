/*
 * Lays a title label and a chevron as child widgets over a tool button and paints the hover fill
 * and focus ring itself. The children ignore the mouse, so presses and hover belong to the button,
 * while its size comes from the row layout. The focus events record how focus arrived, and the
 * paint code reads that flag to decide on the ring. Titles are stored in the label; the accessible
 * value lives in a dynamic property that the accessibility factory looks up.
 */
#include "DeviceMenuButton.h"

#include "Appearance.h"
#include "Brand.h"
#include "ContainerButton.h"
#include "DeviceMenuLabel.h"
#include "Fonts.h"
#include "LookAccessibility.h"
#include "SymbolView.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace ov {

DeviceMenuButton::DeviceMenuButton(QWidget* parent) : QToolButton(parent)
{
    // Set before anything asks for the accessible interface, so the factory
    // gives the valued button.
    setProperty(LookAccessibility::valueProperty, QString());
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->setSpacing(spacing);
    label_ = new DeviceMenuLabel(QString(), this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_ = new SymbolView(QStringLiteral("chevron.up.chevron.down"), 10, 10, Appearance::secondaryText(), this);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label_, 1);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
}

void DeviceMenuButton::setTitle(const QString& title)
{
    // The label turns line breaks into spaces, so `title()` may differ from the string passed in.
    label_->setTitle(title);
    updateGeometry();
}

QString DeviceMenuButton::title() const
{
    return label_->title();
}

void DeviceMenuButton::setAccessibleValue(const QString& value)
{
    setProperty(LookAccessibility::valueProperty, value);
}

QSize DeviceMenuButton::sizeHint() const
{
    // The base class would measure the button's own text and icon, which are not set here. The
    // layout adds up label, chevron, 6 px between them and 6 px at each side.
    return layout()->sizeHint();
}

QSize DeviceMenuButton::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void DeviceMenuButton::paintEvent(QPaintEvent*)
{
    // The base class is not called, so the style draws no frame, text or menu arrow.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (underMouse() && isEnabled())
        painter.fillPath([&] {
            QPainterPath path;
            path.addRoundedRect(face, 6, 6);
            return path;
        }(), Brand::raised().resolve());
    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(Brand::accent().resolve(), 2));
        // The total inset is 1 px and the pen is 2 px wide, so the stroke covers 0 to 2 px from
        // the edge and is not clipped.
        painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

void DeviceMenuButton::focusInEvent(QFocusEvent* event)
{
    // The ring is for keyboard users: a click that focuses the button shows
    // none.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    // The base class requests the repaint that shows or drops the ring.
    QToolButton::focusInEvent(event);
}

void DeviceMenuButton::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    QToolButton::focusOutEvent(event);
}

void DeviceMenuButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    ContainerButton::dimWhenDisabled(*this, event);
}

} // namespace ov
