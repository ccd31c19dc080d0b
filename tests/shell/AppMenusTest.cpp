/*
 * Runs AppMenus against a real AppCoordinator and audio service, while the windows, the process
 * exit, the error output and the desktop scheme are replaced by recorders or fakes. start() wires
 * these together and builds the menus and the status item. A test then finds an action by its
 * title, triggers it, and reads the effect from the recorders, the service or the popover. The
 * coordinator owns the menus and the windows, so the fixture's plain pointers to them hold only as
 * long as it lives. Several tests need a display that exposes and activates windows, and
 * PopoverPlacement checks the position arithmetic alone.
 */
#include "AppMenus.h"

#include "AppCoordinator.h"
#include "AudioServiceFixture.h"
#include "MeterMotionMode.h"
#include "PopoverHost.h"
#include "ShellWindows.h"
#include "StatusItem.h"
#include "SystemColorScheme.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

namespace ov {
namespace {

// Stands in for the real windows: each show call only appends its own name, so a test can read
// which one an action reached. Both window getters return null, which means that no test here gets
// a main or test window through this interface.
struct RecordingWindows final : ShellWindows {
    void showMain() override { calls.push_back("showMain"); }
    void showTest() override { calls.push_back("showTest"); }
    void showSettings() override { calls.push_back("showSettings"); }
    void showEnergy() override { calls.push_back("showEnergy"); }
    QWidget* mainWindow() const override { return nullptr; }
    QWidget* testWindow() const override { return nullptr; }
    std::vector<std::string> calls;
};

class AppMenusTest : public testing::AudioServiceTest {
public:
    static void SetUpTestSuite() { testApplication(); }

    void TearDown() override
    {
        // The coordinator owns the menus through setMenus(), so the plain pointer is cleared
        // before the reset destroys what it points to.
        menus = nullptr;
        coordinator.reset();
    }

    AppMenus& start(std::vector<std::string> arguments = {"Orvane"}, bool tray = false)
    {
        // make() fills the fixture's service, which moves into the coordinator a few lines below.
        // After start() the tests therefore reach it through audio().
        make();
        AppCoordinator::Environment env;
        // This has to be a copy, because the same vector is moved into the menus' environment
        // further down and both sides must see the same arguments.
        env.arguments = arguments;
        env.printLine = [](std::string_view) {};
        env.printError = [](std::string_view) {};
        // The exit status is recorded instead of ending the process, which would take the test run
        // with it.
        env.exit = [this](int status) { exits.push_back(status); };
        env.hideAllWindows = [this] { hidden = true; };
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, &store, std::move(env));
        // The address is taken before ownership moves to the coordinator, since the unique_ptr is
        // null after the move. The menus below are handled the same way.
        auto recording = std::make_unique<RecordingWindows>();
        windows = recording.get();
        coordinator->setWindows(std::move(recording));
        AppMenus::Environment environment;
        environment.arguments = std::move(arguments);
        environment.trayAvailable = tray;
        environment.desktopScheme = &scheme;
        environment.printError = [this](std::string_view line) { errors.emplace_back(line); };
        auto made = std::make_unique<AppMenus>(*coordinator, std::move(environment));
        menus = made.get();
        coordinator->setMenus(std::move(made));
        menus->makeMenus();
        menus->makeStatusItem();
        return *menus;
    }

    AudioService& audio() { return coordinator->audio(); }

