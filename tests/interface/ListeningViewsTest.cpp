// The microphone picker, the Listen Live controls and the Test My Mic
// content on a service with a fake engine: what they show for the
// service's state, what they call, and that refused changes snap back.

#include "ListenLiveToggle.h"
#include "MicTestView.h"
#include "MicrophonePicker.h"
#include "MonitoringDestination.h"

#include "ContainerButton.h"
#include "DeviceMenuButton.h"
#include "DeviceMenuLabel.h"
#include "LinkButton.h"
#include "LookAccessibility.h"
#include "MicGuide.h"
#include "MintButtonStyle.h"
#include "SymbolView.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include "../service/ServiceFeaturesFixture.h"
#include "LookApplication.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

#include <memory>

namespace ov {
namespace {

// toStdString() gives UTF-8, so the literals with an ellipsis or a curly apostrophe compare byte
// for byte with what the widgets show.
std::string text(const QString& value)
{
    return value.toStdString();
}

// Goes through Qt's accessibility interface, as a screen reader would, not through the widget's
// own getters. A widget without an interface yields an empty string, so a comparison with a real
// value fails without a crash.
std::string accessibleValue(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Value).toStdString() : std::string();
}

std::string accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
}

// The views built here take the service by reference and follow its changes, so the service has to
// outlive them. Views on the stack end with the test body; those passed to show() live in `window`
// until TearDown().
class ListeningViewsTest : public testing::ServiceFeaturesTest {
public:
    // Runs once ahead of the suite's first test, before any of its widgets is built.
    static void SetUpTestSuite() { lookApplication(); }

    void TearDown() override
    {
        // The window goes first: deleting it deletes the view it owns, which still refers to the
        // service destroyed on the next line.
        window.reset();
        service.reset();
    }

    // A live route with `monitor` chosen for Listen Live.
    void liveWith(const AudioDevice& monitor, bool noticeAccepted)
    {
        // Both settings are stored before makeService(), so that the new service starts with them.
        // With the notice accepted, headphones that are recognised start without an alert, while
        // an output such as Studio DAC is still asked about.
        store.setString("monitorUID", monitor.uid);
        store.setBool("monitoringUnityNoticeAccepted", noticeAccepted);
        makeService();
        startLive();
    }

    // Puts the view in a real, shown window, which the tests need for hiding it and for finding
    // alerts. The window takes ownership, so callers pass a plain `new` and never delete the view
    // unless that is what they test.
    template <typename View> View* show(View* view)
    {
        // Replacing the window destroys the previous one with its view, so pointers from an
        // earlier show() in the same test are dead after this.
        window = std::make_unique<QWidget>();
        window->resize(520, 400);
        view->setParent(window.get());
        // No layout manages the view, so it needs an explicit size; the height comes from its own
        // hint.
        view->resize(500, view->sizeHint().height());
        window->show();
        return view;
    }

    // Searches all the window's descendants, so it finds the alert whichever widget in the window
    // is its parent. Null means that no alert exists, or that show() has not been called.
    QMessageBox* openAlert() const { return window ? window->findChild<QMessageBox*>() : nullptr; }

    std::unique_ptr<QWidget> window;
};

TEST(MicrophonePickerRules, ListHeightFooterAndRowValues)
{
    // Rows count 48 each up to four, 4 * 48 = 192. A fifth would make 240, but the height stops at
    // 210 and the rest has to scroll.
    const std::pair<int, int> heights[] = {{0, 0}, {1, 48}, {3, 144}, {4, 192}, {5, 210}, {6, 210}};
    for (const auto& [choices, height] : heights)
        EXPECT_EQ(MicrophonePickerContent::listHeight(choices), height) << choices << " choices";

    struct Footer {
        bool busy;
        bool automatic;
        const char* begins;
    };
    // Busy wins over the mode: both busy rows expect the same sentence. The comparison covers just
    // the beginning, so the last text may stop in mid-sentence.
    const Footer footers[] = {
        {true, true, "Switching microphone…"},
        {true, false, "Switching microphone…"},
        {false, true, "Choose a mic for a manual override. The checkmark marks live capture."},
        {false, false, "Manual override saved. If disconnected, use your saved priority fallback"},
    };
    for (const Footer& f : footers)
        EXPECT_TRUE(text(MicrophonePickerContent::footerText(f.busy, f.automatic)).starts_with(f.begins))
            << f.busy << f.automatic;

    struct Value {
        bool active;
        bool manual;
        const char* value;
    };
    // The two flags are independent: `active` picks the first part, and `manual` appends the
    // override to either.
    const Value values[] = {
        {true, false, "Active input"},
        {false, false, "Not capturing"},
        {true, true, "Active input, Manual override"},
        {false, true, "Not capturing, Manual override"},
    };
    for (const Value& v : values)
        EXPECT_EQ(text(MicrophonePickerContent::rowValue({"uid", "Name", v.active, v.manual})), v.value);
}

