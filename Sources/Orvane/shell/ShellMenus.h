#pragma once
// The application menu, the status (tray) icon and its popover, as the
// coordinator drives them at start-up. Built by the menu and tray code;
// tests use a recording fake. Main thread only.

class QWidget;

namespace ov {

class ShellMenus {
public:
    virtual ~ShellMenus() = default;

    virtual void makeMenus() = 0;
    virtual void makeStatusItem() = 0;
    // The popover's top-level window; null until the popover has been shown
    // once (the meter profile report skips it until then).
    virtual QWidget* popoverWindow() const = 0;
    // Closes the popover when it is open (a window coming forward does).
    virtual void closePopover() {}
};

// The update wrapper as start-up configures it and the menu item asks it
// to check.
class AppUpdating {
public:
    virtual ~AppUpdating() = default;
    virtual void configure() = 0;
    virtual void check() = 0;
};

} // namespace ov
