/*
 * Builds one set of menus and puts it on the menu bar of application windows as they show, through
 * an event filter on the application. It also makes the status item and the popover that the item
 * toggles. makeMenus() and makeStatusItem() take effect once, and until the second has run
 * toggleMenu() does nothing. Actions forward to the coordinator, its audio service, its updater or
 * the focused or active widget, so the state they change lives there rather than here.
 */
#include "AppMenus.h"

#include "AppCoordinator.h"
#include "AppIdentity.h"
#include "AudioService.h"
#include "BrandMark.h"
#include "Brand.h"
#include "LineWriter.h"
#include "LiveMeters.h"
#include "MeterMotionMode.h"
#include "PopoverHost.h"
#include "PortalColorScheme.h"
#include "StatusBadge.h"
#include "StatusItem.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ov {
namespace {

// The popover's content until the menu-bar controls exist: the status badge
// over the compact live meters, 340 wide, padded 20, on the card colour.
class PopoverSummary final : public QWidget {
public:
    explicit PopoverSummary(AudioService& audio)
    {
        setFixedWidth(340);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(16);
        column->addWidget(new StatusBadge(audio, this), 0, Qt::AlignLeft);
        column->addWidget(new LiveMeters(audio.telemetry(), true, false, false, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Resolved at each paint rather than stored, so a repaint uses the colour that holds at
        // that moment.
        painter.fillRect(rect(), Brand::card().resolve());
    }
};

// The first responder's edit operations: the focused widget's own slot of
// that name, when it has one (line and text edits do).
void sendToFocus(const char* slot)
{
    if (QWidget* focus = QApplication::focusWidget()) {
        // The lookup wants the full signature, "undo()", while invokeMethod takes the bare name,
        // "undo". Checking first keeps a button or other widget without the slot from causing a Qt
        // warning.
        if (focus->metaObject()->indexOfSlot((QByteArray(slot) + "()").constData()) >= 0)
            QMetaObject::invokeMethod(focus, slot);
    }
}

} // namespace

AppMenus::AppMenus(AppCoordinator& coordinator) : AppMenus(coordinator, Environment{}) {}

AppMenus::AppMenus(AppCoordinator& coordinator, Environment environment)
    : coordinator_(coordinator), environment_(std::move(environment))
{
    if (!environment_.printError)
        environment_.printError = writeStderrLine;
    if (!environment_.desktopScheme) {
        // The environment holds a plain pointer, so ownScheme_ keeps the object alive for as long
        // as the menus use it. A scheme passed in by the caller stays the caller's.
        ownScheme_ = std::make_unique<PortalColorScheme>();
        environment_.desktopScheme = ownScheme_.get();
    }
}

AppMenus::~AppMenus()
{
    // The application object may already be gone at this point, and qApp is then null.
    if (qApp)
        qApp->removeEventFilter(this);
    // Made without a parent, so no other object deletes it.
    delete popover_;
}

bool AppMenus::hasArgument(std::string_view argument) const
{
    return std::find(environment_.arguments.begin(), environment_.arguments.end(), argument)
           != environment_.arguments.end();
}

QAction* AppMenus::add(QMenu* menu, const QString& title, const QKeySequence& key, std::function<void()> run)
{
    // The menu is the action's parent and deletes it. An empty key sequence leaves the action
    // without a shortcut.
    auto* action = new QAction(title, menu);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    menu->addAction(action);
    // Titles are the lookup keys, so they need to be unique across all menus: a second action with
    // the same title would replace the first in the map, though both would stay in their menus.
    actions_[title] = action;
    return action;
}

QAction* AppMenus::action(const QString& title) const
{
    const auto found = actions_.find(title);
    return found == actions_.end() ? nullptr : found->second;
}

void AppMenus::makeMenus()
{
    // A second call would repeat the menus and their shortcuts, so it ends here.
    if (!menus_.empty())
        return;
    // Capturing this reference in the actions binds them to the coordinator itself, not to the
    // local name, so they stay valid after the function returns. The coordinator must outlive the
    // menus.
    AppCoordinator& app = coordinator_;
    auto menu = [this](const QString& title) {
        // No parent is given: menus_ owns the menus, because several windows' bars show the same
        // ones and none of those windows may delete them.
        menus_.push_back(std::make_unique<QMenu>(title));
        return menus_.back().get();
    };

    QMenu* orvane = menu(QStringLiteral("Orvane"));
    add(orvane, QStringLiteral("About Orvane"), {}, [] {
        const AppIdentity& identity = AppIdentity::main();
        const QString text = QStringLiteral("Orvane %1 (build %2)")
                                 .arg(QString::fromStdString(identity.shortVersion().value_or("0.1.0")),
                                      QString::fromStdString(identity.bundleVersion().value_or("test")));
        // The message box may read its text as rich text, so characters such as "<" in a version
        // string are escaped.
        QMessageBox::about(QApplication::activeWindow(), QStringLiteral("About Orvane"), text.toHtmlEscaped());
    });
    orvane->addSeparator();
    add(orvane, QStringLiteral("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [&app] { app.showSettings(); });
    add(orvane, QStringLiteral("Energy & Away\u2026"), {}, [&app] { app.showEnergy(); });
    // The wrapper refuses a check it cannot make and says why on the
    // settings page's update card.
    add(orvane, QStringLiteral("Check for Updates\u2026"), {}, [this] { checkUpdates(); });
    orvane->addSeparator();
    add(orvane, QStringLiteral("Hide Orvane"), QKeySequence(Qt::CTRL | Qt::Key_H), [&app] { app.hideApplication(); });
    orvane->addSeparator();
    add(orvane, QStringLiteral("Quit Orvane"), QKeySequence(Qt::CTRL | Qt::Key_Q), [&app] { app.quit(); });

    QMenu* file = menu(QStringLiteral("File"));
    add(file, QStringLiteral("Open Orvane"), QKeySequence(Qt::CTRL | Qt::Key_1), [&app] { app.showMain(); });
    add(file, QStringLiteral("Test My Mic"), QKeySequence(Qt::CTRL | Qt::Key_2), [&app] { app.showTest(); });
    file->addSeparator();
    add(file, QStringLiteral("Start / Stop Processing"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { toggleProcessing(); });
    add(file, QStringLiteral("Bypass Processing"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B),
        [this] { toggleBypass(); });
    file->addSeparator();
    add(file, QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        // Null when none of the application's windows is active; the shortcut then does nothing.
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    });

    QMenu* edit = menu(QStringLiteral("Edit"));
    add(edit, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [] { sendToFocus("undo"); });
    add(edit, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), [] { sendToFocus("cut"); });
    add(edit, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [] { sendToFocus("copy"); });
    add(edit, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [] { sendToFocus("paste"); });
    add(edit, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), [] { sendToFocus("selectAll"); });

    QMenu* view = menu(QStringLiteral("View"));
    add(view, QStringLiteral("Menu-bar Controls"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
        [this] { toggleMenu(); });
    if (hasArgument("--meter-profile")) {
        view->addSeparator();
        add(view, QStringLiteral("Compare build 11 meter motion"), {}, [this] { toggleMeterComparison(); });
    }

    QMenu* window = menu(QStringLiteral("Window"));
    add(window, QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (QWidget* active = QApplication::activeWindow())
            active->showMinimized();
    });
    add(window, QStringLiteral("Zoom"), {}, [] {
        if (QWidget* active = QApplication::activeWindow())
            active->isMaximized() ? active->showNormal() : active->showMaximized();
    });
    // The windows menu: the open windows follow the two items.
    window->addSeparator();
    // Filled each time the menu opens, since windows come, go and change title in between.
    connect(window, &QMenu::aboutToShow, this, [this, window] { fillWindowsMenu(window); });

    // Every application window gets the menu bar when it first shows.
    qApp->installEventFilter(this);
    // The filter sees only show events from now on, so windows already on screen get their bar
    // here.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible())
            attachMenuBar(top);
    }
}

QMenuBar* AppMenus::makeMenuBar(QWidget* parent) const
{
    auto* bar = new QMenuBar(parent);
    // attachMenuBar() looks for this name to tell whether a window already has the bar.
    bar->setObjectName(QStringLiteral("OrvaneMenuBar"));
    // Keeps the bar inside its window rather than handing it to the desktop's global menu.
    bar->setNativeMenuBar(false);
    for (const auto& menu : menus_)
        bar->addMenu(menu.get());
    return bar;
}

void AppMenus::attachMenuBar(QWidget* window)
{
    // Application windows only: not the popover, menus, alerts or tooltips.
    if (!window->isWindow() || window->windowType() != Qt::Window || window == popover_
        || window->findChild<QMenuBar*>(QStringLiteral("OrvaneMenuBar"), Qt::FindDirectChildrenOnly))
        return;
    // A main window has its own place for a menu bar; a plain widget carries it in its layout. One
    // with neither gets no bar now and is tried again at its next show.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setMenuBar(makeMenuBar(main));
    } else if (QLayout* layout = window->layout()) {
        layout->setMenuBar(makeMenuBar(window));
    }
}