TEST(MicrophonePickerRules, PopupOpensBesideTheButtonInsideTheScreen)
{
    // The numbers fit a gap of 6 and centring on the button. To the right, 100 + 200 + 6 = 306.
    // QRect::center() of a button at y 300 with height 40 is 319, since its last row is 339, and
    // 319 - 200 = 119.
    const QRect screen(0, 0, 1000, 800);
    const QSize popup(300, 400);
    struct Case {
        const char* name;
        QRect button;
        QPoint at;
    };
    // Flipped: 906 + 300 would pass 1000, so x is 700 - 6 - 300 = 394. Top: 29 - 200 is negative
    // and becomes 0. Bottom: 779 - 200 = 579 would end at 979, so y is 800 - 400 = 400. With no
    // room on either side, x falls back to the screen's left edge.
    const Case cases[] = {
        {"room on the right", QRect(100, 300, 200, 40), QPoint(306, 119)},
        {"flipped at the right edge", QRect(700, 300, 200, 40), QPoint(394, 119)},
        {"clamped at the top", QRect(100, 10, 200, 40), QPoint(306, 0)},
        {"clamped at the bottom", QRect(100, 760, 200, 40), QPoint(306, 400)},
        {"no room either side", QRect(0, 300, 1000, 40), QPoint(0, 119)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MicrophonePicker::popupPlacement(popup, c.button, screen), c.at) << c.name;
}

TEST_F(ListeningViewsTest, PickerTitleFollowsTheSelectedInput)
{
    struct Case {
        const char* uid;
        const char* title;
    };
    // The three states of a saved choice: connected, nothing saved, and a saved uid that no device
    // in the list has. The last two get different titles.
    const Case cases[] = {
        {"usb-desk", "Desk Mic"},
        {"", "Connect a microphone"},
        {"usb-unplugged", "Microphone disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        store.setString("selectedInputUID", c.uid);
        // Each case gets a new service, so the stored uid is read afresh. The pickers are local to
        // the inner loop and are gone before the next service replaces this one.
        makeService();
        for (const bool compact : {true, false}) {
            MicrophonePicker picker(*service, compact);
            EXPECT_EQ(text(picker.title()), c.title);
            EXPECT_EQ(accessibleName(picker.button()), "Choose input microphone");
            // The spoken value joins the title and the service's switching status, so a screen
            // reader user hears both from the closed button.
            EXPECT_EQ(accessibleValue(picker.button()), std::string(c.title) + ". " + service->switchingStatus());
        }
    }
}

TEST_F(ListeningViewsTest, OpeningRefreshesTheListAndAChoiceCallsTheServiceAndCloses)
{
    makeService(); // priority mode picks; selected-device mode takes the choice directly
    auto* picker = show(new MicrophonePicker(*service, true));
    const AudioDevice studio = testing::microphone(30, "usb-studio", "Studio Mic");
    devices.push_back(studio);
    // The fake device list has changed, but the service has not looked yet. This proves that the
    // name found below comes from the refresh done on opening.
    EXPECT_EQ(service->microphoneName(studio.uid), "Unavailable microphone");

    picker->button()->click();
    ASSERT_NE(picker->content(), nullptr);
    EXPECT_TRUE(picker->showingInputs());
    std::vector<std::string> names;
    for (QAbstractButton* row : picker->content()->rows())
        names.push_back(accessibleName(row));
    // The order is checked as well as the names, because the clicks below pick rows by index.
    EXPECT_EQ(names, (std::vector<std::string>{"Desk Mic", "MacBook Microphone", "Studio Mic"}));
    EXPECT_EQ(picker->content()->list()->height(), 144);
    EXPECT_EQ(accessibleValue(picker->content()->automaticRow()), "Selected");

    // Rows stay the same widgets while the list changes under them.
    QAbstractButton* deskRow = picker->content()->rows().front();
    // Removes Studio Mic, which was appended last. The refresh then reaches the open list through
    // the service, without closing and reopening it.
    devices.pop_back();
    service->refresh();
    // Asserted, not just expected, because the next lines index into the rows.
    ASSERT_EQ(picker->content()->rows().size(), 2u);
    EXPECT_EQ(picker->content()->rows().front(), deskRow);

    picker->content()->rows()[1]->click();
    EXPECT_EQ(service->inputUID(), builtIn.uid);
    EXPECT_FALSE(picker->showingInputs());
    // Closing drops the content, so row pointers taken before this must not be used again; each
    // reopening has to fetch its rows anew.
    EXPECT_EQ(picker->content(), nullptr);
    EXPECT_EQ(text(picker->title()), "MacBook Microphone");

    // Automatic is ignored in selected-device mode; the list closes all the same.
    picker->button()->click();
    picker->content()->automaticRow()->click();
    EXPECT_FALSE(picker->showingInputs());
    EXPECT_EQ(service->inputUID(), builtIn.uid);

    // Hiding the picker closes the list with it.
    picker->button()->click();
    window->hide();
    EXPECT_FALSE(picker->showingInputs());
}

TEST_F(ListeningViewsTest, PickerWithoutMicrophonesAndWhileBusy)
{
    // A loopback device is an input but not a physical microphone, so a list holding just that one
    // counts as empty.
    devices = {testing::loopbackDevice()};
    store.setString("selectedInputUID", "");
    makeService();
    // The content can be built on its own, without a picker or a popup around it. isHidden() reads
    // the explicit hidden flag, so it works although nothing here is shown on screen.
    MicrophonePickerContent empty(*service, {});
    EXPECT_TRUE(empty.list()->isHidden());
    EXPECT_FALSE(empty.emptyLabel()->isHidden());
    EXPECT_EQ(text(empty.emptyLabel()->text()), "No physical microphones available.");

    service.reset();
    devices = {desk, builtIn, testing::loopbackDevice()};
    store.setString("selectedInputUID", desk.uid);
    makeService();
    // The fake engine finishes a start when completeStart() is called, which lets the test hold
    // the service in the busy state for as long as it needs.
    service->start(); // busy until the engine completes the start
    ASSERT_TRUE(service->busy());
    MicrophonePickerContent busy(*service, {});
    EXPECT_FALSE(busy.automaticRow()->isEnabled());
    for (QAbstractButton* row : busy.rows())
        EXPECT_FALSE(row->isEnabled());
    EXPECT_EQ(text(busy.footer()->text()), "Switching microphone…");
    // The same content object has to follow the change: its rows become usable again and the busy
    // footer goes, without being rebuilt by the caller.
    worker->completeStart();
    EXPECT_TRUE(busy.automaticRow()->isEnabled());
    EXPECT_NE(text(busy.footer()->text()), "Switching microphone…");
}

TEST_F(ListeningViewsTest, OutsideNamesShowAsTyped)
{
    // The two names test different traps. A QLabel left on automatic format would render the tags
    // as bold text, while menus take a single '&' as a shortcut marker and swallow it.
    const AudioDevice markup = testing::microphone(31, "usb-markup", "<b>x</b>");
    const AudioDevice ampersand = testing::headphoneOutput(62, "usb-rd", "R&D");
    devices = {markup, testing::loopbackDevice(), ampersand};
    store.setString("selectedInputUID", markup.uid);
    liveWith(ampersand, true);

    MicrophonePicker compact(*service, true);
    MicrophonePicker full(*service, false);
    for (MicrophonePicker* picker : {&compact, &full}) {
        EXPECT_EQ(text(picker->title()), "<b>x</b>");
        EXPECT_TRUE(accessibleValue(picker->button()).starts_with("<b>x</b>. "));
        // Checking the format of every label, not just the text, matters because text() returns
        // the raw string even when the label draws it as rich text.
        for (QLabel* label : picker->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text(label->text());
    }
    EXPECT_EQ(text(compact.findChildren<QLabel*>().front()->text()), "<b>x</b>");
    MicrophonePickerContent list(*service, {});
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(accessibleName(list.rows().front()), "<b>x</b>");
    const auto rowLabel = list.rows().front()->findChild<WrappingLabel*>();
    EXPECT_EQ(text(rowLabel->text()), "<b>x</b>");
    EXPECT_EQ(rowLabel->textFormat(), Qt::PlainText);

    MonitoringDestination destination(*service, false, false);
    EXPECT_EQ(text(destination.headphoneMenu()->title()), "R&D");
    EXPECT_EQ(accessibleValue(destination.headphoneMenu()), "R&D");
    std::vector<std::string> actions;
    // action->text() is the stored string, before Qt turns the doubled '&' back into one for
    // display.
    for (QAction* action : destination.menu()->actions())
        actions.push_back(text(action->text()));
    // A doubled '&' shows as one.
    EXPECT_EQ(actions, (std::vector<std::string>{"Choose headphones", "R&&D · confirm headphones"}));

    ListenLiveToggle* toggle = show(new ListenLiveToggle(*service));
    // The notice is already accepted, but the service still asks, because it does not recognise
    // this output as headphones.
    toggle->toggle()->click();
    QMessageBox* alert = openAlert();
    ASSERT_NE(alert, nullptr);
    // QMessageBox has no accessor for this label, so it is found by the object name Qt gives it
    // internally. The assertion below keeps a missing label from turning into a null dereference.
    auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text(informative->text()).starts_with("Orvane cannot identify R&D as headphones."));
    alert->reject();
}

TEST(ListenLiveRules, ConsentTitleAndMessage)
{
    const AudioDevice headphones = testing::headphoneOutput(60, "usb-headphones", "USB Headphones");
    const AudioDevice dac = testing::headphoneOutput(61, "usb-dac", "Studio DAC");
    // Ends in a blank line because the device's own paragraph is appended directly to it.
    const std::string fullLevel = "Listening starts at 100% Orvane volume: unity gain, with no extra amplification. "
                                  "Keep your headphone hardware or Mac volume comfortable before continuing. You can "
                                  "lower the app slider immediately. This does not change system volume or the "
                                  "microphone level sent to your apps.\n\n";
    const std::string through = "Listening through USB Headphones, with a short fade-in. Nothing is recorded.";
    const std::string confirm = "Orvane cannot identify Studio DAC as headphones. Continue only if headphones, not "
                                "speakers, are connected to that output.";
    struct Case {
        bool fullLevelNotice;
        const AudioDevice& device;
        const char* title;
        std::string message;
    };
    // The two inputs act separately: the notice flag picks the title and puts the volume paragraph
    // in front, and the device decides between the plain sentence and the request to confirm.
    const Case cases[] = {
        {true, headphones, "Listen at full app level?", fullLevel + through},
        {true, dac, "Listen at full app level?", fullLevel + confirm},
        {false, headphones, "Are headphones connected?", through},
        {false, dac, "Are headphones connected?", confirm},
    };
    for (const Case& c : cases) {
        // The id is random because neither text depends on it.
        const MonitoringConsent consent{Uuid::random(), c.device, c.fullLevelNotice};
        EXPECT_EQ(text(ListenLiveToggle::consentTitle(consent)), c.title) << c.device.name;
        EXPECT_EQ(text(ListenLiveToggle::consentMessage(consent)), c.message) << c.device.name;
    }
}

TEST_F(ListeningViewsTest, TheSwitchShowsTheServiceThroughTheAlert)
{
    liveWith(headphones, false);
    ListenLiveToggle* toggle = show(new ListenLiveToggle(*service));
    EXPECT_TRUE(toggle->toggle()->isEnabled());

    // Up: the switch stays off. Cancel: still off, no new message.
    toggle->toggle()->click();
    ASSERT_NE(openAlert(), nullptr);
    // The click alone must not flip the switch: it shows what the service has been asked to do,
    // and nothing is requested until the alert is confirmed.
    EXPECT_FALSE(toggle->toggle()->isOn());
    EXPECT_EQ(text(openAlert()->text()), "Listen at full app level?");
    EXPECT_EQ(openAlert()->windowModality(), Qt::WindowModal);
    // Kept from before Cancel, so the comparison below can show that cancelling leaves the message
    // as it was.
    const std::string message = service->monitorMessage();
    openAlert()->button(QMessageBox::Cancel)->click();
    // Lets posted events run, so that the alert's removal is finished before the window is
    // searched for it again.
    QCoreApplication::processEvents();
    EXPECT_EQ(openAlert(), nullptr);
    EXPECT_FALSE(toggle->toggle()->isOn());
    EXPECT_FALSE(service->pendingMonitoringConsent());
    EXPECT_EQ(service->monitorMessage(), message);

    // Confirmed: on.
    toggle->toggle()->click();
    ASSERT_NE(openAlert(), nullptr);
    // The default button is the one that confirms, so pressing Return in the alert starts
    // listening.
    static_cast<QAbstractButton*>(openAlert()->defaultButton())->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->monitorRequested());
    EXPECT_TRUE(toggle->toggle()->isOn());

    // Off, then on again: the notice was accepted, so no alert.
    toggle->toggle()->click();
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_EQ(service->monitorMessage(), "Listening is off. Your other apps are unchanged.");
    toggle->toggle()->click();
    EXPECT_EQ(openAlert(), nullptr);
    EXPECT_TRUE(toggle->toggle()->isOn());
}

TEST_F(ListeningViewsTest, ARefusedOrWithdrawnConsentLeavesTheSwitchOff)
{
    // The notice is already accepted, so the one reason left to ask is the unrecognised output.
    // That holds for every attempt, which is why each click below brings up an alert again.
    liveWith(dac, true);
    ListenLiveToggle* toggle = show(new ListenLiveToggle(*service));

    // The output changes while the alert is up: the service refuses at confirm.
    toggle->toggle()->click();
    ASSERT_NE(openAlert(), nullptr);
    // The uid stays the same and just the name changes. The refusal below shows that the service
    // compares more than the uid with the device the user was asked about.
    for (AudioDevice& device : devices)
        if (device.uid == dac.uid)
            device.name = "Studio DAC (renamed)";
    service->refresh();
    // The refresh leaves the alert up; the mismatch is found when the user confirms.
    ASSERT_NE(openAlert(), nullptr);
    static_cast<QAbstractButton*>(openAlert()->defaultButton())->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(service->monitorMessage(), "Headphones changed. Check your selection and enable listening again.");
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_FALSE(toggle->toggle()->isOn());

    // The service drops the consent by itself (Listen Live stopped): the
    // alert goes with it.
    toggle->toggle()->click();
    ASSERT_NE(openAlert(), nullptr);
    service->stopMonitoring("Listening is off. Your other apps are unchanged.");
    QCoreApplication::processEvents();
    EXPECT_EQ(openAlert(), nullptr);

    // The alert's window hides: the question is cancelled.
    toggle->toggle()->click();
    ASSERT_NE(openAlert(), nullptr);
    ASSERT_TRUE(service->pendingMonitoringConsent());
    // Hiding has to withdraw the question from the service too. Otherwise a consent would stay
    // pending with no alert left to answer it.
    window->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(service->pendingMonitoringConsent());
    EXPECT_FALSE(toggle->toggle()->isOn());
}

TEST_F(ListeningViewsTest, TheAlertOutlivesTheViewThatOpenedIt)
{
    liveWith(headphones, false);
    ListenLiveToggle* toggle = show(new ListenLiveToggle(*service));
    toggle->toggle()->click();
    // QPointer turns null when its object is deleted, so the assertion after deleting the toggle
    // can tell a living alert from a dangling pointer.
    QPointer<QMessageBox> alert = openAlert();
    ASSERT_TRUE(alert);
    // The alert survives because it does not belong to the toggle. Its confirm handler therefore
    // must not touch the toggle, and has to reach the service by another way.
    delete toggle; // the dashboard rearranged its panels
    ASSERT_TRUE(alert);
    static_cast<QAbstractButton*>(alert->defaultButton())->click();
    EXPECT_TRUE(service->monitorRequested());
}

TEST_F(ListeningViewsTest, SwitchIsDisabledOnlyWhenOffAndUnavailable)
{
    makeService(); // no headphones chosen, processing stopped
    ListenLiveToggle toggle(*service);
    EXPECT_FALSE(toggle.toggle()->isEnabled());
    // The literal is exactly 42 characters long and stops in mid-word; change the count together
    // with the text.
    EXPECT_EQ(text(toggle.toggle()->toolTip()).substr(0, 42), "Hear your processed microphone through hea");
}

TEST(MonitoringDestinationRules, ReadoutAndCompactStatus)
{
    // 0.125 is exactly 12.5 percent and must read 13, so halves round up; rounding to even would
    // give 12.
    const std::pair<float, const char*> readouts[] = {{0.0f, "0%"}, {0.125f, "13%"}, {0.5f, "50%"}, {1.0f, "100%"}};
    for (const auto& [volume, shown] : readouts) {
        EXPECT_EQ(text(MonitoringDestination::readout(volume)), shown);
        // Builds the spoken value from the readout by dropping the '%': "13%" becomes "13 percent,
        // app volume only". The two must therefore round alike.
        EXPECT_EQ(text(MonitoringDestination::volumeValue(volume)),
                  std::string(shown).substr(0, std::string(shown).size() - 1) + " percent, app volume only");
    }

    struct Case {
        const char* message;
        bool requested;
        bool selected;
        bool shown;
    };
    // The status line is shown for a message that is not an off sentence, while Listen Live is off
    // and headphones are selected. The second "Headphones changed" row differs just in the
    // selection, and that alone hides it.
    const Case cases[] = {
        {"Listening is off. Your other apps are unchanged.", false, true, false},
        {"Listening is off. Choose headphones to test your mic.", false, true, false},
        {"Headphones changed. Check your selection and enable listening again.", false, true, true},
        {"Headphones changed. Check your selection and enable listening again.", false, false, false},
        {"Listening through USB Headphones. Your apps’ microphone level is unchanged.", true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitoringDestination::compactShowsStatus(c.message, c.requested, c.selected), c.shown) << c.message;
}

TEST_F(ListeningViewsTest, HeadphoneMenuEntriesAndTitle)
{
    struct Case {
        const char* name;
        const char* saved;
        const char* title;
        std::vector<std::string> entries;
    };
    // A saved output that is gone gets its own entry after the first one, so the menu can still
    // mark the current choice. Outputs not recognised as headphones carry the request to confirm
    // in their label.
    const Case cases[] = {
        {"none chosen", "", "Choose headphones",
         {"Choose headphones", "USB Headphones", "Studio DAC · confirm headphones"}},
        {"chosen", "usb-headphones", "USB Headphones",
         {"Choose headphones", "USB Headphones", "Studio DAC · confirm headphones"}},
        {"unplugged", "usb-gone", "Headphones disconnected",
         {"Choose headphones", "Headphones disconnected", "USB Headphones", "Studio DAC · confirm headphones"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setString("monitorUID", c.saved);
        makeService();
        MonitoringDestination view(*service, true, true);
        EXPECT_EQ(text(view.headphoneMenu()->title()), c.title);
        std::vector<std::string> entries;
        for (QAction* action : view.menu()->actions()) {
            entries.push_back(text(action->text()));
            // Each action carries its uid as data, empty for "Choose headphones". Comparing with
            // the saved uid for every entry also checks that no other entry is ticked.
            EXPECT_EQ(action->isChecked(), action->data().toString().toStdString() == c.saved);
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(accessibleName(view.headphoneMenu()), "Headphone output");
        // The spoken value does not follow the title in the unplugged case: the title says
        // disconnected, the value asks to choose headphones.
        EXPECT_EQ(accessibleValue(view.headphoneMenu()),
                  std::string(c.saved) == "usb-headphones" ? "USB Headphones" : "Choose headphones");
    }
}

TEST_F(ListeningViewsTest, VolumeFollowsListenLiveAndTheUsersMoves)
{
    liveWith(headphones, true);
    auto* view = show(new MonitoringDestination(*service, false, false));
    EXPECT_FALSE(view->slider()->isEnabled());
    EXPECT_EQ(text(view->percentLabel()->text()), "0%");
    EXPECT_EQ(view->speaker()->symbol().toStdString(), "speaker.slash.fill");
    EXPECT_FALSE(view->statusLine()->isHidden()); // not compact: the off sentence shows

    // A returned consent would mean that the service wants to ask first. These headphones are
    // recognised and the notice is accepted, so listening starts at once.
    ASSERT_FALSE(service->requestMonitoring());
    EXPECT_TRUE(view->slider()->isEnabled());
    EXPECT_EQ(text(view->percentLabel()->text()), "100%");
    EXPECT_EQ(accessibleValue(view->slider()), "100 percent, app volume only");
    EXPECT_EQ(view->speaker()->symbol().toStdString(), "speaker.wave.2.fill");

    // Dragging: every move reaches the service; the service's own values
    // wait until the drag ends.
    view->slider()->setSliderDown(true);
    view->slider()->setValue(40);
    EXPECT_FLOAT_EQ(service->monitorVolume(), 0.4f);
    // Stands for a change from elsewhere during the drag. The slider has to stay at 40 under the
    // user's hand and catches up to 90 on release.
    service->setMonitorVolume(0.9f);
    EXPECT_EQ(view->slider()->value(), 40);
    view->slider()->setSliderDown(false);
    EXPECT_EQ(view->slider()->value(), 90);

    // A choice in the menu turns Listen Live off; the same entry changes nothing.
    QAction* same = view->menu()->actions()[1];
    // Entry 1 is USB Headphones, the output already in use. Triggering it must not count as a
    // change, or picking the same entry would stop listening.
    same->trigger();
    EXPECT_TRUE(service->monitorRequested());
    // Entry 0 is "Choose headphones", which clears the saved output. With nothing to listen
    // through, the service stops and the controls fall back to 0%.
    view->menu()->actions()[0]->trigger();
    EXPECT_FALSE(service->monitorRequested());
    EXPECT_EQ(service->monitorUID(), "");
    EXPECT_FALSE(view->slider()->isEnabled());
    EXPECT_EQ(text(view->percentLabel()->text()), "0%");

    // Compact hosts never show the off sentence.
    MonitoringDestination compact(*service, true, false);
    EXPECT_TRUE(compact.statusLine()->isHidden());
}

class MicTestViewTest : public ListeningViewsTest {
public:
    // Declared before `guide`, which is built from its factory. Members are destroyed in reverse
    // order, so the timers also outlive the guide that uses them.
    testing::ManualTimers guideTimers;
    MicGuide guide{guideTimers.factory()};
};

TEST_F(MicTestViewTest, GuideCardThroughARun)
{
    makeService();
    startLive();
    MicTestView view(*service, guide);
    // The fields depend on `running`: `title` is the step's title during a run and the instruction
    // otherwise, `step` is read just during a run, and `startTitle` just outside one.
    struct Look {
        const char* when;
        bool running;
        const char* title;
        const char* step;
        const char* startTitle;
    };
    const auto expect = [&](const Look& look) {
        SCOPED_TRACE(look.when);
        const MicTestView::GuideCard card = MicTestView::guideCard(guide);
        EXPECT_EQ(card.running, look.running);
        // The view is never shown, so isVisible() would be false for all its parts. isVisibleTo()
        // asks whether a part would show if the view did.
        EXPECT_EQ(view.stepTitle()->isVisibleTo(&view), look.running);
        EXPECT_EQ(view.guideButton()->isVisibleTo(&view), !look.running);
        if (look.running) {
            EXPECT_EQ(text(view.stepTitle()->text()), look.title);
            EXPECT_EQ(text(view.stepLine()->text()), look.step);
        } else {
            EXPECT_EQ(text(view.guideButton()->text()), look.startTitle);
            EXPECT_EQ(text(view.instruction()->text()), look.title);
        }
    };
    const char* before = "Try soft, everyday and louder speech, then silence and keyboard sounds.";
    expect({"before any run", false, before, "", "Start guided check"});
    view.guideButton()->click();
    expect({"elapsed 0", true, "A moment of quiet", "Step 1 of 6", ""});
    for (int i = 0; i < 5; ++i)
        guideTimers.fire(MicGuide::tickSeconds);
    expect({"elapsed 5", true, "Say it softly", "Step 2 of 6", ""});
    // The counter carries on from the previous loop, so it equals the ticks since the start: 35
    // more make 40.
    for (int i = 5; i < 40; ++i)
        guideTimers.fire(MicGuide::tickSeconds);
    expect({"elapsed 40", true, "Try your keyboard", "Step 6 of 6", ""});
    // Stops at 44, one tick short of the end at 45, so it is the End guide button that finishes
    // this run. The card then returns to its first text, not to the closing one.
    for (int i = 40; i < 44; ++i)
        guideTimers.fire(MicGuide::tickSeconds);
    view.endButton()->click();
    expect({"elapsed 44 after End guide", false, before, "", "Start guided check"});
    view.guideButton()->click();
    // A run left to reach 45 ticks ends by itself, with the closing text and an offer to repeat.
    for (int i = 0; i < 45; ++i)
        guideTimers.fire(MicGuide::tickSeconds);
    expect({"elapsed 45", false, "All done. How did that feel? Try bypass to compare.", "", "Try the guide again"});
}

TEST_F(MicTestViewTest, StartAndGuideButtonsFollowProcessing)
{
    makeService();
    MicTestView view(*service, guide);
    EXPECT_TRUE(view.startButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.startButton()->isEnabled());
    // The guide needs live processing, so it stays disabled until the microphone runs.
    EXPECT_FALSE(view.guideButton()->isEnabled());

    view.startButton()->click();
    ASSERT_TRUE(service->busy());
    EXPECT_FALSE(view.startButton()->isEnabled());
    worker->completeStart();
    // Completing the start is followed by a live report for the same session; the service is
    // expected to be running after both.
    worker->report(worker->lastSession(), liveSnapshot());
    ASSERT_TRUE(service->isRunning());
    EXPECT_FALSE(view.startButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.guideButton()->isEnabled());

    // Bypass shows the service's value, also when it changes elsewhere.
    view.bypassSwitch()->click();
    EXPECT_TRUE(service->bypass());
    EXPECT_TRUE(view.bypassSwitch()->isOn());
    // Changed on the service, not through the switch, so the switch has to follow the service's
    // notification.
    service->setBypass(false);
    EXPECT_FALSE(view.bypassSwitch()->isOn());
}

TEST_F(MicTestViewTest, StartIsDisabledWhileTheEnergyRulesBlockAResume)
{
    makeService();
    MicTestView view(*service, guide);
    // Establishes that Start is available beforehand, so the disabled state below can come just
    // from the sleep block.
    ASSERT_TRUE(view.startButton()->isEnabled());
    service->prepareForSleep();
    ASSERT_TRUE(service->energy().resumeBlocked());
    EXPECT_FALSE(view.startButton()->isEnabled());
    // Lifting the block must enable the button in the existing view, without any click or rebuild.
    service->resumeAfterWake();
    EXPECT_TRUE(view.startButton()->isEnabled());
}

} // namespace
} // namespace ov
