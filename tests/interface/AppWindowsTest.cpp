// The two windows on a coordinator with a service on a fake engine: first-run
// fit, frame autosave, the close and minimise hooks, and scheme switching
// across both windows.

#include "AppWindows.h"

#include "AppCoordinator.h"
#include "Appearance.h"
#include "AudioServiceFixture.h"
#include "LookApplication.h"
#include "MicGuide.h"
#include "ShellFakes.h"
#include "ViewAttachment.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ov {
namespace {

// A pixel of the canvas: near the bottom-right corner, clear of the
// sidebar, the page's cards and its scroll bar in either window.
QString canvasPixel(QWidget& window)
{
    // grab() renders the widget itself, so the pixel does not depend on what covers the window on
    // screen. The offsets count in pixels of the grabbed image.
    const QImage image = window.grab().toImage();
    return image.pixelColor(image.width() - 20, image.height() - 2).name();
}

TEST(AppWindowsFitTest, FirstRunSizeIsTheVisibleAreaLessAMarginWithinBounds)
{
    struct Case {
        std::optional<QSize> visible;
        QSize content;
    };
    // The expected sizes fit a margin of 60 across and 70 down, then limits of 760 to 1280 by 620
    // to 850. For 1024 x 640 that is 964 x 570, and the height is raised to 620; for 1440 x 875 it
    // is 1380 x 805, and the width is cut to 1280. 1340 x 920 lands exactly on the upper limits.
    // Without a known screen the result is the full 1280 x 850.
    const Case cases[] = {
        {QSize(1440, 875), QSize(1280, 805)},
        {QSize(1024, 640), QSize(964, 620)},
        {QSize(800, 600), QSize(760, 620)},
        {QSize(2560, 1400), QSize(1280, 850)},
        {QSize(1340, 920), QSize(1280, 850)},
        {std::nullopt, QSize(1280, 850)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible ? c.visible->width() : -1);
        EXPECT_EQ(AppWindows::firstRunContentSize(c.visible), c.content);
    }
}

using testing::RecordingMenus;

class AppWindowsTest : public testing::AudioServiceTest {
protected:
    static void SetUpTestSuite() { lookApplication(); }

    void SetUp() override
    {
        diagnostics = true;
        // The scheme is shared by the whole process, so each test starts from light and TearDown()
        // puts light back for whatever runs next.
        Appearance::apply(ColorScheme::light);
    }

    void TearDown() override
    {
        coordinator.reset();
        Appearance::apply(ColorScheme::light);
    }

    // A coordinator whose trace lines join the service's lines, with the
    // real windows on `store` (or none: the layout preview's way).
    AppWindows& open(bool withStore = true)
    {
        // make() has to run on each call, because the service it leaves in the fixture is moved
        // into the coordinator below. From then on tests reach it through coordinator->audio().
        make();
        AppCoordinator::Environment env;
        env.arguments = {"Orvane", "--diagnostics"};
        env.printLine = [this](std::string_view line) { lines.emplace_back(line); };
        env.hostSeconds = [this] { return host; };
        // A request to exit is swallowed, so a quit cannot end the test process.
        env.exit = [](int) {};
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, &store, std::move(env));
        auto recordingMenus = std::make_unique<RecordingMenus>();
        // The raw pointers to the menus, guide and windows are taken before ownership moves to the
        // coordinator. They stay valid until the coordinator is reset, and a further open()
        // replaces them.
        menus = recordingMenus.get();
        coordinator->setMenus(std::move(recordingMenus));
        auto script = std::make_unique<MicGuide>(timers.factory());
        guide = script.get();
        coordinator->setGuide(std::move(script));
        // The guide must exist by now, since the windows are built on a reference to it. Without a
        // store they neither read nor save frames.
        auto made = std::make_unique<AppWindows>(*coordinator, *guide, withStore ? &store : nullptr);
        windows = made.get();
        coordinator->setWindows(std::move(made));
        return *windows;
    }

    // Quits: the coordinator and its windows go, as at the end of the process.
    void quit() { coordinator.reset(); }

    static QSize visibleArea(const QWidget& window) { return window.screen()->availableGeometry().size(); }

    // Cuts each matching trace line down to its first and last word, so whatever stands between
    // them does not matter: "UI_EVENT a b MAIN_WINDOW_OPEN" becomes "UI_EVENT MAIN_WINDOW_OPEN".
    // The prefix is tested at position 0 only, which keeps "EVENT " from matching inside "UI_EVENT
    // ".
    std::vector<std::string> uiLines() const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind("UI_EVENT ", 0) == 0 || line.rfind("EVENT ", 0) == 0)
                found.push_back(line.substr(0, line.find(' ')) + line.substr(line.rfind(' ')));
        return found;
    }

    std::unique_ptr<AppCoordinator> coordinator;
    AppWindows* windows = nullptr;
    RecordingMenus* menus = nullptr;
    MicGuide* guide = nullptr;
};