bool AppMenus::eventFilter(QObject* watched, QEvent* event)
{
    // The widget check is what makes the static_cast below valid, since the filter receives events
    // for all kinds of objects.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow())
            attachMenuBar(widget);
    }
    // The event is passed on, not consumed, so the window still shows as usual.
    return QObject::eventFilter(watched, event);
}

void AppMenus::fillWindowsMenu(QMenu* menu) const
{
    // A copy of the list, so removing actions does not shift the indexes. With two windows listed
    // there are five actions, and those at 3 and 4 go.
    const QList<QAction*> existing = menu->actions();
    // Keep "Minimize", "Zoom" and the separator.
    for (qsizetype i = 3; i < existing.size(); ++i) {
        menu->removeAction(existing[i]);
        existing[i]->deleteLater();
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Hidden and untitled windows are left out, as are dialogs and popups by their type.
        if (!top->isVisible() || top->windowType() != Qt::Window || top->windowTitle().isEmpty())
            continue;
        QAction* entry = menu->addAction(top->windowTitle());
        entry->setCheckable(true);
        entry->setChecked(top->isActiveWindow());
        // The window can be destroyed while its entry still exists; the guarded pointer then turns
        // null and the entry does nothing.
        const QPointer<QWidget> target(top);
        connect(entry, &QAction::triggered, menu, [target] {
            if (!target)
                return;
            // Restores a minimised window first, as raising alone would not bring it back.
            target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

void AppMenus::makeStatusItem()
{
    if (statusItem_)
        return;
    StatusItem::Environment item;
    item.arguments = environment_.arguments;
    item.trayAvailable = environment_.trayAvailable;
    item.desktopScheme = environment_.desktopScheme;
    // The image and the audio service feed the icon; the arguments, tray setting and scheme are
    // handed over in the environment built above.
    statusItem_ = std::make_unique<StatusItem>(coordinator_.audio(), BrandMark::approvedImage(), std::move(item));
    connect(statusItem_.get(), &StatusItem::activated, this, &AppMenus::toggleMenu);

    // A builder in the environment can supply other content; without one the summary above is
    // used.
    QWidget* content = environment_.popoverContent ? environment_.popoverContent(coordinator_)
                                                   : new PopoverSummary(coordinator_.audio());
    popover_ = new PopoverHost(content);
    // Stays true after the popover closes, so popoverWindow() returns null up to the first opening
    // and the popover from then on.
    connect(popover_, &PopoverHost::opened, this, [this] { popoverShown_ = true; });
    // The popover exists either way, so with no tray the View menu item still opens it, and the
    // printed line tells the user so.
    if (!statusItem_->tray())
        environment_.printError("No system tray: open Orvane's controls with View \u203a Menu-bar Controls "
                                "(Ctrl+Shift+M)");
}

QWidget* AppMenus::popoverWindow() const
{
    return popoverShown_ ? popover_ : nullptr;
}

void AppMenus::closePopover()
{
    // Safe to call before the popover is made or while it is hidden.
    if (popover_ && popover_->isVisible())
        popover_->close();
}

void AppMenus::toggleMenu()
{
    // Without a status icon the controls still open, at the screen's corner.
    if (!popover_)
        return;
    // An empty rectangle stands for having no icon to open beside.
    popover_->toggle(statusItem_ ? statusItem_->iconGeometry() : QRect());
}

void AppMenus::toggleProcessing()
{
    AudioService& audio = coordinator_.audio();
    // Decided by requested() rather than isRunning(), so the same item can also withdraw a start
    // that has not yet led to running audio.
    if (audio.requested())
        audio.stop("menu.processing_action");
    else
        audio.start();
}

void AppMenus::toggleBypass()
{
    AudioService& audio = coordinator_.audio();
    audio.setBypass(!audio.bypass());
}

void AppMenus::checkUpdates()
{
    // The updater is optional, and without one the menu item does nothing.
    if (AppUpdating* updates = coordinator_.updates())
        updates->check();
}

void AppMenus::toggleMeterComparison()
{
    MeterMotionMode::toggle();
}

} // namespace ov
