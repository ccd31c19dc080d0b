// The meter profile report over the real windows, menus and meter views on
// a service with a fake engine: what "--meter-profile" prints for the main
// window while stopped, while processing and once the window is closed, and
// for the popover once it has shown.

#include "AppCoordinator.h"
#include "AppMenus.h"
#include "AppWindows.h"
#include "Appearance.h"
#include "AudioServiceFixture.h"
#include "LookApplication.h"
#include "MeterMailbox.h"
#include "MicGuide.h"
#include "PopoverHost.h"
#include "SystemColorScheme.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace ov {
namespace {

// Builds a coordinator with real menus, guide and windows around the service of the base fixture.
// The coordinator owns them all; appMenus and appWindows are plain pointers into it and hold only
// until TearDown().
class MeterProfileReportTest : public testing::AudioServiceTest {
public:
    static void SetUpTestSuite() { lookApplication(); }

    // The coordinator goes first, while the store, the timers and the printed list that it or its
    // callbacks refer to are still alive.
    void TearDown() override { coordinator.reset(); }

    // Must run before report(). Every part is handed over by move, so its raw pointer or reference
    // is taken beforehand.
    AppCoordinator& open()
    {
        make();
        AppCoordinator::Environment env;
        env.arguments = {"Orvane", "--meter-profile"};
        env.printLine = [this](std::string_view line) { printed.emplace_back(line); };
        env.exit = [](int) {};
        // The service is moved in here, so tests reach it through audio() on the coordinator from
        // now on.
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, &store, std::move(env));
        AppMenus::Environment menus;
        menus.arguments = {"Orvane", "--meter-profile"};
        menus.trayAvailable = false;
        menus.desktopScheme = &scheme;
        menus.printError = [](std::string_view) {};
        auto made = std::make_unique<AppMenus>(*coordinator, std::move(menus));
        appMenus = made.get();
        coordinator->setMenus(std::move(made));
        auto script = std::make_unique<MicGuide>(timers.factory());
        // AppWindows needs the guide after the coordinator has taken it over; the reference stays
        // good because moving the unique_ptr does not move the object.
        MicGuide& guide = *script;
        coordinator->setGuide(std::move(script));
        auto windows = std::make_unique<AppWindows>(*coordinator, guide, &store);
        appWindows = windows.get();
        coordinator->setWindows(std::move(windows));
        appMenus->makeMenus();
        appMenus->makeStatusItem();
        return *coordinator;
    }

    // The report's lines as JSON objects, in order.
    std::vector<nlohmann::json> report()
    {
        // Drops the lines of an earlier report, so the result holds just the profiles of this
        // call.
        printed.clear();
        coordinator->reportMeterProfile();
        std::vector<nlohmann::json> profiles;
        for (const std::string& line : printed) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test.
            EXPECT_EQ(line.rfind("METER_PROFILE {", 0), 0u) << line;
            // Cuts off the 14 characters of the prefix, so parsing starts at the brace. Malformed
            // JSON throws and fails the test.
            profiles.push_back(nlohmann::json::parse(line.substr(std::string("METER_PROFILE ").size())));
            // Sorted keys: the text lists them in byte order.
            std::vector<std::string> keys;
            for (const auto& [key, value] : profiles.back().items())
                keys.push_back(key);
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
            // The number of fields is exact: adding or removing one in the report means changing
            // it here too.
            EXPECT_EQ(keys.size(), 19u) << line;
        }
        return profiles;
    }

    FakeSystemColorScheme scheme;
    std::unique_ptr<AppCoordinator> coordinator;
    AppMenus* appMenus = nullptr;
    AppWindows* appWindows = nullptr;
    std::vector<std::string> printed;
};

TEST_F(MeterProfileReportTest, MainWindowStoppedProcessingAndClosed)
{
    AppCoordinator& app = open();
    app.showMain();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(appWindows->main()));
    QTest::qWait(300);

    auto profiles = report();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["compact"], false);
    EXPECT_EQ(profiles[0]["visible"], true);
    EXPECT_EQ(profiles[0]["callbacks"], 0);
    EXPECT_EQ(profiles[0]["requestedFPS"], 0);

    app.audio().start();
    // The start is finished by hand on the fake worker; the live snapshot then has to carry the
    // session that this start opened.
    worker->completeStart();
    worker->report(worker->lastSession(), liveSnapshot());
    ASSERT_TRUE(worker->meterMailbox()->read().expected().has_value());
    QTest::qWait(400);
    profiles = report();
    ASSERT_EQ(profiles.size(), 1u);
    // (Frames are counted only when the program itself runs with
    // "--meter-profile"; this test program does not.)
    EXPECT_GE(profiles[0]["requestedFPS"].get<double>(), 1);
    // With the check above, a rate from 1 to 60 passes, while 0, the value of the stopped window,
    // fails.
    EXPECT_LE(profiles[0]["requestedFPS"].get<double>(), 60);
    EXPECT_EQ(profiles[0]["visible"], true);
    const QString folder = QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots");
    // Creates missing parent folders and also succeeds when the folder is there; saving into a
    // missing folder would fail.
    QDir().mkpath(folder);
    EXPECT_TRUE(appWindows->main()->grab().save(folder + QStringLiteral("/main-window-interim.png")));

    // Audio is still running here. The closed window keeps its line in the report, but it is no
    // longer visible and requests no frames.
    appWindows->main()->close();
    QTest::qWait(300);
    profiles = report();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["visible"], false);
    EXPECT_EQ(profiles[0]["callbacks"], 0);
    EXPECT_EQ(profiles[0]["requestedFPS"], 0);
}

// The popover is opened before the test window yet comes last in the report, so the order does not
// follow the order of opening.
TEST_F(MeterProfileReportTest, PopoverCountsOnceShownAndTestWindowOnceMade)
{
    AppCoordinator& app = open();
    app.showMain();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(appWindows->main()));
    appMenus->toggleMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(appMenus->popover()));
    app.showTest();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(appWindows->test()));
    const auto profiles = report();
    // Main, Test My Mic, popover (compact), in that order.
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0]["compact"], false);
    EXPECT_EQ(profiles[1]["compact"], false);
    EXPECT_EQ(profiles[2]["compact"], true);
}

} // namespace
} // namespace ov