TEST_F(AppWindowsTest, FirstMainWindowIsFittedOnceAndRemembered)
{
    AppWindows& w = open();
    EXPECT_EQ(w.main(), nullptr) << "made on first use";
    coordinator->showMain();
    AppWindow* main = w.main();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Orvane"));
    EXPECT_EQ(main->minimumSize(), QSize(760, 620));
    // The expected size is computed from the screen the window is really on, so the check holds on
    // any display.
    EXPECT_EQ(main->size(), AppWindows::firstRunContentSize(visibleArea(*main)));
    // The stored version records that the fit has been done; a later start that finds it leaves
    // the size alone.
    EXPECT_EQ(store.integer("dashboardLayoutVersion"), 1);
    EXPECT_EQ(menus->closed, 1);

    // The user's size survives a quit; the fit does not run again.
    main->resize(900, 700);
    // The frame is saved from the event loop after the resize, hence the wait before quitting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.contains("OrvaneMainWindow"); }, 2000)) << "saved after a resize";
    quit();
    // quit() destroyed the first windows, so w and main must not be used from here on. The new set
    // shares only the store with them.
    AppWindows& again = open();
    coordinator->showMain();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.main()));
    EXPECT_EQ(again.main()->size(), QSize(900, 700));
    EXPECT_EQ(store.integer("dashboardLayoutVersion"), 1);
}

TEST_F(AppWindowsTest, LaterInstallationsKeepTheDesignSizeAndThePreviewStoresNothing)
{
    struct Case {
        const char* name;
        bool withStore;
        std::optional<std::int64_t> version;
    };
    // Either condition alone prevents the first-run fit: a stored layout version without a frame,
    // or windows that have no store. Both must then open at 1280 x 850, whatever the screen size.
    const Case cases[] = {
        {"layout version 1 saved, no frame", true, 1},
        {"layout preview", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // The version has to be in the store before the windows are opened, because it decides
        // whether the fit runs.
        if (c.version)
            store.setInteger("dashboardLayoutVersion", *c.version);
        AppWindows& w = open(c.withStore);
        coordinator->showMain();
        coordinator->showTest();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.test()));
        EXPECT_EQ(w.main()->size(), QSize(1280, 850));
        EXPECT_EQ(w.test()->size(), QSize(730, 790));
        EXPECT_EQ(w.test()->minimumSize(), QSize(620, 640));
        EXPECT_EQ(w.test()->windowTitle(), QStringLiteral("Test My Mic — Orvane"));
        w.main()->resize(1000, 700);
        quit();
        // For the preview the expected version is nullopt, so the key must still be absent and not
        // merely zero.
        EXPECT_EQ(store.integer("dashboardLayoutVersion"), c.version);
        // Nothing waits for a save here, so both frames must be in the store by the time quit()
        // has returned.
        EXPECT_EQ(store.contains("OrvaneMainWindow"), c.withStore);
        EXPECT_EQ(store.contains("OrvaneMicTestWindow"), c.withStore);
    }
}

TEST_F(AppWindowsTest, ClosingAndMinimisingTellTheServiceAndTheWindowsComeBack)
{
    AppWindows& w = open();
    coordinator->showMain();
    AppWindow* main = w.main();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));

    // Closing only hides the window. The pointer stays usable, and the next showMain() must bring
    // back the same object.
    ASSERT_TRUE(main->close());
    EXPECT_FALSE(main->isVisible());
    const auto closed = events.last("WINDOW_VISIBILITY");
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->fields.at("trigger"), "window.closed");

    coordinator->showMain();
    EXPECT_EQ(w.main(), main) << "the same window, kept while closed";
    EXPECT_TRUE(main->isVisible());
    main->showMinimized();
    // The change to minimised is delivered as an event, so the loop has to run before the service
    // can have heard of it.
    QApplication::processEvents();
    EXPECT_EQ(events.last("WINDOW_VISIBILITY")->fields.at("trigger"), "window.minimized");
    EXPECT_EQ(events.count("WINDOW_VISIBILITY"), 2u);

    // Closing yields two lines, the service's event first and the window's own line after it.
    // Minimising yields the service's event alone, and opening yields only the window's line.
    const std::vector<std::string> expected = {"UI_EVENT MAIN_WINDOW_OPEN", "EVENT WINDOW_VISIBILITY",
        "UI_EVENT MAIN_WINDOW_CLOSED", "UI_EVENT MAIN_WINDOW_OPEN", "EVENT WINDOW_VISIBILITY"};
    std::vector<std::string> got;
    // SERVICE_CREATED comes from building the fixture's service, not from a window, so it is left
    // out of the comparison.
    for (const std::string& line : uiLines())
        if (line != "EVENT SERVICE_CREATED")
            got.push_back(line);
    EXPECT_EQ(got, expected);
}

