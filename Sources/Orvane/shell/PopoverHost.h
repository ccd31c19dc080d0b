#pragma once
// The window of the status icon's popover: one for the life of the process,
// shown and closed many times. A frameless tool window, not a Qt::Popup,
// because a popup would close under its own alerts and nested pickers; it
// closes instead when activation moves to a window that is not its own (a
// click elsewhere, another application). It takes its size from its
// content, opens under the tray icon and takes the keyboard focus. Linux
// trays are often missing or do not tell where the icon is: it then opens
// at the top right of the available area of the screen under the cursor.
// Main thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace ov {

class PopoverHost final : public QWidget {
    Q_OBJECT

public:
    // Space kept between the popover and the screen's edges or the icon.
    static constexpr int margin = 8;
    // A toggle this soon after the popover closed itself on deactivation is
    // the same click that closed it (a click on the tray icon deactivates
    // the popover first): it does not open it again.
    static constexpr int reopenGuardMilliseconds = 300;

    // `content` becomes the popover's only child.
    explicit PopoverHost(QWidget* content);

    // Closes the popover when it shows; otherwise opens it under `anchor`
    // (the tray icon's geometry; empty when unknown).
    void toggle(const QRect& anchor);
    void open(const QRect& anchor);

    // Where a popover of `size` opens: centred under `anchor` (above it when
    // the icon sits in the lower half of `available`), kept inside
    // `available`; without an anchor at the top right of `available`.
    static QPoint placement(QSize size, const QRect& anchor, const QRect& available);

signals:
    void opened();
    void closed();

protected:
    // Escape closes it, as it closes any transient panel.
    void keyPressEvent(QKeyEvent* event) override;
    // The content grew or shrank while open: placed again at the same anchor
    // (a popover above the icon keeps its bottom edge by the icon).
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether `window` is this popover or a window it owns (an alert or a
    // picker opened from its content).
    bool owns(const QWidget* window) const;
    void closeUnlessOwnWindowActive();

    qint64 closedOnDeactivationAt_ = -1;
    // The popover held the focus since it last opened.
    bool wasActive_ = false;
    // Where it opened, and in which available area.
    QRect anchor_;
    QRect available_;
    // The window that was active when the popover opened.
    QPointer<QWidget> previous_;
};

} // namespace ov
