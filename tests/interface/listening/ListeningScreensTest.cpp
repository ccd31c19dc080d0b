// The picker, Listen Live and Test My Mic on a real X server: the picker's
// list and the consent alert opened from inside the status popover leave
// the popover open; screenshots of the open list, the headphone menu, the
// alert and Test My Mic's looks in both schemes, checked for clipped and
// overlapping text; and the whole Listen Live path end to end on the
// simulated audio system through the real windows.

#include "AppWindows.h"
#include "Appearance.h"
#include "DeviceMenuButton.h"
#include "LinkButton.h"
#include "ListenLiveToggle.h"
#include "MicTestView.h"
#include "MicrophonePicker.h"
#include "MonitoringDestination.h"
#include "PopoverHost.h"
#include "VoiceSwitchStyle.h"

#include "AppCoordinator.h"
#include "MicGuide.h"
#include "MintButtonStyle.h"
#include "ShellMenus.h"

#include "../../service/ServiceFeaturesFixture.h"
#include "../../service/SimulatedServiceFixture.h"
#include "LookApplication.h"
#include "ViewChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace ov {
namespace {

// Drives the microphone picker, the listening switch with its consent alert, and the microphone
// test window with real clicks, and checks both the widgets and the audio service behind them.
// PopoverTest puts the controls into a popover on a fixture service and rebuilds both for each
// scheme; MicTestWindowTest opens the window through a coordinator and moves the audio on with
// play. Settings go into the store before the service is made, and widgets are destroyed before
// the service they use. Popups and alerts are windows of their own, so saveScreen captures an area
// of the screen, while shoot renders one window alone. The colour scheme is shared and is set back
// to light after each test.
QString screenshotDir()
{
    return QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots");
}

// Used for both the trace messages and the screenshot names, so a failure can be matched to its
// picture.
const char* schemeName(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? "dark" : "light";
}

// The screen under `rect`, as the user sees it (popups and alerts included).
void saveScreen(const QRect& rect, const QString& name)
{
    QDir().mkpath(screenshotDir());
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen, which is what brings separate popup windows into the
    // picture.
    screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .save(screenshotDir() + QLatin1Char('/') + name);
}

// The window's content area in screen coordinates, without the window manager's frame. Rectangles
// of different windows can thus be united or compared.
QRect frameOf(const QWidget* window)
{
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// Runs the event loop for the given time, because popups open, close and repaint through events
// that arrive after the click has returned.
void settle(int ms = 150)
{
    QTest::qWait(ms);
}

class PopoverTest : public testing::ServiceFeaturesTest {
public:
    static void SetUpTestSuite() { lookApplication(); }

    void TearDown() override
    {
        // The popover's controls were built on the service, so they go first. Deleting is harmless
        // when a test has already done it, as the QPointer is then null.
        delete popover.data();
        service.reset();
        Appearance::apply(ColorScheme::light);
    }

    // The status popover with the compact picker and the Listen Live
    // controls, on a live route with USB Headphones chosen.
    void openPopover(ColorScheme scheme, const std::function<void(AudioService::Parameters&)>& edit = {},
                     bool live = true)
    {
        // Scheme and stored settings are in place before the service is made, and the service
        // before the widgets that take a reference to it.
        Appearance::apply(scheme);
        store.setString("monitorUID", headphones.uid);
        // With the notice not yet accepted, the first switch-on has to ask for consent, which the
        // alert checks depend on.
        store.setBool("monitoringUnityNoticeAccepted", false);
        makeService(edit);
        if (live)
            startLive();
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        picker = new MicrophonePicker(*service, true, content);
        toggle = new ListenLiveToggle(*service, content);
        destination = new MonitoringDestination(*service, true, false, content);
        column->addWidget(picker);
        column->addWidget(toggle);
        column->addWidget(destination);
        content->setFixedWidth(340);
        popover = new PopoverHost(content);
        // Stands in for a 24 px status icon at the top edge of the screen.
        popover->open(QRect(900, 0, 24, 24));
        ASSERT_TRUE(QTest::qWaitForWindowActive(popover.data()));
    }

    // Becomes null by itself when the popover is deleted, so it can be tested and deleted again at
    // any time.
    QPointer<PopoverHost> popover;
    // These three belong to the popover's content and die with it; openPopover sets them anew each
    // time.
    MicrophonePicker* picker = nullptr;
    ListenLiveToggle* toggle = nullptr;
    MonitoringDestination* destination = nullptr;
};

// The manual override's row carries its "Manual" badge; a short list still
// shows every row whole, without a scroll bar.
TEST_F(PopoverTest, AShortListWithTheManualBadgeNeedsNoScrolling)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        // Stored before openPopover makes the service, and confirmed through the service below,
        // since without the override there would be no badge to test.
        store.setString("manualInputOverrideUID", desk.uid);
        openPopover(
            scheme, [](AudioService::Parameters& p) { p.selectionMode = CaptureSelectionMode::priority; }, false);
        ASSERT_EQ(service->manualInputOverrideUID(), desk.uid);
        // The popover's compact picker, and the dashboard's in a window.
        QWidget window;
        window.resize(560, 120);
        auto* wide = new MicrophonePicker(*service, false, &window);
        // No layout manages this window, so the picker gets its place and its preferred height by
        // hand.
        wide->setGeometry(20, 20, 500, wide->sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Both pickers show the same service, so the same rows are checked in the narrow and the
        // wide form.
        for (MicrophonePicker* shown : {picker, wide}) {
            SCOPED_TRACE(shown->compact() ? "compact" : "dashboard");
            QTest::mouseClick(shown->button(), Qt::LeftButton);
            settle();
            ASSERT_NE(shown->content(), nullptr);
            QScrollArea* list = shown->content()->list();
            EXPECT_FALSE(list->verticalScrollBar()->isVisible());
            for (QAbstractButton* row : shown->content()->rows()) {
                // The row is moved into the viewport's coordinates and must fit completely: in a
                // viewport 200 px high, a row 40 px high at y = 170 ends at 210 and fails.
                const QRect inViewport(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
                EXPECT_TRUE(list->viewport()->rect().contains(inViewport)) << row->accessibleName().toStdString();
            }
            EXPECT_THAT(testing::clippedTexts(shown->popup()), ::testing::IsEmpty());
            saveScreen(frameOf(shown->popup()).adjusted(-8, -8, 8, 8),
                       QStringLiteral("picker-manual-") + QLatin1String(shown->compact() ? "compact-" : "dashboard-")
                           + QString::fromLatin1(schemeName(scheme)) + QStringLiteral(".png"));
            // Closes the list, so that the next picker is not clicked while this popup still holds
            // the mouse.
            QTest::keyClick(shown->popup(), Qt::Key_Escape);
            settle();
        }
        // The widgets go before the service; the next scheme then starts with a new pair.
        delete popover.data();
        service.reset();
        restart();
    }
}

TEST_F(PopoverTest, ListAndAlertOpenedInsideThePopoverKeepItOpen)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        openPopover(scheme);
        const QString suffix = QString::fromLatin1(schemeName(scheme)) + QStringLiteral(".png");

        QTest::mouseClick(picker->button(), Qt::LeftButton);
        settle();
        ASSERT_NE(picker->popup(), nullptr);
        EXPECT_TRUE(picker->popup()->isVisible());
        EXPECT_TRUE(popover->isVisible()) << "the list closed the popover";
        const QRect list = frameOf(picker->popup());
        // Compared in screen coordinates, as the list and the button are in different windows.
        EXPECT_GT(list.left(), frameOf(picker->button()).right()) << "the list opens beside the button's trailing edge";
        EXPECT_THAT(testing::clippedTexts(picker->popup()), ::testing::IsEmpty());
        EXPECT_THAT(testing::overlappingTexts(picker->popup()), ::testing::IsEmpty());
        saveScreen(frameOf(popover).united(list).adjusted(-8, -8, 8, 8), QStringLiteral("picker-open-") + suffix);

        // A click outside the list closes it and leaves the popover; a
        // click on the picker's button only closes it.
        const auto outside = [this](QWidget* target) {
            // An open popup receives clicks made outside it too, in its own coordinates. With the
            // popup at (1300, 100), a target point at (916, 204) becomes (-384, 104), which lies
            // outside its area.
            return picker->popup()->mapFromGlobal(target->mapToGlobal(QPoint(4, 4)));
        };
        // The button is the special case: the click that closes the list must not also count as a
        // click that opens it again.
        for (QWidget* target : {static_cast<QWidget*>(destination), static_cast<QWidget*>(picker->button())}) {
            QTest::mouseClick(picker->popup(), Qt::LeftButton, {}, outside(target));
            settle();
            EXPECT_EQ(picker->popup(), nullptr);
            EXPECT_FALSE(picker->showingInputs());
            EXPECT_TRUE(popover->isVisible());
            // Opens the list again, both for the next target and for the choice after the loop.
            QTest::mouseClick(picker->button(), Qt::LeftButton);
            settle();
            ASSERT_NE(picker->popup(), nullptr);
        }

        // A choice closes it too, also one the service ignores (the
        // microphone already in use).
        ASSERT_NE(picker->content(), nullptr);
        // The first row is the microphone already in use, so the service has nothing to change and
        // the picker must close the list on its own.
        QTest::mouseClick(picker->content()->rows().front(), Qt::LeftButton);
        settle();
        EXPECT_EQ(service->inputUID(), desk.uid);
        EXPECT_EQ(picker->popup(), nullptr);
        EXPECT_TRUE(popover->isVisible());

        // The headphone menu.
        QMenu* menu = destination->menu();
        // Set before the click, so the menu is captured and closed even if it runs its own event
        // loop until then. The menu is also the timer's context, so the timer cannot fire after
        // the menu is gone.
        QTimer::singleShot(250, menu, [menu, popover = popover, suffix] {
            if (popover)
                saveScreen(frameOf(popover).united(menu->geometry()).adjusted(-8, -8, 8, 8),
                           QStringLiteral("headphone-menu-") + suffix);
            menu->close();
        });
        QTest::mouseClick(destination->headphoneMenu(), Qt::LeftButton);
        // Longer than the timer's 250 ms, so the menu has been captured and closed by the next
        // check.
        settle(400);
        EXPECT_TRUE(popover->isVisible());

        // The consent alert.
        QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
        settle(300);
        QMessageBox* alert = toggle->alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_TRUE(popover->isVisible()) << "the alert closed the popover";
        // The switch stays off while the question is open; only a yes may turn it on.
        EXPECT_FALSE(toggle->toggle()->isOn());
        saveScreen(frameOf(popover).united(frameOf(alert)).adjusted(-8, -8, 8, 8),
                   QStringLiteral("consent-alert-") + suffix);
        // Cancel has to leave the service as it was, with no request to listen.
        alert->button(QMessageBox::Cancel)->click();
        settle();
        EXPECT_TRUE(popover->isVisible());
        EXPECT_FALSE(service->monitorRequested());

        // Closing the popover with an alert up cancels it.
        QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
        settle();
        ASSERT_NE(toggle->alert(), nullptr);
        // The alert is still up here. Closing the popover must withdraw the request in the
        // service, not just hide the alert.
        popover->close();
        settle();
        EXPECT_FALSE(service->pendingMonitoringConsent());
        delete popover.data();
        service.reset();
        restart();
    }
}

