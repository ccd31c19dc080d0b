#pragma once
// The application's menus, its status (tray) icon and the popover, and the
// menu actions the coordinator answers. The menu is one set of shared
// actions shown as a menu bar in each of the application's windows
// (Command is read as Ctrl). Main thread only.

#include "ShellMenus.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace ov {

class AppCoordinator;
class AudioService;
class PopoverHost;
class StatusItem;
class SystemColorScheme;

class AppMenus final : public QObject, public ShellMenus {
    Q_OBJECT

public:
    using PopoverContent = std::function<QWidget*(AppCoordinator& coordinator)>;
    using LinePrinter = std::function<void(std::string_view line)>;

    struct Environment {
        // The command line: "--meter-profile" adds the motion comparison
        // item, "--status-icon-checks <folder>" the icon snapshots.
        std::vector<std::string> arguments;
        // None: QSystemTrayIcon::isSystemTrayAvailable().
        std::optional<bool> trayAvailable;
        // The desktop's light or dark preference (the template icon's ink).
        // Not owned. None: the desktop portal's.
        SystemColorScheme* desktopScheme = nullptr;
        // The popover's content; default: the status badge over the compact
        // live meters.
        PopoverContent popoverContent;
        // Standard error, one flushed line. Default: writeStderrLine.
        LinePrinter printError;
    };

    explicit AppMenus(AppCoordinator& coordinator);
    AppMenus(AppCoordinator& coordinator, Environment environment);
    ~AppMenus() override;

    // ShellMenus.
    void makeMenus() override;
    void makeStatusItem() override;
    QWidget* popoverWindow() const override;
    void closePopover() override;

    // A menu bar with the shared actions. makeMenus() gives one to every
    // application window when it first shows.
    QMenuBar* makeMenuBar(QWidget* parent) const;

    // The menu actions.
    void toggleMenu();
    void toggleProcessing();
    void toggleBypass();
    void checkUpdates();
    void toggleMeterComparison();

    // An action by its menu title ("Start / Stop Processing"); null when
    // there is none.
    QAction* action(const QString& title) const;
    StatusItem* statusItem() const { return statusItem_.get(); }
    PopoverHost* popover() const { return popover_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& key, std::function<void()> run);
    void fillWindowsMenu(QMenu* menu) const;
    void attachMenuBar(QWidget* window);
    bool hasArgument(std::string_view argument) const;

    AppCoordinator& coordinator_;
    Environment environment_;
    std::vector<std::unique_ptr<QMenu>> menus_;
    std::map<QString, QAction*> actions_;
    std::unique_ptr<SystemColorScheme> ownScheme_;
    std::unique_ptr<StatusItem> statusItem_;
    PopoverHost* popover_ = nullptr;
    bool popoverShown_ = false;
};

} // namespace ov
