/*
 * Takes a real coordinator and audio service through launch, quit, sleep, login, appearance and
 * meter profiling, with the engine, desktop, windows and exit replaced by fakes that record.
 * start() makes the service, hands it to the coordinator and then attaches the fake views; from
 * there on a test reaches the service through audio(). The fake views and the hide callback write
 * to one log, so the order across them can be checked. The engine answers when a test tells it to,
 * which lets a quit catch it half-way through a start or stop.
 */
#include "AppCoordinator.h"

#include "AudioServiceFixture.h"
#include "DesktopSession.h"
#include "FakeLoginItem.h"
#include "LoginItem.h"
#include "MeterProfiling.h"
#include "MicGuide.h"
#include "ShellMenus.h"
#include "ShellWindows.h"
#include "SystemColorScheme.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov {
namespace {

using Lines = std::vector<std::string>;

// Logs each request to show a window and hands out the widgets a test has set. It doesn't own
// them, and null means that the window isn't there.
struct FakeWindows final : ShellWindows {
    explicit FakeWindows(Lines& log) : log(log) {}
    void showMain() override
    {
        log.push_back("showMain");
        // Runs inside the call, so a test can see how far the start-up has come when the window
        // appears. Calling an empty std::function would throw.
        if (onShowMain)
            onShowMain();
    }
    void showTest() override { log.push_back("showTest"); }
    void showSettings() override { log.push_back("showSettings"); }
    void showEnergy() override { log.push_back("showEnergy"); }
    QWidget* mainWindow() const override { return main; }
    QWidget* testWindow() const override { return test; }

    // Refers to the fixture's log, which therefore has to outlive the coordinator that owns this
    // object.
    Lines& log;
    std::function<void()> onShowMain;
    QWidget* main = nullptr;
    QWidget* test = nullptr;
};

// Shares the log with the windows. The popover stays null until a test supplies a widget, which is
// how a popover that has not been shown looks to the coordinator.
struct FakeMenus final : ShellMenus {
    explicit FakeMenus(Lines& log) : log(log) {}
    void makeMenus() override { log.push_back("makeMenus"); }
    void makeStatusItem() override { log.push_back("makeStatusItem"); }
    QWidget* popoverWindow() const override { return popover; }

    Lines& log;
    QWidget* popover = nullptr;
};

// Its entries in the shared log show at which point of the start-up the updates are configured.
struct FakeUpdates final : AppUpdating {
    explicit FakeUpdates(Lines& log) : log(log) {}
    void configure() override { log.push_back("updates.configure"); }
    void check() override { log.push_back("updates.check"); }
    Lines& log;
};

using testing::FakeLoginItem;

// A meter view: a widget with a profile that counts its frames.
class FakeMeter final : public QWidget, public MeterProfiling {
public:
    // The parent widget deletes the meter, so the tests create meters with new and keep plain
    // pointers.
    FakeMeter(QWidget* parent, std::string name, bool compact) : QWidget(parent), name_(std::move(name)), compact_(compact)
    {
    }
    // Gives name and frames alone; the compact and visible keys in the expected lines are added by
    // the coordinator.
    nlohmann::json profileResult() const override { return {{"name", name_}, {"frames", frames}}; }
    bool isCompact() const override { return compact_; }
    void resetProfile() override
    {
        frames = 0;
        ++resets;
    }

    // Starts above 0, so a report before the first reset can be told from one after it.
    int frames = 3;
    int resets = 0;

private:
    std::string name_;
    bool compact_;
};

class AppCoordinatorTest : public ov::testing::AudioServiceTest {
public:
    // Qt needs a QApplication before the first widget is made, so this runs ahead of the tests in
    // the suite.
    static void SetUpTestSuite() { testApplication(); }

    // Ends the coordinator while the log, session and scheme that its callbacks and pointers refer
    // to still exist.
    void TearDown() override { coordinator.reset(); }