// Each call does nothing and there is no popover window, so the coordinator runs here without a
// status item.
struct RecordingMenus final : ShellMenus {
    void makeMenus() override {}
    void makeStatusItem() override {}
    QWidget* popoverWindow() const override { return nullptr; }
    void closePopover() override {}
};

// The real Test My Mic window through the coordinator, on the real engine
// and the simulated audio system (its "USB Headset" is known headphones).
class MicTestWindowTest : public testing::SimulatedServiceRig {
public:
    static void SetUpTestSuite() { lookApplication(); }

    void SetUp() override
    {
        // All four settings are stored before open() makes the service: the headphones, the
        // consent not yet given, the microphone and the output.
        store.setString("monitorUID", "USBHeadset:0d8c:0014:1");
        store.setBool("monitoringUnityNoticeAccepted", false);
        store.setString("selectedInputUID", "BuiltInMicrophoneDevice");
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
    }

    void TearDown() override
    {
        if (coordinator) {
            // Stops the route and lets a little simulated time pass, so the stop can run through
            // before the coordinator and its service are destroyed.
            coordinator->audio().stop("test.end");
            play(0.2);
        }
        coordinator.reset();
        Appearance::apply(ColorScheme::light);
    }

    // Builds the program's core as far as the test window needs it and shows that window. The
    // service moves into the coordinator, so tests reach it through coordinator->audio()
    // afterwards.
    AppWindows& open()
    {
        makeService(CaptureSelectionMode::selectedDevice);
        AppCoordinator::Environment env;
        env.arguments = {"Orvane"};
        // Output is dropped and exit does nothing, so neither hook can disturb the test program.
        env.printLine = [](std::string_view) {};
        env.exit = [](int) {};
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, &store, std::move(env));
        coordinator->setMenus(std::make_unique<RecordingMenus>());
        auto script = std::make_unique<MicGuide>(guideTimers.factory());
        // The plain pointers are taken before ownership moves to the coordinator and are valid
        // only as long as it lives.
        guide = script.get();
        coordinator->setGuide(std::move(script));
        auto made = std::make_unique<AppWindows>(*coordinator, *guide, nullptr);
        windows = made.get();
        coordinator->setWindows(std::move(made));
        coordinator->showTest();
        // The view is looked up after showTest, once the window is there; the test checks the
        // result for null.
        view = windows->test()->findChild<MicTestView*>();
        return *windows;
    }

    // Checks the texts and saves the window's own rendering. Other windows on top of it do not
    // show, which is why the alert is captured with saveScreen instead.
    void shoot(const QString& name)
    {
        settle(300); // the switches' 0.12 s animation
        QWidget* window = windows->test();
        EXPECT_THAT(testing::clippedTexts(window), ::testing::IsEmpty()) << name.toStdString();
        EXPECT_THAT(testing::overlappingTexts(window), ::testing::IsEmpty()) << name.toStdString();
        QDir().mkpath(screenshotDir());
        window->grab().save(screenshotDir() + QLatin1Char('/') + name);
    }

    // The guide's clock moves only when a test fires it. Declared before the coordinator, so it
    // outlives the guide that uses it.
    testing::ManualTimers guideTimers;
    std::unique_ptr<AppCoordinator> coordinator;
    MicGuide* guide = nullptr;
    AppWindows* windows = nullptr;
    MicTestView* view = nullptr;
};

