// The main window at three widths and the popover, in a real window on the
// X server, grabbed from the screen in both colour schemes: the canvas, the
// sidebar, its rule and the popover card show the design's colours, and no
// text is clipped or overlaps another. The screenshots stay in
// build/screenshots/ to be looked at.

#include "AppCoordinator.h"
#include "AppWindows.h"
#include "Appearance.h"
#include "AudioServiceFixture.h"
#include "Dashboard.h"
#include "LookApplication.h"
#include "MainView.h"
#include "MenuControls.h"
#include "MicGuide.h"
#include "PixelChecks.h"
#include "PopoverHost.h"
#include "ShellMenus.h"
#include "ViewChecks.h"

#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace ov {
namespace {

// Shows the main window and the popover for real, waits until they have painted, and compares
// single pixels of the captured screen with fixed colours for each scheme. SetUp hands the
// fixture's audio service to a coordinator with stub menus, then gives it the guide and the
// windows. The tests keep one live window and restyle or resize it, and each look goes through
// grab, which lets pending events run, captures and saves. The colour scheme is shared by the
// whole program, so TearDown sets it back to light.
QString screenshotDir() { return QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots"); }

using testing::near;

// Fills the coordinator's menu slot without creating a menu or a status item; the popover test
// builds its own PopoverHost instead.
struct NoMenus final : ShellMenus {
    void makeMenus() override {}
    void makeStatusItem() override {}
    QWidget* popoverWindow() const override { return nullptr; }
    void closePopover() override {}
};

class DashboardScreensTest : public testing::AudioServiceTest {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before anything is built, yet TearDown still runs, so it has to
        // cope with empty pointers.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the screenshots need an X server (scripts/test starts one)";
        lookApplication();
        Appearance::apply(ColorScheme::light);
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
        make();
        AppCoordinator::Environment env;
        env.arguments = {"Orvane"};
        // A call through this hook does nothing, so it cannot end the test program.
        env.exit = [](int) {};
        // The service moves into the coordinator here; from now on it is reached through
        // coordinator->audio().
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, nullptr, std::move(env));
        coordinator->setMenus(std::make_unique<NoMenus>());
        auto script = std::make_unique<MicGuide>(timers.factory());
        // The reference is taken before the move and stays valid, because moving the unique_ptr
        // leaves the guide itself where it is.
        MicGuide& guide = *script;
        coordinator->setGuide(std::move(script));
        auto made = std::make_unique<AppWindows>(*coordinator, guide, nullptr);
        windows = made.get();
        coordinator->setWindows(std::move(made));
    }

    void TearDown() override
    {
        // The popover goes first, since its controls were built on the coordinator and its audio
        // service.
        popover.reset();
        coordinator.reset();
        if (QCoreApplication::instance())
            Appearance::apply(ColorScheme::light);
    }

    static QImage grab(QWidget& window, const QString& name)
    {
        // Resizing and painting pass through the X server and come back later as events, so one
        // round would not do; five rounds wait at least 200 ms.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(40);
        }
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        QDir().mkpath(screenshotDir());
        shot.save(screenshotDir() + QStringLiteral("/") + name);
        return shot;
    }

    std::unique_ptr<AppCoordinator> coordinator;
    AppWindows* windows = nullptr;
    std::unique_ptr<PopoverHost> popover;
};

struct Scheme {
    ColorScheme scheme;
    const char* name;
    QColor canvas, sidebar, card;
};
// Written out as literals rather than read from Appearance, so a changed palette shows up as a
// failure.
const Scheme schemes[] = {
    {ColorScheme::light, "light", QColor(0xF0, 0xF5, 0xF7), QColor(0xE3, 0xED, 0xF0), QColor(Qt::white)},
    {ColorScheme::dark, "dark", QColor(0x0B, 0x11, 0x16), QColor(0x17, 0x1F, 0x29), QColor(0x13, 0x1A, 0x21)},
};

TEST_F(DashboardScreensTest, DashboardAtEachWidthInBothSchemes)
{
    coordinator->showMain();
    AppWindow* window = windows->main();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const Scheme& s : schemes) {
        Appearance::apply(s.scheme);
        for (const int width : {1280, 1040, 840}) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(width));
            window->resize(width, 980);
            const QImage shot
                = grab(*window, QStringLiteral("dashboard-%1-%2.png").arg(width).arg(QString::fromLatin1(s.name)));
            MainView& view = *windows->mainView();
            // The sample points below assume this width, so a resize that did not take effect ends
            // the test here.
            ASSERT_EQ(view.width(), width);
            const int sidebar = view.sidebar()->width();
            const QPoint origin = view.mapTo(window, QPoint());
            const qreal dpr = shot.devicePixelRatio();
            // Turns view coordinates into image pixels: with the view at the window's corner and a
            // ratio of 2, (4, 12) reads pixel (8, 24).
            auto pixel = [&](int x, int y) {
                return shot.pixelColor(int((origin.x() + x) * dpr), int((origin.y() + y) * dpr));
            };
            EXPECT_TRUE(near(pixel(sidebar + 8, 12), s.canvas)) << "canvas";
            EXPECT_TRUE(near(pixel(4, 12), s.sidebar)) << "sidebar";
            QColor rule = Brand::border().resolve(s.scheme);
            // The rule is the border colour at 45 % over the sidebar; channels of 200 and 100 give
            // 90 + 55 = 145.
            const auto mix = [](int a, int b) { return int(std::lround(a * 0.45 + b * 0.55)); };
            rule = QColor(mix(rule.red(), s.sidebar.red()), mix(rule.green(), s.sidebar.green()),
                          mix(rule.blue(), s.sidebar.blue()));
            // The sidebar covers columns 0 to S - 1, so the rule lies in its own last column, not
            // in the canvas.
            EXPECT_TRUE(near(pixel(sidebar - 1, 12), rule)) << "the rule at x = S - 1";
            for (const std::string& finding : testing::clippedTexts(window))
                ADD_FAILURE() << "clipped: " << finding;
            for (const std::string& finding : testing::overlappingTexts(window))
                ADD_FAILURE() << "overlap: " << finding;
        }
    }
}

TEST_F(DashboardScreensTest, PopoverInBothSchemes)
{
    popover = std::make_unique<PopoverHost>(new MenuControls(coordinator->audio(), *coordinator, ViewSlots{}));
    // No status item exists to anchor to, hence the empty rectangle.
    popover->open(QRect());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.name);
        Appearance::apply(s.scheme);
        const QImage shot = grab(*popover, QStringLiteral("popover-%1.png").arg(QString::fromLatin1(s.name)));
        EXPECT_EQ(popover->width(), MenuControls::fixedWidth);
        EXPECT_TRUE(near(shot.pixelColor(3, 3), s.card)) << "card";
        for (const std::string& finding : testing::clippedTexts(popover.get()))
            ADD_FAILURE() << "clipped: " << finding;
        for (const std::string& finding : testing::overlappingTexts(popover.get()))
            ADD_FAILURE() << "overlap: " << finding;
    }
}

} // namespace
} // namespace ov