    // Builds the coordinator for one launch. A saved preference that should count at launch goes
    // into the store before this call. The first argument is the program path, as in main().
    AppCoordinator& start(Lines arguments = {"Orvane", "--diagnostics"}, bool preview = false)
    {
        make();
        AppCoordinator::Environment env;
        env.arguments = std::move(arguments);
        env.session = &session;
        env.systemColorScheme = &scheme;
        env.loginItem = login;
        // Copied into a string, as the characters behind the view may be gone after the call.
        env.printLine = [this](std::string_view line) { out.emplace_back(line); };
        env.printError = [this](std::string_view line) { err.emplace_back(line); };
        env.hostSeconds = [this] { return host; };
        // Noted instead of ending the process, so a test can check that it happened once and with
        // which status.
        env.exit = [this](int status) { exits.push_back(status); };
        env.hideAllWindows = [this] { log.push_back("hideAll"); };
        // Keeps the case with a stuck engine short: the quit gives up after 50 ms.
        env.quitTimeoutSeconds = 0.05;
        // The service changes hands here, so tests go through audio() afterwards and not through
        // the fixture's own pointer.
        coordinator = std::make_unique<AppCoordinator>(std::move(service), preview, &store, std::move(env));
        auto fakeWindows = std::make_unique<FakeWindows>(log);
        // Taken before ownership moves to the coordinator, and valid as long as the coordinator
        // keeps the object.
        windows = fakeWindows.get();
        auto fakeMenus = std::make_unique<FakeMenus>(log);
        menus = fakeMenus.get();
        coordinator->setWindows(std::move(fakeWindows));
        coordinator->setMenus(std::move(fakeMenus));
        coordinator->setUpdates(std::make_unique<FakeUpdates>(log));
        return *coordinator;
    }

    AudioService& audio() { return coordinator->audio(); }

    // Processing runs and its first report has arrived.
    void startLive()
    {
        audio().start();
        worker->completeStart();
        // lastSession() ties the report to the start that was just completed.
        worker->report(worker->lastSession(), liveSnapshot());
    }

    // Completes every stop the engine was asked for, oldest first.
    void completeStops()
    {
        // Running the queue delivers the answer and may bring another stop request, so the list is
        // looked at again each time.
        while (!worker->stops.empty()) {
            worker->completeStop();
            queue.runPending();
        }
    }

    // Counts the requests made so far, answered ones included, whereas worker->stops empties as
    // they are answered.
    std::size_t stopCalls() const { return static_cast<std::size_t>(std::count(worker->calls.begin(), worker->calls.end(), "stop")); }

