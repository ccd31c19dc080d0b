// The popover content, the main window shell, the route panel and the
// dashboard on a coordinator whose service drives a fake engine: the texts
// they derive, the breakpoints, where the embedded views go and with which
// flags, and that every control acts on the service and shows what the
// service then holds.

#include "Dashboard.h"
#include "MainView.h"
#include "MenuControls.h"
#include "ProcessingButton.h"
#include "RoutePanel.h"

#include "AppCoordinator.h"
#include "AppWindows.h"
#include "AudioServiceFixture.h"
#include "DeviceMenuLabel.h"
#include "EnergyController.h"
#include "LiveMeters.h"
#include "LookApplication.h"
#include "MicGuide.h"
#include "MintButtonStyle.h"
#include "ShellFakes.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace ov {
namespace {

using Section = AppCoordinator::Section;
using Phase = TimerCheckFlow::Phase;

// Whether processing is requested is decided first: if so, the button is an enabled Stop and the
// other four inputs are ignored. Otherwise paused only chooses between Resume and Start, while
// canStart, busy and blocked decide whether the button is enabled.
TEST(ProcessingButtonRuleTest, TitleSymbolAndEnabledStateFollowTheRequestAndTheEnergyRules)
{
    struct Case {
        bool requested, paused, canStart, busy, blocked;
        const char* title;
        const char* symbol;
        bool enabled;
    };
    // Each disabled row differs from an enabled row in a single input, so a failure points at one
    // rule: blocked against the second row, canStart and busy against the first.
    const Case cases[] = {
        {false, false, true, false, false, "Start processing", "play.fill", true},
        {false, true, true, false, false, "Resume processing", "play.fill", true},
        {false, true, true, false, true, "Resume processing", "play.fill", false},
        {false, false, false, false, false, "Start processing", "play.fill", false},
        {false, false, true, true, false, "Start processing", "play.fill", false},
        // A stop is never disabled, whatever else holds.
        {true, false, false, true, true, "Stop processing", "stop.fill", true},
        {true, true, true, false, false, "Stop processing", "stop.fill", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.enabled ? " enabled" : " disabled"));
        const ProcessingButtonState s = ProcessingButtonStyle::state(c.requested, c.paused, c.canStart, c.busy, c.blocked);
        EXPECT_EQ(s.title, QString::fromUtf8(c.title));
        EXPECT_EQ(s.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(s.enabled, c.enabled);
    }
}

TEST(EnergyLineTest, FirstMatchingRuleNamesTheEnergyState)
{
    // Every case starts from fresh inputs that hold only the automation summary, and its edit sets
    // just the fields that matter. The summary is the text shown when no other rule applies, as
    // the last case checks.
    const auto with = [](auto edit) {
        EnergyLineInputs in;
        in.automationSummary = "Continuous until Stop · automation off";
        edit(in);
        return in;
    };
    struct Case {
        EnergyLineInputs in;
        const char* line;
    };
    // Times are in seconds and show hours only when there are any: 754 is 12 x 60 + 34, so 12:34,
    // while 3725 is 3600 + 2 x 60 + 5, so 1:02:05. Zero remaining still counts as a timer and
    // gives 0:00, which differs from having no timer at all.
    const Case cases[] = {
        {with([](auto& in) { in.timerRemaining = 754; }), "Due in 12:34"},
        {with([](auto& in) { in.timerRemaining = 3725; }), "Due in 1:02:05"},
        {with([](auto& in) { in.timerRemaining = 0; }), "Due in 0:00"},
        {with([](auto& in) {
             // The same countdown is worded differently by mode: a hard stop says "Stops in" where
             // the default mode says "Due in".
             in.timerRemaining = 60;
             in.timerMode = SleepTimerMode::hardStop;
         }),
            "Stops in 1:00"},
        {with([](auto& in) {
             // A running check outranks a due timer. Ready and cancelled count as step 0, and
             // committing stays at step 4 because the four spoken and quiet steps are over.
             in.checkRunning = true;
             in.phase = Phase::ready;
             in.timerDue = true;
         }),
            "Guided check · step 0 of 4"},
        {with([](auto& in) { in.checkRunning = true, in.phase = Phase::speak; }), "Guided check · step 1 of 4"},
        {with([](auto& in) { in.checkRunning = true, in.phase = Phase::pause; }), "Guided check · step 2 of 4"},
        {with([](auto& in) { in.checkRunning = true, in.phase = Phase::speakAgain; }), "Guided check · step 3 of 4"},
        {with([](auto& in) { in.checkRunning = true, in.phase = Phase::quiet; }), "Guided check · step 4 of 4"},
        {with([](auto& in) { in.checkRunning = true, in.phase = Phase::committing; }), "Guided check · step 4 of 4"},
        {with([](auto& in) { in.checkRunning = true, in.phase = Phase::cancelled; }), "Guided check · step 0 of 4"},
        {with([](auto& in) {
             // Four rules could apply here: the due timer must win over its own zero countdown,
             // the away pause and the keep-on time.
             in.timerDue = true;
             in.timerRemaining = 0;
             in.reason = EnergyPauseReason::away;
             in.keepRemaining = 90;
         }),
            "Timer due · waiting for quiet"},
        {with([](auto& in) { in.reason = EnergyPauseReason::timer; }), "Timer Finished"},
        {with([](auto& in) { in.reason = EnergyPauseReason::away; }), "Away Paused"},
        {with([](auto& in) { in.reason = EnergyPauseReason::manual; }), "Fully Paused"},
        {with([](auto& in) { in.reason = EnergyPauseReason::lock; }), "Fully Paused"},
        {with([](auto& in) { in.reason = EnergyPauseReason::sleep; }), "Fully Paused"},
        {with([](auto& in) { in.keepRemaining = 7200; }), "Keeping on · 2:00:00"},
        {with([](auto&) {}), "Continuous until Stop · automation off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(energyLine(c.in), QString::fromUtf8(c.line));
    }
}

TEST(ClosingLineTest, NamesTheDeliveryDeviceOrTheVirtualInput)
{
    EXPECT_EQ(closingLine("Orvane", std::string("BlackHole 2ch")),
              QStringLiteral("Orvane is your in-app name. Choose BlackHole 2ch in your voice apps."));
    // The name goes into the sentence as it is, with its ampersand single. Without a delivery
    // device the sentence speaks of the virtual input instead of leaving a gap.
    EXPECT_EQ(closingLine("Studio & Co", std::nullopt),
              QStringLiteral("Studio & Co is your in-app name. Choose the virtual input in your voice apps."));
}

TEST(DeliveryPickerRowsTest, PreviewTheUnpluggedChoiceThenRoutableOutputsInOrder)
{
    AudioDevice loop = testing::loopbackDevice();
    // Apart from its uid and name this device equals the loopback one, so nothing but those can
    // keep it out of the rows.
    AudioDevice teams = loop;
    teams.uid = "teams-uid";
    teams.name = "Microsoft TEAMS Audio";
    AudioDevice outputOnly = loop;
    outputOnly.uid = "speakers";
    outputOnly.name = "Speakers";
    // With no input channels no voice app could record from this device, so it must not be offered
    // for delivery.
    outputOnly.inputs = 0;
    AudioDevice second = loop;
    second.uid = "loop-2";
    second.name = "Loop & Co";
    // The order is deliberately not alphabetical. The rows must keep it, with "Loop & Co" ahead of
    // "BlackHole 2ch", after the two unsuitable devices are left out.
    const std::vector<AudioDevice> outputs{second, teams, outputOnly, loop};
    using Row = DeliveryDevicePicker::Row;
    const QString preview = QStringLiteral("Preview only · no delivery");

    struct Case {
        const char* name;
        std::string outputUID;
        bool selectedPresent;
        std::vector<Row> rows;
        QString title;
    };
    // A row holds its title, the uid it selects and whether it is marked; the empty uid means no
    // delivery. Exactly one row is marked in each case. When the saved device is gone, an extra
    // row with the saved uid carries the mark, so the choice is still shown and does not silently
    // turn into preview.
    const Case cases[] = {
        {"no delivery", "", false,
            {{preview, "", true}, {"Loop & Co", "loop-2", false}, {"BlackHole 2ch", "BlackHole2ch_UID", false}},
            QStringLiteral("Preview only")},
        {"loopback chosen", "BlackHole2ch_UID", true,
            {{preview, "", false}, {"Loop & Co", "loop-2", false}, {"BlackHole 2ch", "BlackHole2ch_UID", true}},
            QStringLiteral("BlackHole 2ch")},
        {"saved device unplugged", "gone-uid", false,
            {{preview, "", false}, {"Selected device disconnected", "gone-uid", true}, {"Loop & Co", "loop-2", false},
                {"BlackHole 2ch", "BlackHole2ch_UID", false}},
            QStringLiteral("Device disconnected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeliveryDevicePicker::rows(c.outputUID, c.selectedPresent, outputs), c.rows);
        // A name is passed only while the chosen device is present. Without one, the uid tells the
        // two remaining titles apart: empty gives "Preview only", anything else "Device
        // disconnected".
        const std::optional<std::string> name
            = c.selectedPresent ? std::optional<std::string>("BlackHole 2ch") : std::nullopt;
        EXPECT_EQ(DeliveryDevicePicker::title(name, c.outputUID), c.title);
    }
}

TEST(WindowArrangementTest, SidebarAndDashboardFollowTheContentWidth)
{
    // Two thresholds act together. The sidebar changes at a window width of 1100, and the
    // arrangement depends on the page width left beside it. Crossing 1100 therefore narrows the
    // page, from 887.9 at 1099.9 to 868 at 1100, yet both are wide. Fractional widths check that
    // nothing is rounded before the comparison: 1061.9 leaves 849.9 and is already medium.
    struct Case {
        double width;
        int sidebar;
        Dashboard::Arrangement arrangement;
    };
    // P = W − S − 44: 1062 gives P 850, 852 gives P 640.
    const Case cases[] = {
        {1100, 188, Dashboard::Arrangement::wide},
        {1099.9, 168, Dashboard::Arrangement::wide},
        {1099, 168, Dashboard::Arrangement::wide},
        {1062, 168, Dashboard::Arrangement::wide},
        {1061.9, 168, Dashboard::Arrangement::medium},
        {852, 168, Dashboard::Arrangement::medium},
        {851.9, 168, Dashboard::Arrangement::compact},
        {1082, 168, Dashboard::Arrangement::wide},
        {900, 168, Dashboard::Arrangement::medium},
        {760, 168, Dashboard::Arrangement::compact},
        {1280, 188, Dashboard::Arrangement::wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const WindowArrangement a = WindowArrangement::forWidth(c.width);
        EXPECT_EQ(a.sidebarWidth, c.sidebar);
        EXPECT_DOUBLE_EQ(a.pageWidth, c.width - c.sidebar - 44);
        EXPECT_EQ(Dashboard::arrangementFor(a.wide, a.compact), c.arrangement);
    }
}

using testing::RecordingMenus;

// What a fake in a slot was made with.
struct SlotCall {
    // Slots whose builder takes no such flag are recorded with false.
    bool compact = false;
    bool stacked = false;
};

// Fixture for the views on a real coordinator and service over the fake worker. The coordinator
// owns the service, menus, guide and windows, while the popover is owned here and built on the
// same coordinator, so an action in one host can be checked in the other. Call open() first; every
// other helper relies on what it builds, apart from settle() and fakes().
class DashboardViewsTest : public testing::AudioServiceTest {
protected:
    static void SetUpTestSuite() { lookApplication(); }

    void TearDown() override
    {
        popover.reset();
        coordinator.reset();
    }

    // Fakes in every slot, recording the flags each host gives.
    ViewSlots fakes()
    {
        ViewSlots s;
        const auto fake = [this](const char* name, SlotCall call) -> QWidget* {
            // Each creation adds an entry, even under a name already present, so two hosts that
            // build the same view are both counted.
            calls.emplace(name, call);
            auto* label = new QLabel(QString::fromUtf8(name));
            label->setObjectName(QStringLiteral("fake"));
            return label;
        };
        s.microphonePicker = [fake](AudioService&, bool compact) { return fake("MicrophonePicker", {compact, false}); };
        s.listenLiveToggle = [fake](AudioService&) { return fake("ListenLiveToggle", {}); };
        s.monitoringDestination = [fake](AudioService&, bool compact, bool stacked) {
            return fake("MonitoringDestination", {compact, stacked});
        };
        s.processingModePicker = [fake](AudioService&, bool compact) {
            return fake("ProcessingModePicker", {compact, false});
        };
        s.energyMenuControls = [this, fake](AudioService&, EnergyController&, std::function<void()> open) {
            // Keeps the callback that the popover gives its energy controls, so a test can call it
            // as those controls would.
            energyOpen = std::move(open);
            return fake("EnergyMenuControls", {});
        };
        s.energyPage = [fake](AudioService&, EnergyController&) { return fake("EnergyPage", {}); };
        s.settingsPage = [this, fake](AudioService&, AppCoordinator&) {
            // Counts creations, which tells a page made anew from one that is shown again.
            ++settingsMade;
            return fake("SettingsPage", {});
        };
        return s;
    }

    void open(CaptureSelectionMode mode = CaptureSelectionMode::selectedDevice, ViewSlots views = {})
    {
        // Anything the service should find in the store, and any change to the device list, must
        // be in place before this call.
        make(mode);
        AppCoordinator::Environment env;
        env.arguments = {"Orvane"};
        env.printLine = [this](std::string_view line) { lines.emplace_back(line); };
        env.hostSeconds = [this] { return host; };
        // Exit statuses are collected instead of ending the process, so a test can see both that a
        // quit finished and how.
        env.exit = [this](int status) { exits.push_back(status); };
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, nullptr, std::move(env));
        auto recordingMenus = std::make_unique<RecordingMenus>();
        menus = recordingMenus.get();
        coordinator->setMenus(std::move(recordingMenus));
        auto script = std::make_unique<MicGuide>(timers.factory());
        // The reference outlives the move below, since moving the unique_ptr hands over ownership
        // without moving the guide.
        MicGuide& guide = *script;
        coordinator->setGuide(std::move(script));
        // No store is passed, so the windows neither fit nor remember their size. The windows and
        // the popover get the same slot table, and so the fakes of both hosts end up in the same
        // record.
        auto made = std::make_unique<AppWindows>(*coordinator, guide, nullptr, views);
        windows = made.get();
        coordinator->setWindows(std::move(made));
        popover = std::make_unique<MenuControls>(audio(), *coordinator, views);
    }

    AudioService& audio() const { return coordinator->audio(); }

    // Processing on, the first engine report in.
    void live()
    {
        // The order is that of a real start: the request, the worker's completion, then a report
        // tagged with the session that this start opened.
        audio().start();
        worker->completeStart();
        worker->report(worker->lastSession(), liveSnapshot());
    }

    // Lets every posted layout request run.
    static void settle()
    {
        // Handling one layout request can post another to a parent or child, so a single round
        // might leave sizes half updated.
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // Opens the main window if needed and gives it a known size before handing out the view. The
    // reference is good only until the coordinator is reset.
    MainView& mainView(int width = 1280)
    {
        coordinator->showMain();
        windows->main()->resize(width, 850);
        settle();
        return *windows->mainView();
    }

    std::unique_ptr<AppCoordinator> coordinator;
    AppWindows* windows = nullptr;
    RecordingMenus* menus = nullptr;
    std::unique_ptr<MenuControls> popover;
    std::multimap<std::string, SlotCall> calls;
    std::function<void()> energyOpen;
    int settingsMade = 0;
    std::vector<int> exits;
};

TEST_F(DashboardViewsTest, EmptySlotsTakeNoRoomAndFakesGetEachHostsFlags)
{
    open();
    MainView& view = mainView();
    Dashboard& dash = *view.dashboardPage();
    // Covers the slots of both hosts before any of them has a view. The route panel's microphone
    // slot is exempt from the hidden check below.
    for (SlotHost* slot : {dash.routePanel().modeSlot(), dash.routePanel().microphoneSlot(), dash.listenLiveSlot(),
             dash.monitoringSlot(), popover->modeSlot(), popover->microphoneSlot(), popover->listenLiveSlot(),
             popover->monitoringSlot(), popover->energySlot()}) {
        SCOPED_TRACE(slot->objectName().toStdString());
        EXPECT_EQ(slot->view(), nullptr);
        if (slot != dash.routePanel().microphoneSlot()) {
            // isVisibleTo() asks whether the slot would show if its parent did. That matters for
            // the popover, which is never shown in these tests, so that isVisible() would be false
            // for everything in it.
            EXPECT_FALSE(slot->isVisibleTo(slot->parentWidget())) << "an empty slot is hidden";
        }
    }

    coordinator.reset();
    popover.reset();
    // Slot tables are handed over when the hosts are built, so trying the fakes takes a new
    // coordinator and a new popover.
    open(CaptureSelectionMode::selectedDevice, fakes());
    mainView();
    // Host, flags: the popover's are compact; the dashboard's headphone
    // output is compact and stacked, its pickers are not compact.
    const std::multiset<std::tuple<std::string, bool, bool>> expected{
        {"MicrophonePicker", false, false}, {"MicrophonePicker", true, false},
        {"ProcessingModePicker", false, false}, {"ProcessingModePicker", true, false},
        {"MonitoringDestination", true, true}, {"MonitoringDestination", true, false},
        {"ListenLiveToggle", false, false}, {"ListenLiveToggle", false, false},
        {"EnergyMenuControls", false, false}};
    // A multiset, because the two listen-live toggles carry equal flags and a plain set would
    // merge them into one.
    std::multiset<std::tuple<std::string, bool, bool>> seen;
    for (const auto& [name, call] : calls)
        seen.emplace(name, call.compact, call.stacked);
    // Neither an energy page nor a settings page is in the expected list, so building one while
    // the dashboard is showing fails here too.
    EXPECT_EQ(seen, expected);
    EXPECT_NE(popover->energySlot()->view(), nullptr);
    EXPECT_TRUE(popover->energySlot()->isVisibleTo(popover.get()));
}

TEST_F(DashboardViewsTest, SectionsSwitchPagesAndSettingsAreMadeAnewOnEveryEntry)
{
    open(CaptureSelectionMode::selectedDevice, fakes());
    MainView& view = mainView();
    // The navigation entries are, in order, dashboard, Test My Mic, energy and settings; the
    // indices below rely on that.
    EXPECT_EQ(view.page(), view.dashboardPage());
    EXPECT_TRUE(view.navigation()[0]->selected());
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(view.navigation()[0]);
    ASSERT_NE(first, nullptr);
    // Selection is checked through the accessibility interface as well, since the state a screen
    // reader hears is separate from the drawn one.
    EXPECT_TRUE(first->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(view.navigation()[3])->state().selected);
    // "Energy & Away" is read as written and makes no Alt shortcut.
    QAccessibleInterface* energy = QAccessible::queryAccessibleInterface(view.navigation()[2]);
    EXPECT_EQ(energy->text(QAccessible::Name), QStringLiteral("Energy & Away"));
    EXPECT_TRUE(QKeySequence::mnemonic(view.navigation()[2]->text()).isEmpty());
    DashboardLink& link = view.dashboardPage()->energyLink();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&link)->text(QAccessible::Name), QStringLiteral("Energy & Away"));
    EXPECT_TRUE(QKeySequence::mnemonic(link.text()).isEmpty());

    // Scrolls away from the top first, so that the zero expected after the switch is the work of
    // the page change.
    view.pageArea()->verticalScrollBar()->setValue(200);
    QTest::mouseClick(view.navigation()[3], Qt::LeftButton);
    EXPECT_EQ(coordinator->section(), Section::settings);
    EXPECT_EQ(view.page(), view.settingsSlot());
    EXPECT_TRUE(view.navigation()[3]->selected());
    EXPECT_FALSE(view.navigation()[0]->selected());
    EXPECT_EQ(view.pageArea()->verticalScrollBar()->value(), 0) << "back at the top";
    EXPECT_EQ(settingsMade, 1);

    QTest::mouseClick(view.navigation()[2], Qt::LeftButton);
    EXPECT_EQ(view.page(), view.energySlot());
    EXPECT_NE(view.energySlot()->view(), nullptr);
    // Settings is entered from energy here, so this is a second entry and has to build a second
    // page. The navigation button was used the first time; the coordinator's call must lead to the
    // same result.
    coordinator->showSettings();
    EXPECT_EQ(settingsMade, 2) << "a fresh settings page on each entry";

    // Test My Mic opens its window and leaves the section alone.
    QTest::mouseClick(view.navigation()[1], Qt::LeftButton);
    EXPECT_EQ(coordinator->section(), Section::settings);
    EXPECT_NE(windows->test(), nullptr);
    EXPECT_FALSE(view.navigation()[1]->selected());

    QTest::mouseClick(view.navigation()[0], Qt::LeftButton);
    EXPECT_EQ(view.page(), view.dashboardPage());
}

TEST_F(DashboardViewsTest, LeavingEnergyEndsAGuidedCheckButNeverTheInitialSectionOrEnergyItself)
{
    // The delivery device is saved before open(), so the service starts with an output chosen and
    // live() runs a delivering route and not a preview.
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    open();
    live();
    audio().beginGuidedCheck();
    // The policy saved for the length of a check serves as the sign that it is still running. It
    // is read again after each section change below.
    ASSERT_TRUE(audio().energy().savedCheckPolicy().has_value()) << "a guided check runs";
    // The check is already running when the view is created, so setting up the first section must
    // not be taken for leaving energy.
    mainView();
    EXPECT_TRUE(audio().energy().savedCheckPolicy().has_value()) << "the initial section cancels nothing";
    // A detour through another section makes the next line a real entry into energy. Neither
    // change may end the check.
    coordinator->setSection(Section::microphone);
    coordinator->setSection(Section::energy);
    EXPECT_TRUE(audio().energy().savedCheckPolicy().has_value()) << "entering energy cancels nothing";
    coordinator->setSection(Section::settings);
    EXPECT_FALSE(audio().energy().savedCheckPolicy().has_value());
    // The check ends as cancelled, with a message that gives the reason, and not as though it had
    // run to its end.
    EXPECT_EQ(audio().energy().timerCheck().phase, Phase::cancelled);
    EXPECT_EQ(audio().energy().timerCheck().message, MainView::leaveEnergyMessage.toStdString());
}

TEST_F(DashboardViewsTest, ResizingAcrossBreakpointsRearrangesTheSameWidgets)
{
    open(CaptureSelectionMode::selectedDevice, fakes());
    MainView& view = mainView(1280);
    Dashboard& dash = *view.dashboardPage();
    // The addresses of the meter and of the embedded view are kept from before the resizing.
    // Comparing them later shows that a new arrangement moves the existing widgets and does not
    // rebuild them, which would lose their state.
    MeterPairView* meter = &dash.meters().meters();
    QWidget* listenFake = dash.listenLiveSlot()->view();
    struct Case {
        int width;
        int sidebar;
        Dashboard::Arrangement arrangement;
        qreal titleSize;
    };
    // The page widths left after the sidebar and the 44 of margin are 1048, 828, 628 and 868. The
    // last case goes straight from compact back to wide, so the way back is tested as well as the
    // way down.
    const Case cases[] = {
        {1280, 188, Dashboard::Arrangement::wide, 38},
        {1040, 168, Dashboard::Arrangement::medium, 38},
        {840, 168, Dashboard::Arrangement::compact, 29},
        {1100, 188, Dashboard::Arrangement::wide, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        windows->main()->resize(c.width, 850);
        settle();
        // If the window did not take the requested width, every check after this one would be
        // about some other arrangement, so the test stops here.
        ASSERT_EQ(view.width(), c.width);
        EXPECT_EQ(view.sidebar()->width(), c.sidebar);
        EXPECT_EQ(dash.arrangement(), c.arrangement);
        EXPECT_EQ(&dash.meters().meters(), meter) << "the meter lives on";
        EXPECT_EQ(dash.listenLiveSlot()->view(), listenFake);
        EXPECT_EQ(dash.title().font().pixelSize(), int(c.titleSize));
        // The panels may sit in different containers depending on the arrangement, so their
        // positions are mapped to the dashboard before they are compared.
        const QRect levels(dash.levelsPanel()->mapTo(&dash, QPoint()), dash.levelsPanel()->size());
        const QRect route(dash.routePanel().mapTo(&dash, QPoint()), dash.routePanel().size());
        if (c.arrangement == Dashboard::Arrangement::wide) {
            EXPECT_EQ(levels.width(), Dashboard::columnWidth);
            EXPECT_GT(levels.left(), route.right()) << "levels beside the route panel";
        } else {
            EXPECT_GT(levels.top(), route.bottom()) << "levels under the route panel";
        }
        const QRect listening(dash.listeningPanel()->mapTo(&dash, QPoint()), dash.listeningPanel()->size());
        // In the medium arrangement the levels and listening panels share a row below the route
        // panel, so their tops must agree.
        if (c.arrangement == Dashboard::Arrangement::medium) {
            EXPECT_EQ(listening.top(), levels.top()) << "side by side";
        }
        const QRect first(dash.tile(0).mapTo(&dash, QPoint()), dash.tile(0).size());
        const QRect second(dash.tile(1).mapTo(&dash, QPoint()), dash.tile(1).size());
        if (c.arrangement == Dashboard::Arrangement::compact) {
            EXPECT_GT(second.top(), first.bottom()) << "tiles stacked";
        } else {
            EXPECT_EQ(second.top(), first.top()) << "tiles in a row";
        }
        // The two route nodes share the row equally.
        EXPECT_LE(std::abs(dash.routePanel().microphoneNode()->width() - dash.routePanel().deliveryNode()->width()), 1);
    }
}

TEST_F(DashboardViewsTest, DeliveryMenuShowsTheServiceChoiceAndARefusedChoiceSnapsBack)
{
    open();
    MainView& view = mainView();
    DeliveryDevicePicker& picker = view.dashboardPage()->routePanel().delivery();
    RoutePanel& route = view.dashboardPage()->routePanel();
    EXPECT_EQ(picker.label().title(), QStringLiteral("Preview only"));
    EXPECT_EQ(picker.accessibleDescription(), QStringLiteral("No delivery"));
    EXPECT_EQ(picker.accessibleName(), DeliveryDevicePicker::accessibleLabel);
    EXPECT_EQ(picker.toolTip(), DeliveryDevicePicker::help);
    EXPECT_EQ(route.deliveryCaptionLabel().text(), RoutePanel::previewCaption);
    const QList<QAction*> actions = picker.pullDownMenu()->actions();
    // Only the preview row and the loopback device are listed; the fixture's other devices cannot
    // take the delivery.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isChecked());

    actions[1]->trigger();
    EXPECT_EQ(audio().outputUID(), "BlackHole2ch_UID");
    EXPECT_EQ(picker.label().title(), QStringLiteral("BlackHole 2ch"));
    EXPECT_EQ(route.deliveryCaptionLabel().text(), RoutePanel::deliveryCaption);
    // The actions are fetched again after each choice, so these checks hold whether the picker
    // updates its rows or builds new ones.
    EXPECT_TRUE(picker.pullDownMenu()->actions()[1]->isChecked());
    EXPECT_FALSE(picker.pullDownMenu()->actions()[0]->isChecked());

    // While processing is requested the service ignores a choice: the menu
    // is disabled and a row that was triggered anyway loses its mark.
    audio().start();
    EXPECT_FALSE(picker.isEnabled());
    // Disabling the picker does not disable its actions, so the row can still be triggered from
    // code. A checkable action changes its own mark when triggered, before the service has agreed,
    // so the picker has to set the marks again from the service's unchanged uid.
    picker.pullDownMenu()->actions()[0]->trigger();
    EXPECT_EQ(audio().outputUID(), "BlackHole2ch_UID");
    EXPECT_FALSE(picker.pullDownMenu()->actions()[0]->isChecked());
    EXPECT_TRUE(picker.pullDownMenu()->actions()[1]->isChecked());
}

TEST_F(DashboardViewsTest, ProcessingButtonsStartAndStopWithTheirHostsTrigger)
{
    open();
    RoutePanel& route = mainView().dashboardPage()->routePanel();
    ProcessingButton& big = route.processingButton();
    MintButton& small = popover->processingButton();
    EXPECT_EQ(big.text(), QStringLiteral("Start processing"));
    EXPECT_EQ(small.text(), QStringLiteral("Start processing"));

    struct Case {
        QAbstractButton* start;
        QAbstractButton* stop;
        const char* trigger;
    };
    // Each case starts with one host's button and stops with the other's. The trigger must name
    // the host that stopped, so a value kept from the start would be caught.
    const Case cases[] = {{&big, &small, "popover.processing_button"}, {&small, &big, "main.processing_button"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        QTest::mouseClick(c.start, Qt::LeftButton);
        EXPECT_TRUE(audio().requested());
        EXPECT_EQ(big.text(), QStringLiteral("Stop processing"));
        EXPECT_EQ(big.state().symbol, QStringLiteral("stop.fill"));
        EXPECT_EQ(small.text(), QStringLiteral("Stop processing"));
        // The worker has not completed the start yet. A route that is slow to open can still be
        // given up.
        EXPECT_TRUE(big.isEnabled()) << "Stop stays available while the route opens";
        worker->completeStart();
        QTest::mouseClick(c.stop, Qt::LeftButton);
        // The stop has to complete before the next round, which starts processing again from the
        // resumable state this one leaves.
        worker->completeStop();
        ASSERT_TRUE(events.last("MANUAL_STOP").has_value());
        EXPECT_EQ(events.last("MANUAL_STOP")->fields.at("trigger"), c.trigger);
        // The second round therefore clicks a button that says Resume, so both ways of starting
        // are covered.
        EXPECT_EQ(small.text(), QStringLiteral("Resume processing")) << "a manual stop is a pause reason";
    }
}

TEST_F(DashboardViewsTest, TilesAndThePopoverBypassFollowEachOtherAndRestoreRecommended)
{
    open();
    Dashboard& dash = *mainView().dashboardPage();
    VoiceSwitch& bypass = dash.tile(2).toggle();
    EXPECT_EQ(bypass.accessibleName(), QStringLiteral("Bypass processing"));
    EXPECT_EQ(dash.tile(0).toggle().accessibleName(), QStringLiteral("Noise reduction"));

    // The click lands in the popover and the result is read from the dashboard. The two switches
    // are linked only through the service, so this checks that each follows it.
    QTest::mouseClick(&popover->bypassSwitch(), Qt::LeftButton);
    EXPECT_TRUE(audio().bypass());
    EXPECT_TRUE(bypass.isOn());
    // Noise reduction is on to begin with, so one click turns it off and gives the restore button
    // something to undo.
    QTest::mouseClick(&dash.tile(0).toggle(), Qt::LeftButton);
    EXPECT_FALSE(audio().noiseReduction());

    // Restoring sets fixed values and does not simply flip the switches: tile 1 was never touched
    // and must stay on, while bypass goes off in both hosts.
    QTest::mouseClick(&dash.restoreButton(), Qt::LeftButton);
    EXPECT_TRUE(dash.tile(0).toggle().isOn());
    EXPECT_TRUE(dash.tile(1).toggle().isOn());
    EXPECT_FALSE(bypass.isOn());
    EXPECT_FALSE(popover->bypassSwitch().isOn());
}

TEST_F(DashboardViewsTest, ResumeSwitchingAppearsOnlyInSelectedDeviceModeWhilePaused)
{
    struct Case {
        CaptureSelectionMode mode;
        bool paused;
        bool popoverShows;
    };
    // The two hosts follow different rules. The popover offers to resume only in selected-device
    // mode while switching is paused; the route panel looks at the paused state alone.
    const Case cases[] = {
        {CaptureSelectionMode::selectedDevice, false, false},
        {CaptureSelectionMode::selectedDevice, true, true},
        {CaptureSelectionMode::priority, true, false},
    };
    for (const Case& c : cases) {
        // Packs mode and paused into one number for the trace, with the last digit 1 for a paused
        // case.
        SCOPED_TRACE(int(c.mode) * 10 + c.paused);
        restart();
        // Smart switching needs its preferred and fallback devices in the store before open(), or
        // there would be nothing to pause.
        store.setBool("smartEnabled", true);
        store.setString("smartPreferredUID", desk.uid);
        store.setString("smartFallbackUID", builtIn.uid);
        open(c.mode);
        if (c.paused) {
            // A manual microphone choice pauses automatic switching.
            audio().chooseMicrophone(builtIn.uid);
        }
        RoutePanel& route = mainView().dashboardPage()->routePanel();
        // Only selected-device mode is held to the paused state the case asks for. In priority
        // mode the route panel is compared with whatever the service reports.
        if (c.mode == CaptureSelectionMode::selectedDevice) {
            ASSERT_EQ(audio().smartPaused(), c.paused);
        }
        EXPECT_EQ(popover->resumeButton().isVisibleTo(popover.get()), c.popoverShows);
        EXPECT_EQ(route.resumeButton().isVisibleTo(&route), audio().smartPaused());
        // The resume and settings buttons take turns: exactly one of them shows at any time.
        EXPECT_EQ(route.settingsButton().isVisibleTo(&route), !audio().smartPaused());
        EXPECT_EQ(route.settingsButton().accessibleName(), QStringLiteral("Microphone switching settings"));
        popover.reset();
        coordinator.reset();
    }
}

TEST_F(DashboardViewsTest, PopoverRowsOpenTheWindowsAndQuitRunsTheHandshake)
{
    open(CaptureSelectionMode::selectedDevice, fakes());
    EXPECT_EQ(popover->width(), MenuControls::fixedWidth);
    // Building the hosts may already have closed the menus, so the checks count from here and not
    // from zero.
    const int closedBefore = menus->closed;
    QTest::mouseClick(&popover->openButton(), Qt::LeftButton);
    EXPECT_NE(windows->main(), nullptr);
    EXPECT_EQ(menus->closed, closedBefore + 1) << "opening a window closes the popover";
    QTest::mouseClick(&popover->testButton(), Qt::LeftButton);
    EXPECT_NE(windows->test(), nullptr);
    EXPECT_EQ(menus->closed, closedBefore + 2);

    // The fake energy controls stored this callback when the popover was built; an empty one would
    // mean the popover passed nothing to them.
    ASSERT_TRUE(energyOpen);
    energyOpen();
    EXPECT_EQ(coordinator->section(), Section::energy);
    EXPECT_EQ(windows->mainView()->page(), windows->mainView()->energySlot());

    QTest::mouseClick(&popover->quitButton(), Qt::LeftButton);
    // The click only begins the shutdown. The coordinator waits for the engine, and the exit
    // status is recorded once the worker has reported its stop.
    EXPECT_TRUE(coordinator->terminating());
    worker->completeStop();
    EXPECT_EQ(exits, std::vector<int>{0}) << "the engine stopped: the quit ends with 0";
}

TEST_F(DashboardViewsTest, OutsideTextIsPlainAndTheRouteWarningFollowsTheNotice)
{
    // The name is changed before open(), so the service and every view built on it see only the
    // marked-up one. It holds both a tag and an ampersand, which Qt treats specially in different
    // places.
    devices[2].name = "<b>Loop</b> & Co";
    open();
    Dashboard& dash = *mainView().dashboardPage();
    RoutePanel& route = dash.routePanel();
    EXPECT_FALSE(route.routeWarning()->isVisibleTo(&route)) << "no notice, no warning row";
    audio().renameProcessed("<i>Studio</i>");
    dash.routePanel().delivery().pullDownMenu()->actions()[1]->trigger();
    // With automatic detection a label would take the tags for rich text and render them. Plain
    // text shows the characters exactly as the user or the device supplied them.
    EXPECT_EQ(dash.closing().textFormat(), Qt::PlainText);
    EXPECT_EQ(dash.closing().text(),
              QStringLiteral("<i>Studio</i> is your in-app name. Choose <b>Loop</b> & Co in your voice apps."));
    // Menu texts turn a single ampersand into a shortcut mark, so it is doubled here, while the
    // closing line above keeps it single. The tags need no treatment in a menu.
    EXPECT_EQ(route.delivery().pullDownMenu()->actions()[1]->text(), QStringLiteral("<b>Loop</b> && Co"));
    EXPECT_EQ(popover->status().textFormat(), Qt::PlainText);

    // A start the engine refuses leaves a route error: the warning shows
    // the status, and assistive technology hears what it is about.
    audio().start();
    // A completion that carries a message means that the start failed; success carries none.
    worker->completeStart(std::string("Device busy"));
    // The warning is compared with the notice the service holds and not with a fixed text, so its
    // wording can change without breaking this test. A missing notice is still reported as a
    // failure.
    if (const std::optional<std::string> notice = audio().routeNotice()) {
        EXPECT_TRUE(route.routeWarning()->isVisibleTo(&route));
        EXPECT_EQ(route.routeWarningText().text(), QString::fromStdString(*notice));
        EXPECT_EQ(route.routeWarningText().accessibleName(), QStringLiteral("Audio route: ") + QString::fromStdString(*notice));
    } else {
        ADD_FAILURE() << "a refused start leaves a route notice";
    }
}

} // namespace
} // namespace ov