TEST_F(AppWindowsTest, TestWindowOpensTheTestAndClosingItStopsGuideAndListening)
{
    AppWindows& w = open();
    AudioService& audio = coordinator->audio();
    coordinator->showTest();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.test()));
    EXPECT_TRUE(audio.testIsOpen());
    // Asking for a window that is already open keeps the test open but is traced again, which is
    // why the expected list starts with two opens.
    coordinator->showTest();
    EXPECT_TRUE(audio.testIsOpen());
    guide->start();
    // One tick takes the guide to one elapsed second. The check after closing still expects 1, so
    // closing stops the guide without resetting it.
    timers.fire(MicGuide::tickSeconds);

    ASSERT_TRUE(w.test()->close());
    EXPECT_FALSE(audio.testIsOpen());
    EXPECT_FALSE(guide->running());
    EXPECT_EQ(guide->elapsed(), 1);
    EXPECT_EQ(audio.monitorMessage(), "Listening is off. Your other apps are unchanged.");
    EXPECT_EQ(events.count("WINDOW_VISIBILITY"), 0u) << "the test window is not the main window";

    // Minimising the test window tells nobody.
    coordinator->showTest();
    w.test()->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(events.count("WINDOW_VISIBILITY"), 0u);

    const std::vector<std::string> expected = {"UI_EVENT TEST_WINDOW_OPEN", "UI_EVENT TEST_WINDOW_OPEN",
        "UI_EVENT TEST_WINDOW_CLOSED", "UI_EVENT TEST_WINDOW_OPEN"};
    std::vector<std::string> got;
    // The service's own events are dropped here; the order of the window's lines is what counts.
    // The last open has no line after it, because minimising this window is not traced.
    for (const std::string& line : uiLines())
        if (line.rfind("UI_EVENT", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, expected);
}

TEST_F(AppWindowsTest, SettingsAndEnergyOpenTheMainWindowOnTheirPage)
{
    open();
    struct Case {
        void (AppCoordinator::*show)();
        AppCoordinator::Section section;
    };
    // The first case has to create the main window; the second finds it open and must still change
    // the section.
    for (const Case& c : {Case{&AppCoordinator::showSettings, AppCoordinator::Section::settings},
             Case{&AppCoordinator::showEnergy, AppCoordinator::Section::energy}}) {
        (coordinator.get()->*c.show)();
        EXPECT_EQ(coordinator->section(), c.section);
        ASSERT_NE(windows->main(), nullptr);
        EXPECT_TRUE(windows->main()->isVisible());
    }
}

TEST_F(AppWindowsTest, BothWindowsTakeTheNewSchemeAtOnce)
{
    AppWindows& w = open();
    coordinator->showMain();
    coordinator->showTest();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.main()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.test()));
    // SetUp() left the light scheme on, so dark comes first and both rounds are real changes.
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        Appearance::apply(scheme);
        QApplication::processEvents();
        const QString canvas = scheme == ColorScheme::dark ? QStringLiteral("#0b1116") : QStringLiteral("#f0f5f7");
        for (AppWindow* window : {w.main(), w.test()})
            EXPECT_EQ(canvasPixel(*window), canvas);
    }
}

// The whole path: the appearance setting, the coordinator's scheme, the look.
TEST_F(AppWindowsTest, TheAppearanceSettingRecoloursBothWindowsAtOnce)
{
    make();
    AppCoordinator::Environment env;
    env.printLine = [](std::string_view) {};
    env.exit = [](int) {};
    coordinator = std::make_unique<AppCoordinator>(std::move(service), false, &store, std::move(env));
    // Unlike open(), this uses the application's own wiring instead of fakes, so the windows have
    // to be found through the coordinator afterwards.
    attachViews(*coordinator);
    // Nothing calls showMain() in this test: launching has to open the main window, which is
    // waited for below.
    coordinator->applicationDidFinishLaunching();
    coordinator->showTest();
    auto* views = dynamic_cast<AppWindows*>(coordinator->windows());
    ASSERT_NE(views, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(views->main()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(views->test()));
    struct Case {
        const char* appearance;
        const char* canvas;
    };
    // Dark comes right before "system", so the light canvas expected there can only appear if that
    // setting is applied too.
    for (const Case& c : {Case{"dark", "#0b1116"}, Case{"light", "#f0f5f7"}, Case{"dark", "#0b1116"},
             Case{"system", "#f0f5f7"}}) {
        SCOPED_TRACE(c.appearance);
        coordinator->audio().setAppearance(c.appearance);
        QApplication::processEvents();
        for (AppWindow* window : {views->main(), views->test()})
            EXPECT_EQ(canvasPixel(*window), QString::fromLatin1(c.canvas));
    }
}

} // namespace
} // namespace ov