    Lines log;
    Lines out;
    Lines err;
    std::vector<int> exits;
    FakeDesktopSession session;
    FakeSystemColorScheme scheme;
    // Shared with the coordinator, so a test can change the status or the refusal after start().
    std::shared_ptr<FakeLoginItem> login = std::make_shared<FakeLoginItem>();
    FakeWindows* windows = nullptr;
    FakeMenus* menus = nullptr;
    std::unique_ptr<AppCoordinator> coordinator;
};

TEST_F(AppCoordinatorTest, StartUpRunsInOrderAndStartsProcessingOncePerProcess)
{
    store.setBool("startProcessingOnLaunch", true);
    AppCoordinator& app = start();
    // A value the count won't reach here, so the check for 0 fails if the hook doesn't run.
    std::size_t startsAtShowMain = 99;
    windows->onShowMain = [&] { startsAtShowMain = events.count("START_REQUEST"); };

    app.applicationDidFinishLaunching();
    EXPECT_EQ(log, (Lines{"updates.configure", "makeMenus", "makeStatusItem", "showMain"}));
    // The window comes before processing: no start had been requested when showMain ran, and one
    // had by the end of the launch.
    EXPECT_EQ(startsAtShowMain, 0u);
    EXPECT_EQ(events.count("START_REQUEST"), 1u);
    EXPECT_EQ(events.last("START_REQUEST")->fields.at("trigger"), "launch.preference");

    // Reopening (a second launch) and a repeated start-up start nothing.
    app.applicationShouldHandleReopen();
    app.applicationDidFinishLaunching();
    EXPECT_EQ(log.back(), "showMain");
    EXPECT_EQ(events.count("START_REQUEST"), 1u);
}

TEST_F(AppCoordinatorTest, StartUpWithoutViewsStillRuns)
{
    make();
    AppCoordinator::Environment env;
    env.loginItem = login;
    env.printLine = [this](std::string_view line) { out.emplace_back(line); };
    // No views are attached, and session, colour scheme and clock keep their defaults, so launch
    // and the show calls have to work without them.
    AppCoordinator app(std::move(service), false, &store, std::move(env));
    app.applicationDidFinishLaunching();
    app.showMain();
    app.showTest();
    EXPECT_EQ(events.count("START_REQUEST"), 0u);
}

struct LaunchSettingCase {
    const char* name;
    // No value means that the key was not written, which is kept apart from a saved false although
    // neither starts processing.
    std::optional<bool> saved;
    bool preview;
    bool expectedValue;
    std::size_t expectedStarts;
};

class LaunchSettingTest : public AppCoordinatorTest, public ::testing::WithParamInterface<LaunchSettingCase> {};

TEST_P(LaunchSettingTest, TheSavedSettingDecidesTheLaunchStart)
{
    const LaunchSettingCase& c = GetParam();
    if (c.saved)
        store.setBool("startProcessingOnLaunch", *c.saved);
    AppCoordinator& app = start({"Orvane"}, c.preview);
    EXPECT_EQ(app.startProcessingOnLaunch(), c.expectedValue);
    app.applicationDidFinishLaunching();
    EXPECT_EQ(events.count("START_REQUEST"), c.expectedStarts);

    // Writing saves, except in the layout preview.
    app.setStartProcessingOnLaunch(!c.expectedValue);
    // The new value applies in memory in the preview as well, while the store keeps what the case
    // put there.
    EXPECT_EQ(app.startProcessingOnLaunch(), !c.expectedValue);
    EXPECT_EQ(store.boolean("startProcessingOnLaunch"), c.preview ? c.saved : std::optional<bool>(!c.expectedValue));
}

// GoogleTest builds test names from letters, digits and underscores, so the case names keep to
// these and differ from each other.
INSTANTIATE_TEST_SUITE_P(Table, LaunchSettingTest,
                         ::testing::Values(LaunchSettingCase{"saved_true", true, false, true, 1},
                                           LaunchSettingCase{"saved_false", false, false, false, 0},
                                           LaunchSettingCase{"absent", std::nullopt, false, false, 0},
                                           LaunchSettingCase{"preview_ignores_it", true, true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppCoordinatorTest, TraceLinesOnlyWithDiagnostics)
{
    host = 2000.25;
    start({"Orvane", "--diagnostics"}).trace("MAIN_WINDOW_OPEN");
    EXPECT_EQ(out, (Lines{"UI_EVENT 2000.25 MAIN_WINDOW_OPEN"}));

    // The first coordinator and its service go before a second launch uses the same fixture.
    coordinator.reset();
    out.clear();
    restart();
    // "--diagnostics" as the program path does not count.
    start({"--diagnostics", "--diagnostics=1"}).trace("MAIN_WINDOW_OPEN");
    // Nor does --diagnostics=1 count: the argument has to match as a whole.
    EXPECT_TRUE(out.empty());
}

// How the engine is caught when the quit arrives, and how it answers.
struct QuitCase {
    const char* name;
    std::function<void(AppCoordinatorTest&, AudioService&)> before;
    // Drives the engine after the quit; false: the engine never answers.
    bool engineAnswers;
    // 0 when the engine stopped in time, 1 when the time-out ended the wait.
    int expectedStatus;
};

class QuitTest : public AppCoordinatorTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, QuitStopsProcessingThenExits)
{
    const QuitCase& c = GetParam();
    AppCoordinator& app = start();
    app.applicationDidFinishLaunching();
    c.before(*this, audio());
    app.guide().start();
    // Taken after the setup, because the stopping case has already asked for one stop. The quit
    // then adds exactly one in each case, even when idle.
    const std::size_t stopsBefore = stopCalls();

    app.quit();
    // Half a second passes between the requests, so the line for the stopped audio reads 2000.5
    // while the request stays at 2000.0.
    host += 0.5;
    app.quit(); // a second request changes nothing
    EXPECT_EQ(stopCalls(), stopsBefore + 1);
    EXPECT_TRUE(app.terminating());
    // The exit waits for the engine's answer, also when nothing was running.
    EXPECT_TRUE(exits.empty());

    if (c.engineAnswers) {
        if (!worker->starts.empty())
            worker->completeStart(); // a start overtaken by the quit answers late
        completeStops();
    }
    // Runs the event loop, which the time-out needs in order to fire; 2 s is far above the 50 ms
    // limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 2000));
    // 100 ms is twice the time-out, long enough for a timer left running to add a second status.
    QTest::qWait(100); // the time-out must not fire after a clean exit
    EXPECT_EQ(exits, std::vector<int>{c.expectedStatus});
    EXPECT_FALSE(app.guide().running()) << "the quit ends the guided script";
    if (c.expectedStatus == 0) {
        EXPECT_EQ(out, (Lines{"UI_EVENT 2000.0 QUIT_REQUESTED", "UI_EVENT 2000.5 QUIT_AUDIO_STOPPED"}));
        EXPECT_FALSE(audio().isRunning());
        EXPECT_FALSE(audio().busy());
        EXPECT_TRUE(err.empty());
    } else {
        // There is no line for stopped audio, as the engine didn't answer before the limit.
        EXPECT_EQ(out, (Lines{"UI_EVENT 2000.0 QUIT_REQUESTED"}));
        EXPECT_EQ(err, (Lines{"Orvane: processing did not stop within 0.05 s; quitting anyway"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuitTest,
    ::testing::Values(QuitCase{"idle", [](AppCoordinatorTest&, AudioService&) {}, true, 0},
                      QuitCase{"opening", [](AppCoordinatorTest&, AudioService& audio) { audio.start(); }, true, 0},
                      QuitCase{"running", [](AppCoordinatorTest& t, AudioService&) { t.startLive(); },
                               true, 0},
                      QuitCase{"stopping", [](AppCoordinatorTest& t, AudioService& audio) {
                                   // Live first, then a stop left unanswered, so that the quit
                                   // meets one already under way.
                                   t.startLive();
                                   audio.stop("stop()");
                               },
                               true, 0},
                      QuitCase{"stuck_engine", [](AppCoordinatorTest& t, AudioService&) {
                                   // The same state as the running case; the difference is that
                                   // the engine doesn't answer the quit.
                                   t.startLive();
                               },
                               false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppCoordinatorTest, NothingStartsWhileQuitting)
{
    AppCoordinator& app = start();
    app.applicationDidFinishLaunching();
    startLive();
    // Locked and asleep before the quit, so that wake and unlock have something to undo
    // afterwards.
    session.setScreenLocked(true);
    EXPECT_TRUE(audio().energy().policy().locked);
    session.sleep();
    app.quit();
    // Both lists are added up, so a new start shows in whichever of them it lands.
    const std::size_t startsBefore = worker->startLog.size() + worker->starts.size();
    // Wake, unlock and a second launch would reopen the route.
    session.wake();
    session.setScreenLocked(false);
    app.applicationShouldHandleReopen();
    completeStops();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 2000));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(worker->startLog.size() + worker->starts.size(), startsBefore);
    EXPECT_EQ(events.count("WAKE"), 0u);
    // The unlock came after the quit and was not passed on, so the policy still says locked.
    EXPECT_TRUE(audio().energy().policy().locked);
    // This one is from the launch; the reopen added none.
    EXPECT_EQ(std::count(log.begin(), log.end(), "showMain"), 1);
}

TEST_F(AppCoordinatorTest, SleepWakeAndShutdownReachTheService)
{
    AppCoordinator& app = start();
    app.applicationDidFinishLaunching();
    session.sleep();
    EXPECT_EQ(events.count("SLEEP"), 1u);
    session.wake();
    EXPECT_EQ(events.count("WAKE"), 1u);
    // A desktop shutdown goes the same way as quit(). The engine hasn't answered here, so there is
    // just the request line.
    session.shutDown();
    EXPECT_TRUE(app.terminating());
    EXPECT_EQ(out, (Lines{"UI_EVENT 2000.0 QUIT_REQUESTED"}));
}

// A locked screen and an inactive session count as one "locked" input that
// clears only when both have.
TEST_F(AppCoordinatorTest, LockAndInactiveSessionAreOneInput)
{
    start().applicationDidFinishLaunching();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool locked;
    };
    // Each step starts from the lock and session state that the one before left, so their order
    // matters: the unlock in the third leaves the input locked because the session is still
    // inactive.
    const std::vector<Step> steps{
        {"lock", [&] { session.setScreenLocked(true); }, true},
        {"inactive", [&] { session.setSessionActive(false); }, true},
        {"unlock", [&] { session.setScreenLocked(false); }, true},
        {"active", [&] { session.setSessionActive(true); }, false},
        {"inactive alone", [&] { session.setSessionActive(false); }, true},
        {"active again", [&] { session.setSessionActive(true); }, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(audio().energy().policy().locked, step.locked) << step.what;
    }
}

TEST_F(AppCoordinatorTest, HidingHidesEveryWindowThenTellsTheService)
{
    AppCoordinator& app = start();
    app.hideApplication();
    EXPECT_EQ(log, (Lines{"hideAll"}));
    const auto hidden = events.last("WINDOW_VISIBILITY");
    // Ends the test if there is no event, since the next line reads through the value.
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->fields.at("trigger"), "window.hidden");
}

TEST_F(AppCoordinatorTest, SectionAnnouncesOldAndNewPage)
{
    AppCoordinator& app = start();
    std::vector<std::pair<AppCoordinator::Section, AppCoordinator::Section>> changes;
    QObject::connect(&app, &AppCoordinator::sectionChanged, [&](auto previous, auto current) {
        changes.emplace_back(previous, current);
    });
    app.setSection(AppCoordinator::Section::energy);
    // Setting the page that is already shown announces nothing, so three calls give two changes,
    // the first of them from the initial microphone page.
    app.setSection(AppCoordinator::Section::energy);
    app.setSection(AppCoordinator::Section::settings);
    using S = AppCoordinator::Section;
    EXPECT_EQ(changes, (std::vector<std::pair<S, S>>{{S::microphone, S::energy}, {S::energy, S::settings}}));
}

struct LoginCase {
    const char* name;
    LoginItemStatus status;
    bool startOnLaunch;
    bool expectedEnabled;
    const char* expectedMessage;
};

class LoginMessageTest : public AppCoordinatorTest, public ::testing::WithParamInterface<LoginCase> {};

// refreshLoginItem() turns the login item's status into the switch and the sentence. The launch
// preference changes the wording when the item is enabled; not registered and not found share one
// sentence, and an item waiting for approval counts as not enabled.
TEST_P(LoginMessageTest, StatusGivesTheSentence)
{
    const LoginCase& c = GetParam();
    login->current = c.status;
    store.setBool("startProcessingOnLaunch", c.startOnLaunch);
    AppCoordinator& app = start();
    app.refreshLoginItem();
    EXPECT_EQ(app.loginEnabled(), c.expectedEnabled);
    EXPECT_EQ(app.loginMessage(), c.expectedMessage);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginMessageTest,
    ::testing::Values(
        LoginCase{"enabled_with_start", LoginItemStatus::enabled, true, true,
                  "Orvane opens at sign-in. Processing starts automatically; Listen Live stays off."},
        LoginCase{"enabled_without_start", LoginItemStatus::enabled, false, true,
                  "Orvane opens at sign-in. Your microphone stays off until you press Start."},
        LoginCase{"not_registered", LoginItemStatus::notRegistered, true, false,
                  "Orvane will not open automatically at sign-in. You can still open it yourself."},
        LoginCase{"not_found", LoginItemStatus::notFound, false, false,
                  "Orvane will not open automatically at sign-in. You can still open it yourself."},
        LoginCase{"requires_approval", LoginItemStatus::requiresApproval, false, false,
                  "Finish approval in System Settings → Login Items."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppCoordinatorTest, LoginSwitchRegistersAndReportsRefusals)
{
    AppCoordinator& app = start();
    app.setLoginItem(true);
    EXPECT_TRUE(app.loginEnabled());
    EXPECT_EQ(app.loginMessage(), "Orvane opens at sign-in. Your microphone stays off until you press Start.");
    // The setting's setter refreshes the sentence.
    app.setStartProcessingOnLaunch(true);
    EXPECT_EQ(app.loginMessage(), "Orvane opens at sign-in. Processing starts automatically; Listen Live stays off.");

    login->refusal = "Permission denied";
    app.setLoginItem(false);
    // The refused change leaves the switch on: it follows the login item's status, not what was
    // asked for.
    EXPECT_TRUE(app.loginEnabled());
    EXPECT_EQ(app.loginMessage(), "Couldn’t update launch at login: Permission denied");
}

TEST_F(AppCoordinatorTest, LayoutPreviewHasNoLoginItem)
{
    AppCoordinator& app = start({"Orvane"}, true);
    app.setLoginItem(true);
    // In the preview the request doesn't reach the login item, so its status is as before.
    EXPECT_EQ(login->current, LoginItemStatus::notRegistered);
    app.refreshLoginItem();
    EXPECT_FALSE(app.loginEnabled());
    EXPECT_EQ(app.loginMessage(), "Login registration is disabled in this no-audio layout preview.");
}

struct SchemeCase {
    const char* appearance;
    bool desktopDark;
    ColorScheme expected;
};

TEST_F(AppCoordinatorTest, AppearanceSettingOrDesktopChoosesTheScheme)
{
    // The setting wins when it is exactly dark or light; otherwise the desktop decides. Upper case
    // counts, so the rows with Dark follow the desktop like those with system.
    const std::vector<SchemeCase> cases{
        {"dark", false, ColorScheme::dark},     {"light", true, ColorScheme::light},
        {"system", true, ColorScheme::dark},    {"system", false, ColorScheme::light},
        {"Dark", true, ColorScheme::dark},      {"Dark", false, ColorScheme::light},
    };
    AppCoordinator& app = start();
    std::vector<ColorScheme> announced;
    QObject::connect(&app, &AppCoordinator::colorSchemeChanged, [&](ColorScheme s) { announced.push_back(s); });
    scheme.setPrefersDark(true);
    app.applicationDidFinishLaunching();
    EXPECT_EQ(app.colorScheme(), ColorScheme::dark) << "delivered at start-up";
    for (const SchemeCase& c : cases) {
        audio().setAppearance(c.appearance);
        // Setting and desktop change one after the other, so a scheme in between may be announced
        // too. That is why the check at the end compares neighbours and not a fixed list.
        scheme.setPrefersDark(c.desktopDark);
        EXPECT_EQ(app.colorScheme(), c.expected) << c.appearance << " " << c.desktopDark;
    }
    // Each announcement is a change.
    for (std::size_t i = 1; i < announced.size(); ++i)
        EXPECT_NE(announced[i], announced[i - 1]);
}

TEST_F(AppCoordinatorTest, MeterProfileVisitsEveryMeterDepthFirst)
{
    AppCoordinator& app = start();
    QWidget main;
    // second sits deeper in the tree than third, so a walk level by level would report third
    // before it.
    auto* container = new QWidget(&main);
    auto* first = new FakeMeter(container, "first", false);
    auto* inner = new QWidget(container);
    auto* second = new FakeMeter(inner, "second", false);
    auto* third = new FakeMeter(&main, "third", false);
    QWidget test;
    auto* testMeter = new FakeMeter(&test, "test", false);
    QWidget popover;
    auto* compact = new FakeMeter(&popover, "popover", true);
    windows->main = &main;
    windows->test = &test;
    // This window is really shown while main stays hidden, which gives both values of the visible
    // field.
    test.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&test));

    app.reportMeterProfile();
    // The main window's meters come first, then the test window's. nlohmann::json sorts object
    // keys, which fixes their order within a line.
    EXPECT_EQ(out, (Lines{R"(METER_PROFILE {"compact":false,"frames":3,"name":"first","visible":false})",
                          R"(METER_PROFILE {"compact":false,"frames":3,"name":"second","visible":false})",
                          R"(METER_PROFILE {"compact":false,"frames":3,"name":"third","visible":false})",
                          R"(METER_PROFILE {"compact":false,"frames":3,"name":"test","visible":true})"}));
    for (FakeMeter* meter : {first, second, third, testMeter})
        EXPECT_EQ(meter->resets, 1);
    EXPECT_EQ(compact->resets, 0) << "the popover is skipped until it has been shown";

    out.clear();
    menus->popover = &popover;
    app.reportMeterProfile();
    ASSERT_EQ(out.size(), 5u);
    // The first report reset this meter, so it starts again from 0.
    EXPECT_EQ(out[0], R"(METER_PROFILE {"compact":false,"frames":0,"name":"first","visible":false})");
    // Still 3, since the first report passed the popover by. It counts from the moment its widget
    // exists, even while hidden.
    EXPECT_EQ(out[4], R"(METER_PROFILE {"compact":true,"frames":3,"name":"popover","visible":false})");
}

TEST_F(AppCoordinatorTest, AProfileThatCannotBeWrittenStillRestarts)
{
    AppCoordinator& app = start();
    QWidget main;
    // The byte ff isn't valid UTF-8, so nlohmann::json throws by default when it writes this name
    // as text.
    auto* meter = new FakeMeter(&main, "bad \xff name", false);
    windows->main = &main;
    app.reportMeterProfile();
    EXPECT_TRUE(out.empty());
    // The line is lost, but the meter is still reset, so the next report doesn't include the
    // frames of this one.
    EXPECT_EQ(meter->resets, 1);
}

} // namespace
} // namespace ov
