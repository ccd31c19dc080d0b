/*
 * Creates the two top-level windows on demand, brings them forward and keeps their geometry in the
 * settings store. A show call builds its window once through makeWindow, connects its signals,
 * adds the content and ends in bringForward; later calls skip straight to that last step.
 * AppWindow turns Qt events into signals, which lead here to the audio service, the guide and a
 * delayed frame save. The windows have no parent, so the destructor deletes them, and QPointer
 * members read as null before creation and after deletion.
 */
#include "AppWindows.h"

#include "MainView.h"
#include "MicTestView.h"

#include "AppCoordinator.h"
#include "AudioService.h"
#include "EnergyController.h"
#include "MicGuide.h"
#include "ShellMenus.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace ov {

namespace {

// Centres `window`'s client area on `screen`'s visible area.
void centre(QWidget& window, QScreen* screen)
{
    if (!screen)
        return;
    // The size is that of the client area, without the title bar. For example, 1280 x 850 on a
    // visible area of 1920 x 1040 starting at 0, 0 lands at x 320, y 95.
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(), screen->availableGeometry()));
}

QScreen* screenOf(const QWidget& window)
{
    if (QScreen* screen = window.screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

AppWindow::AppWindow(QWidget* parent) : QMainWindow(parent)
{
    // Closing hides the window; it lives as long as the application.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    content_ = new QWidget(this);
    // The window's size is the user's: the content adapts and never pushes.
    content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    content_->setMinimumSize(0, 0);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setCentralWidget(content_);
}

void AppWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The base class decides first: a close event that ends up ignored leaves the window open and
    // must not be reported as closed.
    if (event->isAccepted())
        emit closed();
}

void AppWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Only the step into the minimised state counts. Without the check of the old state,
        // another state change while minimised would report it again.
        if (isMinimized() && !(change->oldState() & Qt::WindowMinimized))
            emit minimized();
    }
}

void AppWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    emit frameChanged();
}

void AppWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit frameChanged();
}

QSize AppWindows::firstRunContentSize(std::optional<QSize> visibleArea)
{
    // A visible area of 1366 x 768 gives a target of 1306 x 698 and a result of 1280 x 698. One of
    // 800 x 600 gives 740 x 530, which the minimum raises to 760 x 620: the minimum is applied
    // last, so it wins even over the screen.
    const QSize target = visibleArea ? QSize(visibleArea->width() - 60, visibleArea->height() - 70) : QSize(1380, 930);
    return {std::max(std::min(target.width(), mainContentSize.width()), mainMinimumSize.width()),
        std::max(std::min(target.height(), mainContentSize.height()), mainMinimumSize.height())};
}

AppWindows::AppWindows(AppCoordinator& app, MicGuide& guide, UserDefaults* store, ViewSlots views, QObject* parent)
    : QObject(parent), app_(app), guide_(guide), store_(store), slots_(std::move(views))
{
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AppWindows::saveFrames);
}

AppWindows::~AppWindows()
{
    // Frames must be read while the windows still exist. A window that was never made is null
    // here: saveFrame skips it and deleting null does nothing.
    saveFrames();
    delete test_.data();
    delete main_.data();
}

AppWindow* AppWindows::makeWindow(const QString& title, QSize content, QSize minimum, const char* autosaveName)
{
    auto* window = new AppWindow;
    window->setWindowTitle(title);
    window->setMinimumSize(minimum);
    window->resize(content);
    // This is the default position; a saved frame restored below replaces both it and the size.
    centre(*window, screenOf(*window));
    if (store_) {
        if (const std::optional<Data> frame = store_->data(autosaveName); frame && !frame->empty())
            window->restoreGeometry(QByteArray(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size())));
        // Moves and resizes arrive in bursts while the user drags: save once
        // the burst is over.
        auto* saver = new QTimer(window);
        saver->setSingleShot(true);
        saver->setInterval(frameSaveDelayMs);
        // The lambda keeps the bare name pointer, so autosaveName must outlive the window; the
        // callers pass static constants. The timer is a child of the window and goes with it, so
        // it cannot fire for a deleted one.
        connect(saver, &QTimer::timeout, this, [this, window, autosaveName] { saveFrame(window, autosaveName); });
        // Starting a running timer restarts it, so the delay counts from the latest move or
        // resize.
        connect(window, &AppWindow::frameChanged, saver, qOverload<>(&QTimer::start));
    }
    return window;
}

