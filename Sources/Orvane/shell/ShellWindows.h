#pragma once
// The windows of the application (the main window with its pages and the
// Test My Mic window), as the coordinator drives them. The look builds the
// real windows; the coordinator owns them through this interface and tests
// use a recording fake. Main thread only.

class QWidget;

namespace ov {

class ShellWindows {
public:
    virtual ~ShellWindows() = default;

    // Shows and raises the main window, making it on first use.
    virtual void showMain() = 0;
    // Shows and raises the Test My Mic window.
    virtual void showTest() = 0;
    // The main window on its settings or energy page.
    virtual void showSettings() = 0;
    virtual void showEnergy() = 0;

    // The top-level windows for the meter profile report; null while not
    // made yet.
    virtual QWidget* mainWindow() const = 0;
    virtual QWidget* testWindow() const = 0;
};

} // namespace ov