TEST_F(MicTestWindowTest, ListenLiveEndToEndAndTheWindowsLooks)
{
    open();
    ASSERT_NE(view, nullptr);
    AudioService& audio = coordinator->audio();
    QWidget* window = windows->test();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::apply(scheme);
        shoot(QStringLiteral("mic-test-stopped-%1.png").arg(QLatin1String(schemeName(scheme))));
    }
    Appearance::apply(ColorScheme::light);
    // The guided check is not on offer while processing is stopped.
    EXPECT_FALSE(view->guideButton()->isEnabled());

    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    // Moves the simulated audio on by 1.5 s, time enough for the route to start.
    play(1.5);
    ASSERT_TRUE(audio.isRunning()) << audio.status();
    EXPECT_FALSE(view->startButton()->isVisible());
    ListenLiveToggle* toggle = view->listenLive();
    ASSERT_TRUE(toggle->toggle()->isEnabled());

    // First activation: the full-level alert; "Listen live" turns it on at 100%.
    QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
    settle();
    QMessageBox* alert = toggle->alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), "Listen at full app level?");
    EXPECT_TRUE(alert->informativeText().endsWith(
        QStringLiteral("Listening through USB Headset, with a short fade-in. Nothing is recorded.")));
    window->activateWindow();
    QDir().mkpath(screenshotDir());
    saveScreen(frameOf(window).united(frameOf(alert)), QStringLiteral("mic-test-consent-light.png"));
    // The default button is the one that agrees, so pressing Return would do the same as this
    // click.
    QTest::mouseClick(alert->defaultButton(), Qt::LeftButton);
    play(0.5);
    // The request, the switch and the level are checked apart, since each is shown by a different
    // object.
    EXPECT_TRUE(audio.monitorRequested());
    EXPECT_TRUE(toggle->toggle()->isOn());
    EXPECT_EQ(view->destination()->percentLabel()->text().toStdString(), "100%");
    EXPECT_TRUE(view->destination()->slider()->isEnabled());

    // The guide, during its run.
    QTest::mouseClick(view->guideButton(), Qt::LeftButton);
    // No guide timer is fired during these checks, so the guide stays on its first step for both
    // screenshots.
    EXPECT_EQ(view->stepTitle()->text().toStdString(), "A moment of quiet");
    EXPECT_EQ(view->stepLine()->text().toStdString(), "Step 1 of 6");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::apply(scheme);
        shoot(QStringLiteral("mic-test-guide-%1.png").arg(QLatin1String(schemeName(scheme))));
    }
    Appearance::apply(ColorScheme::light);
    // Ending early offers a fresh start, unlike a finished run, which offers another try.
    QTest::mouseClick(view->endButton(), Qt::LeftButton);
    EXPECT_EQ(view->guideButton()->text().toStdString(), "Start guided check");

    // Off: 0% and a disabled slider; on again: no alert.
    QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
    EXPECT_FALSE(audio.monitorRequested());
    EXPECT_EQ(view->destination()->percentLabel()->text().toStdString(), "0%");
    EXPECT_FALSE(view->destination()->slider()->isEnabled());
    QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
    settle();
    // The consent given above is remembered, so the second switch-on goes straight through.
    EXPECT_EQ(toggle->alert(), nullptr);
    play(0.5);
    EXPECT_TRUE(audio.monitorRequested());

    // A finished run, in both schemes.
    view->guideButton()->click();
    // Fires 45 ticks by hand, enough to take the guide through all its steps without waiting in
    // real time.
    for (int i = 0; i < 45; ++i)
        guideTimers.fire(MicGuide::tickSeconds);
    EXPECT_EQ(view->guideButton()->text().toStdString(), "Try the guide again");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::apply(scheme);
        shoot(QStringLiteral("mic-test-done-%1.png").arg(QLatin1String(schemeName(scheme))));
    }
    Appearance::apply(ColorScheme::light);

    // Closing the window turns Listen Live off everywhere; processing runs on.
    ListenLiveToggle elsewhere(audio);
    // A second switch on the same service, in no window: it shows that the state comes from the
    // service and not from the switch that was clicked.
    ASSERT_TRUE(elsewhere.toggle()->isOn());
    window->close();
    // Gives the simulated audio time to carry out the switch-off before the service is asked.
    play(0.3);
    EXPECT_FALSE(audio.monitorRequested());
    EXPECT_FALSE(elsewhere.toggle()->isOn());
    EXPECT_EQ(audio.monitorMessage(), "Listening is off. Your other apps are unchanged.");
    // Listening is separate from processing, so the route must outlive the window.
    EXPECT_TRUE(audio.isRunning());

    // Reopened: the same view.
    coordinator->showTest();
    // The same pointer means that closing hid the window without destroying its view.
    EXPECT_EQ(windows->test()->findChild<MicTestView*>(), view);
}

} // namespace
} // namespace ov