void AppWindows::fitFirstRun(AppWindow& window)
{
    // A missing version counts as 0 and so gets the fit. This runs after makeWindow, so the fitted
    // size and centred position override a frame restored there; storing the version below keeps
    // later runs from doing so again.
    if (!store_ || store_->integer(layoutVersionKey).value_or(0) >= layoutVersion)
        return;
    QScreen* screen = screenOf(window);
    window.resize(firstRunContentSize(screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt));
    centre(window, screen);
    store_->setInteger(layoutVersionKey, layoutVersion);
}

void AppWindows::bringForward(AppWindow& window)
{
    // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void AppWindows::addContent(AppWindow& window, bool test)
{
    AudioService& audio = app_.audio();
    if (test) {
        // The view lives as long as the window: closing only hides both.
        window.content()->layout()->addWidget(new MicTestView(audio, guide_, window.content()));
        return;
    }
    mainView_ = new MainView(audio, app_, slots_, window.content());
    window.content()->layout()->addWidget(mainView_);
}

void AppWindows::showMain()
{
    app_.trace("MAIN_WINDOW_OPEN");
    if (ShellMenus* menus = app_.menus())
        menus->closePopover();
    if (!main_) {
        main_ = makeWindow(QStringLiteral("Orvane"), mainContentSize, mainMinimumSize, mainAutosaveName);
        connect(main_, &AppWindow::closed, this, &AppWindows::mainClosed);
        connect(main_, &AppWindow::minimized, this, [this] { app_.audio().noteWindowHidden("window.minimized"); });
        fitFirstRun(*main_);
        addContent(*main_, false);
    }
    bringForward(*main_);
}

void AppWindows::showTest()
{
    app_.trace("TEST_WINDOW_OPEN");
    if (ShellMenus* menus = app_.menus())
        menus->closePopover();
    AudioService& audio = app_.audio();
    // When the test is already open, showing the window again must not cancel the energy check or
    // set the flag a second time. testClosed clears the flag, so this block runs again on the next
    // opening even though the window is reused.
    if (!audio.testIsOpen()) {
        audio.energy().cancelTimerCheck(
            "Quiet-stop check canceled because Test My Mic opened. Original timer settings restored.");
        audio.setTestIsOpen(true);
    }
    if (!test_) {
        test_ = makeWindow(QStringLiteral("Test My Mic — Orvane"), testContentSize, testMinimumSize, testAutosaveName);
        connect(test_, &AppWindow::closed, this, &AppWindows::testClosed);
        addContent(*test_, true);
    }
    bringForward(*test_);
}

void AppWindows::showSettings()
{
    // The section is set before showMain, so it is already chosen when the first call builds the
    // MainView.
    app_.setSection(AppCoordinator::Section::settings);
    app_.refreshLoginItem();
    showMain();
}

void AppWindows::showEnergy()
{
    app_.setSection(AppCoordinator::Section::energy);
    showMain();
}

void AppWindows::mainClosed()
{
    // Saves at once instead of waiting for a pending delayed save.
    saveFrame(main_, mainAutosaveName);
    app_.audio().noteWindowHidden("window.closed");
    app_.trace("MAIN_WINDOW_CLOSED");
}

void AppWindows::testClosed()
{
    saveFrame(test_, testAutosaveName);
    app_.trace("TEST_WINDOW_CLOSED");
    guide_.stop();
    AudioService& audio = app_.audio();
    audio.setTestIsOpen(false);
    audio.stopMonitoring("Listening is off. Your other apps are unchanged.");
}

void AppWindows::saveFrame(AppWindow* window, const char* autosaveName)
{
    if (!store_ || !window)
        return;
    // Qt's own geometry format, meant for restoreGeometry in makeWindow; it also records the
    // maximised and full-screen states.
    const QByteArray frame = window->saveGeometry();
    store_->setData(autosaveName, Data(frame.begin(), frame.end()));
}

void AppWindows::saveFrames()
{
    saveFrame(main_, mainAutosaveName);
    saveFrame(test_, testAutosaveName);
}

} // namespace ov