    FakeSystemColorScheme scheme;
    std::unique_ptr<AppCoordinator> coordinator;
    RecordingWindows* windows = nullptr;
    AppMenus* menus = nullptr;
    std::vector<int> exits;
    std::vector<std::string> errors;
    bool hidden = false;
};

// The titles and keys of one menu bar, "-" for a separator.
std::vector<std::string> entries(const QMenu* menu)
{
    std::vector<std::string> result;
    for (const QAction* action : menu->actions()) {
        // A separator is an action too, with no text of its own, so it is tested first. An action
        // without a key gets empty brackets: "Zoom" becomes "Zoom []", while "Minimize" with its
        // key becomes "Minimize [Ctrl+M]".
        if (action->isSeparator())
            result.emplace_back("-");
        else
            result.push_back((action->text() + QStringLiteral(" [") + action->shortcut().toString() + "]").toStdString());
    }
    return result;
}

TEST_F(AppMenusTest, MenuBarOfEachWindowHoldsTheTable)
{
    start();
    // The test adds no menu bar to this window. The bar found below has to come from AppMenus, and
    // it must be there by the time the window is exposed.
    QMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* bar = window.findChild<QMenuBar*>(QStringLiteral("OrvaneMenuBar"));
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> titles;
    for (const QAction* top : bar->actions())
        titles.push_back(top->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Orvane", "File", "Edit", "View", "Window"}));

    using Entries = std::vector<std::string>;
    // The index follows the titles checked above, from 0 for "Orvane" to 4 for "Window".
    const auto menu = [bar](int i) { return bar->actions().at(i)->menu(); };
    EXPECT_EQ(entries(menu(0)), (Entries{"About Orvane []", "-", "Settings… [Ctrl+,]", "Energy & Away… []",
                                          "Check for Updates… []", "-", "Hide Orvane [Ctrl+H]", "-",
                                          "Quit Orvane [Ctrl+Q]"}));
    EXPECT_EQ(entries(menu(1)), (Entries{"Open Orvane [Ctrl+1]", "Test My Mic [Ctrl+2]", "-",
                                          "Start / Stop Processing [Ctrl+Shift+S]", "Bypass Processing [Ctrl+Shift+B]",
                                          "-", "Close Window [Ctrl+W]"}));
    EXPECT_EQ(entries(menu(2)), (Entries{"Undo [Ctrl+Z]", "Cut [Ctrl+X]", "Copy [Ctrl+C]", "Paste [Ctrl+V]",
                                          "Select All [Ctrl+A]"}));
    EXPECT_EQ(entries(menu(3)), (Entries{"Menu-bar Controls [Ctrl+Shift+M]"}));
    EXPECT_EQ(entries(menu(4)), (Entries{"Minimize [Ctrl+M]", "Zoom []", "-"}));
    // The item asks the update wrapper, which refuses and explains by itself.
    struct CountingUpdates final : AppUpdating {
        void configure() override {}
        void check() override { ++checks; }
        int checks = 0;
    };
    auto counting = std::make_unique<CountingUpdates>();
    CountingUpdates* updates = counting.get();
    // The updates object arrives after start() has already built the menus, so the item has to
    // reach whichever one the coordinator holds when it is triggered.
    coordinator->setUpdates(std::move(counting));
    QAction* check = menus->action(QStringLiteral("Check for Updates\u2026"));
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_EQ(updates->checks, 1);

    // A second window gets a bar of its own over the same actions.
    QMainWindow second;
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    auto* other = second.findChild<QMenuBar*>(QStringLiteral("OrvaneMenuBar"));
    ASSERT_NE(other, nullptr);
    // This compares addresses: both bars show the very same QMenu object, not two menus with equal
    // entries.
    EXPECT_EQ(other->actions().at(1)->menu(), menu(1));
    // The popover has none.
    menus->toggleMenu();
    // The search names no object, so a menu bar of any name inside the popover would fail here.
    EXPECT_EQ(menus->popover()->findChild<QMenuBar*>(), nullptr);
}

TEST_F(AppMenusTest, MotionComparisonOnlyWithTheMeterProfile)
{
    start({"Orvane", "--meter-profile"});
    QAction* compare = menus->action(QStringLiteral("Compare build 11 meter motion"));
    ASSERT_NE(compare, nullptr);
    int changes = 0;
    QObject::connect(&MeterMotionMode::notifier(), &MeterMotionMode::changed, [&changes] { ++changes; });
    // The mode is static and outlives the fixture, so the test compares with the value it finds.
    // The second trigger puts that value back for the tests that follow.
    const bool before = MeterMotionMode::legacy();
    compare->trigger();
    EXPECT_NE(MeterMotionMode::legacy(), before);
    EXPECT_EQ(changes, 1);
    compare->trigger();
    EXPECT_EQ(MeterMotionMode::legacy(), before);
    // Called by hand to drop the first coordinator and menus before start() builds a second set
    // without the flag. The framework's own call at the end then drops that second set.
    TearDown();

    start();
    EXPECT_EQ(menus->action(QStringLiteral("Compare build 11 meter motion")), nullptr);
}

TEST_F(AppMenusTest, ActionsReachTheCoordinatorAndTheService)
{
    start();
    struct Case {
        const char* item;
        const char* call;
    };
    const Case cases[] = {{"Settings\u2026", "showSettings"},
                          {"Energy & Away\u2026", "showEnergy"},
                          {"Open Orvane", "showMain"},
                          {"Test My Mic", "showTest"}};
    for (const Case& c : cases) {
        menus->action(QString::fromUtf8(c.item))->trigger();
        // back() needs a non-empty list, hence the assertion. The expected names all differ, so an
        // item that did nothing would leave the previous case's name at the back and fail the
        // comparison.
        ASSERT_FALSE(windows->calls.empty()) << c.item;
        EXPECT_EQ(windows->calls.back(), c.call) << c.item;
    }
    menus->action(QStringLiteral("Hide Orvane"))->trigger();
    EXPECT_TRUE(hidden);

    // Start / Stop: starts like the popover's start, stops with its trigger.
    menus->action(QStringLiteral("Start / Stop Processing"))->trigger();
    // One item does both jobs: the first trigger turns requested() on and the next turns it off.
    // Each event is asserted to exist before its optional is dereferenced.
    EXPECT_TRUE(audio().requested());
    ASSERT_TRUE(events.last("START_REQUEST").has_value());
    EXPECT_EQ(events.last("START_REQUEST")->fields.at("trigger"), "start()");
    menus->action(QStringLiteral("Start / Stop Processing"))->trigger();
    EXPECT_FALSE(audio().requested());
    ASSERT_TRUE(events.last("MANUAL_STOP").has_value());
    EXPECT_EQ(events.last("MANUAL_STOP")->fields.at("trigger"), "menu.processing_action");

    // The start value is read rather than assumed, so the check holds whether bypass begins on or
    // off.
    const bool bypass = audio().bypass();
    menus->action(QStringLiteral("Bypass Processing"))->trigger();
    EXPECT_NE(audio().bypass(), bypass);
}

TEST_F(AppMenusTest, EditItemsGoToTheFocusWidget)
{
    start();
    QMainWindow window;
    auto* field = new QLineEdit(QStringLiteral("Desk Mic"));
    window.setCentralWidget(field);
    window.show();
    window.activateWindow();
    // Edit items act on the widget that has the focus, so both the active window and the field's
    // focus are awaited first. Triggering earlier could send them to no widget at all.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 1000));
    menus->action(QStringLiteral("Select All"))->trigger();
    menus->action(QStringLiteral("Cut"))->trigger();
    // An empty field proves both items: without Select All nothing would be selected, and Cut
    // would leave "Desk Mic" in place.
    EXPECT_EQ(field->text(), "");
    menus->action(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), "Desk Mic");
}

TEST(PopoverPlacement, UnderTheIconInsideTheScreenOrAtTheCorner)
{
    const QRect screen(0, 0, 1920, 1200);
    const QSize size(340, 200);
    struct Case {
        const char* name;
        QRect anchor;
        QPoint at;
    };
    // The x is the icon's centre less half the width: 1010 - 170 = 840. At the right edge the
    // centre is 1908, and 1738 + 340 would pass 1920, so x becomes 1580; at the left, 10 - 170 is
    // negative and becomes 0. These two sit flush with the edge, without the 8 pixel gap. Below a
    // top icon y is 22 + 8 = 30; under a bottom icon there is no room, so the popover goes above
    // it at 1178 - 8 - 200 = 970.
    const Case cases[] = {
        {"no icon geometry: top right", QRect(), QPoint(1920 - 8 - 340, 8)},
        // QRect's centre of 22 pixels from 1000 is 1010.
        {"icon in a top panel", QRect(1000, 0, 22, 22), QPoint(1010 - 170, 22 + 8)},
        {"icon in a bottom panel", QRect(1000, 1178, 22, 22), QPoint(1010 - 170, 1178 - 8 - 200)},
        {"icon at the right edge", QRect(1898, 0, 22, 22), QPoint(1920 - 340, 30)},
        {"icon at the left edge", QRect(0, 0, 22, 22), QPoint(0, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverHost::placement(size, c.anchor, screen), c.at) << c.name;
}

TEST_F(AppMenusTest, WithoutATrayMenuBarControlsOpensThePopoverAtTheCorner)
{
    start();
    EXPECT_EQ(menus->statusItem()->tray(), nullptr);
    // Without a tray exactly one line is reported, and it has to name the menu item that still
    // opens the popover.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("Menu-bar Controls"), std::string::npos);
    EXPECT_EQ(menus->popoverWindow(), nullptr);

    QMainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The key goes to the window, so this covers the path from the shortcut through the window's
    // menu bar, not just the action. That is why the window had to be active first.
    QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    PopoverHost* popover = menus->popover();
    ASSERT_TRUE(QTest::qWaitFor([popover] { return popover->isVisible(); }, 1000));
    EXPECT_EQ(menus->popoverWindow(), popover);
    // An empty anchor selects the top right corner of the screen under the cursor. The available
    // geometry leaves out panels, so the corner can differ from that of the full screen.
    const QRect available = QGuiApplication::screenAt(QCursor::pos())->availableGeometry();
    EXPECT_EQ(popover->pos(), PopoverHost::placement(popover->size(), QRect(), available));
    EXPECT_EQ(popover->width(), 340);
    EXPECT_TRUE(popover->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(popover->windowType(), Qt::Tool);

    const QString folder = QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots");
    // save() does not create folders, so the path is made first; mkpath() also succeeds when it
    // already exists.
    QDir().mkpath(folder);
    EXPECT_TRUE(popover->grab().save(folder + QStringLiteral("/popover-interim.png")));

    // Escape closes it, the item opens it again and closes it.
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    menus->toggleMenu();
    EXPECT_TRUE(popover->isVisible());
    menus->toggleMenu();
    EXPECT_FALSE(popover->isVisible());
    // Still reported once it has shown, closed or not.
    EXPECT_EQ(menus->popoverWindow(), popover);
}

TEST_F(AppMenusTest, TheTrayIconTogglesThePopover)
{
    // The tray is declared available by the argument, whatever the desktop running the test
    // offers.
    start({"Orvane"}, true);
    QSystemTrayIcon* tray = menus->statusItem()->tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(tray->toolTip().startsWith("Orvane · "));
    // The signal is emitted by hand with the reason of a plain click, so no visible tray icon has
    // to be clicked.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menus->popover()->isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(menus->popover()->isVisible());
}

TEST_F(AppMenusTest, PopoverClosesWhenAnotherWindowTakesActivation)
{
    start();
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    menus->toggleMenu();
    PopoverHost* popover = menus->popover();
    // Closing on lost activation can only be observed if the popover was active to begin with, so
    // the test is skipped where that does not happen.
    if (!QTest::qWaitForWindowActive(popover))
        GTEST_SKIP() << "this display does not hand activation to the popover";
    // An alert of its own keeps it open.
    QWidget alert(popover, Qt::Dialog);
    alert.show();
    alert.activateWindow();
    // Nothing should change here, so there is no condition to wait for. The fixed pause gives a
    // wrong close the time to happen.
    QTest::qWait(100);
    EXPECT_TRUE(popover->isVisible());
    alert.close();

    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([popover] { return !popover->isVisible(); }, 1000));
}

} // namespace
} // namespace ov
