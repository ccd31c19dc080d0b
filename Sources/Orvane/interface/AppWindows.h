#pragma once
// The application's two windows as the coordinator shows them: the main
// window ("Orvane", content 1280 x 850, at least 760 x 620) and the Test My
// Mic window ("Test My Mic — Orvane", 730 x 790, at least 620 x 640), both on
// `Brand.canvas`. Each is made on first use and only hidden when closed, so
// reopening shows the same window with its content. Their frames are saved
// in the settings store under "OrvaneMainWindow" and "OrvaneMicTestWindow"
// (when they move or resize, coalesced, when they close and at quit) and
// restored when they are made. The first main window of an installation is
// fitted to the screen once ("dashboardLayoutVersion" below 1). Without a
// store (the layout preview) no frame is read or written and no fit runs.
// Closing and minimising tell the service, which ends a running guided
// check; closing the Test My Mic window also stops the guide and Listen
// Live. Main thread only.

#include "MainView.h"
#include "ShellWindows.h"
#include "ViewSlots.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>

#include <optional>

class QScreen;
class QTimer;

namespace ov {

class AppCoordinator;
class MicGuide;
class UserDefaults;

// A top-level window that reports closing, minimising and frame changes.
class AppWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit AppWindow(QWidget* parent = nullptr);

    // The page area under the window's menu bar, where the views go; until
    // they do, the bare canvas.
    QWidget* content() const { return content_; }

signals:
    void closed();
    void minimized();
    void frameChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};

class AppWindows final : public QObject, public ShellWindows {
    Q_OBJECT

public:
    static constexpr const char* mainAutosaveName = "OrvaneMainWindow";
    static constexpr const char* testAutosaveName = "OrvaneMicTestWindow";
    static constexpr const char* layoutVersionKey = "dashboardLayoutVersion";
    static constexpr int layoutVersion = 1;
    static constexpr QSize mainContentSize{1280, 850};
    static constexpr QSize mainMinimumSize{760, 620};
    static constexpr QSize testContentSize{730, 790};
    static constexpr QSize testMinimumSize{620, 640};
    // Frames are saved this long after the last move or resize.
    static constexpr int frameSaveDelayMs = 400;

    // The main window's first-run content size: the visible area less 60 x
    // 70 (1380 x 930 without a screen), the width held to 760...1280 and
    // the height to 620...850.
    static QSize firstRunContentSize(std::optional<QSize> visibleArea);

    // `store` holds the frames and the layout version; none: neither is read
    // nor written and no fit runs.
    // `views` makes the views of other folders that the main window embeds.
    AppWindows(AppCoordinator& app, MicGuide& guide, UserDefaults* store, ViewSlots views = {},
               QObject* parent = nullptr);
    ~AppWindows() override;

    void showMain() override;
    void showTest() override;
    void showSettings() override;
    void showEnergy() override;
    QWidget* mainWindow() const override { return main_; }
    QWidget* testWindow() const override { return test_; }

    AppWindow* main() const { return main_; }
    AppWindow* test() const { return test_; }
    // The main window's content; null until the main window is made.
    MainView* mainView() const { return mainView_; }

    // Writes both frames now (a quit does).
    void saveFrames();

private:
    AppWindow* makeWindow(const QString& title, QSize content, QSize minimum, const char* autosaveName);
    void fitFirstRun(AppWindow& window);
    void addContent(AppWindow& window, bool test);
    void bringForward(AppWindow& window);
    void saveFrame(AppWindow* window, const char* autosaveName);
    void mainClosed();
    void testClosed();

    AppCoordinator& app_;
    MicGuide& guide_;
    UserDefaults* store_;
    ViewSlots slots_;
    QPointer<MainView> mainView_;
    QPointer<AppWindow> main_;
    QPointer<AppWindow> test_;
};

} // namespace ov
