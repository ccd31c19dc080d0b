/*
 * Shows a content widget in a frameless window near an anchor and closes it again when activation
 * leaves it. Opening records the anchor, the screen area and the window active before; later
 * resizes and the hide step use them. Focus changes are examined one event-loop turn late, and a
 * close they cause is timed so that toggling can ignore the click behind it.
 */
#include "PopoverHost.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace ov {

PopoverHost::PopoverHost(QWidget* content) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("OrvanePopover"));
    setWindowTitle(QStringLiteral("Orvane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
    // Every move of the keyboard focus between windows, or away from the
    // application, is a chance that the popover lost it for good. Looked at
    // once activation has settled (focus leaves one window before it enters
    // the next).
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (isVisible())
            QTimer::singleShot(0, this, &PopoverHost::closeUnlessOwnWindowActive);
    });
}

// For a 300 by 400 popover on a 1280 by 800 area at the origin, an empty anchor gives x = 1279 + 1
// - 8 - 300 = 972 and y = 8. A 24-pixel square anchor at (1200, 0) gives x = 1211 - 150 = 1061,
// clamped to 980, and y = 23 + 1 + 8 = 32.
QPoint PopoverHost::placement(QSize size, const QRect& anchor, const QRect& available)
{
    QPoint at;
    if (anchor.isEmpty()) {
        at = QPoint(available.right() + 1 - margin - size.width(), available.top() + margin);
    } else {
        const bool below = anchor.center().y() < available.center().y();
        at = QPoint(anchor.center().x() - size.width() / 2,
                    below ? anchor.bottom() + 1 + margin : anchor.top() - margin - size.height());
    }
    // A popover larger than the area would put the upper limit below the lower one, which
    // std::clamp does not allow; the maximum pins it to the left or top edge instead.
    const int maxX = std::max(available.left(), available.right() + 1 - size.width());
    const int maxY = std::max(available.top(), available.bottom() + 1 - size.height());
    return {std::clamp(at.x(), available.left(), maxX), std::clamp(at.y(), available.top(), maxY)};
}

void PopoverHost::toggle(const QRect& anchor)
{
    if (isVisible()) {
        close();
        return;
    }
    if (closedOnDeactivationAt_ >= 0
        && QDateTime::currentMSecsSinceEpoch() - closedOnDeactivationAt_ < reopenGuardMilliseconds) {
        // The mark is used once: a toggle 120 ms after the close is swallowed, and the next one
        // opens even if it falls within the 300 ms.
        closedOnDeactivationAt_ = -1;
        return;
    }
    open(anchor);
}

void PopoverHost::open(const QRect& anchor)
{
    closedOnDeactivationAt_ = -1;
    wasActive_ = false;
    // Read before the popover is activated, or it would name the popover itself.
    previous_ = QApplication::activeWindow();
    adjustSize();
    const QScreen* screen =
        anchor.isEmpty() ? QGuiApplication::screenAt(QCursor::pos()) : QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Stored before showing, because a resize while visible places the window again from these two
    // values.
    anchor_ = anchor;
    available_ = available;
    move(placement(size(), anchor, available));
    show();
    raise();
    activateWindow();
    emit opened();
}

bool PopoverHost::owns(const QWidget* window) const
{
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    // A window may have no widget parent and be tied to the popover only through its native
    // transient parent, so that chain is walked too.
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    for (const QWindow* w = handle; w; w = w->transientParent()) {
        if (w == windowHandle())
            return true;
    }
    return false;
}

void PopoverHost::closeUnlessOwnWindowActive()
{
    if (!isVisible())
        return;
    const QWidget* active = QApplication::activeWindow();
    const QWidget* popup = QApplication::activePopupWidget();
    if ((active && owns(active)) || (popup && owns(popup))) {
        wasActive_ = true;
        return;
    }
    // Shown but never given the focus (a window manager that refuses it):
    // it stays until the focus moves.
    if (!active && !wasActive_)
        return;
    // Only this path sets the time; a close by toggle or Escape leaves it unset, so the next
    // toggle opens at once.
    closedOnDeactivationAt_ = QDateTime::currentMSecsSinceEpoch();
    close();
}

void PopoverHost::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible() && available_.isValid())
        move(placement(size(), anchor_, available_));
}

void PopoverHost::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed from the keyboard while it held the focus: the focus goes back
    // to the window it came from.
    if (wasActive_ && previous_ && previous_->isVisible())
        previous_->activateWindow();
    previous_ = nullptr;
    emit closed();
}

} // namespace ov
