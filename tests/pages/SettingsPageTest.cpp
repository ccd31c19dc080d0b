/*
 * Drives the settings page through its own widgets, then checks both what they show and what the
 * audio service, the store and the login item hold. A test acts by a click, a key press or an
 * emitted control signal, or by changing the service directly, and calls settle() where the page
 * learns of the change through posted events. The scripted worker finishes a start or stop only
 * when the test tells it to, so the state in between can be checked too. makeCoordinator()
 * destroys the window and its page, so a page reference taken earlier is dead and the test must
 * call open() again.
 */
#include "SettingsPageFixture.h"

#include "DisclosureGroup.h"
#include "InputGainCapability.h"
#include "PullDownButton.h"
#include "SettingsCards.h"
#include "TechnicalDetailsView.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ov::testing {
namespace {

// Keeps the picker's order, so comparing the result checks the position of the entries as well as
// their texts.
std::vector<std::string> choices(const QComboBox* picker)
{
    std::vector<std::string> list;
    for (int i = 0; i < picker->count(); ++i)
        list.push_back(picker->itemText(i).toStdString());
    return list;
}

// The cases run in order on one page, so each starts from the name the case before it saved.
// Spaces at the ends and the control character U+0007 are dropped while the inner space stays, so
// the third case gives "Studio mic". The last case types 26 + 26 + 10 = 62 characters and keeps
// the first 48.
TEST_F(SettingsPageTest, TheNicknameFieldKeepsTypingUntilSavedThenShowsTheCleanedName)
{
    SettingsPage& page = open();
    EXPECT_EQ(page.nicknameField()->text(), "Orvane");
    struct Case {
        const char* typed;
        bool submit;
        std::string saved;
    };
    const Case cases[] = {
        {"   ", false, "Orvane"},
        {"Desk voice", true, "Desk voice"},
        {"  Studio \u0007mic  ", false, "Studio mic"},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789", true,
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv"},
    };
    for (const auto& c : cases) {
        // Nothing is saved by setText() alone. The appearance is flipped from its current value,
        // so every round brings a real change.
        page.nicknameField()->setText(QString::fromUtf8(c.typed));
        // A published change elsewhere refreshes the page: the typing stays.
        audio().setAppearance(audio().appearance() == "dark" ? "light" : "dark");
        settle();
        EXPECT_EQ(page.nicknameField()->text().toStdString(), c.typed);
        // Return in the field and the save button are two ways to the same save, and the table
        // uses both.
        if (c.submit)
            QTest::keyClick(page.nicknameField(), Qt::Key_Return);
        else
            QTest::mouseClick(page.saveNicknameButton(), Qt::LeftButton);
        // There is no settle() before these checks: the service and the field must hold the
        // cleaned name as soon as the key press or click returns.
        EXPECT_EQ(audio().processedName(), c.saved) << c.typed;
        EXPECT_EQ(page.nicknameField()->text().toStdString(), c.saved) << c.typed;
    }
}

TEST_F(SettingsPageTest, TheDeliveryPickerShowsTheSavedChoiceAndRefusedChoicesSnapBack)
{
    const std::string preview = "Preview only \u00B7 no delivery";
    // No output: meters only.
    SettingsPage& page = open();
    // Index 0 is the preview entry even when outputs exist, so the outputs count from index 1.
    EXPECT_EQ(choices(page.deliveryPicker()), (std::vector<std::string>{preview, "BlackHole 2ch"}));
    EXPECT_EQ(page.deliveryPicker()->currentIndex(), 0);
    EXPECT_EQ(page.systemInput()->text(), "No processed input selected");
    EXPECT_TRUE(page.systemInputNote()->text().startsWith("Choose a processed output in Advanced."));

    // Choosing the loopback output.
    emit page.deliveryPicker()->activated(1);
    settle();
    // Entry 1 is BlackHole 2ch, and the service keeps its UID rather than its row or its display
    // name.
    EXPECT_EQ(audio().outputUID(), "BlackHole2ch_UID");
    EXPECT_EQ(page.systemInput()->text(), "BlackHole 2ch");
    EXPECT_TRUE(page.systemInputNote()->text().startsWith("Select this input in Discord"));

    // While processing is requested the picker is disabled, and a choice
    // that reaches the service anyway is refused and snaps back.
    audio().start();
    settle();
    // The worker has not completed the start yet, so the request alone must already lock the
    // picker.
    EXPECT_FALSE(page.deliveryPicker()->isEnabled());
    emit page.deliveryPicker()->activated(0);
    settle();
    EXPECT_EQ(audio().outputUID(), "BlackHole2ch_UID");
    EXPECT_EQ(page.deliveryPicker()->currentText().toStdString(), "BlackHole 2ch");
    worker->completeStart();

    // The saved output disappears.
    store.setString("selectedOutputUID", "gone-output");
    // The stored UID and the shorter device list are both in place before makeCoordinator() builds
    // the new service, which therefore starts with a saved output it can't find.
    devices = {desk, builtIn};
    makeCoordinator();
    SettingsPage& again = open();
    // A missing output keeps an entry of its own and stays selected. Falling back to index 0 would
    // show the preview as if the user had chosen it.
    EXPECT_EQ(choices(again.deliveryPicker()), (std::vector<std::string>{preview, "Selected device disconnected"}));
    EXPECT_EQ(again.deliveryPicker()->currentIndex(), 1);
    EXPECT_EQ(again.systemInput()->text(), "Selected input unavailable");
}

TEST_F(SettingsPageTest, LoginAndStartSwitchesShowWhatTheCoordinatorPublishes)
{
    // The coordinator shares this login item through its environment, so the test can change the
    // status and the refusal while the page is open.
    login->current = LoginItemStatus::requiresApproval;
    SettingsPage& page = open();
    EXPECT_TRUE(page.loginMessage()->text().contains("approval"));
    EXPECT_TRUE(page.openLoginItemsButton()->isVisibleTo(&page));

    login->current = LoginItemStatus::notRegistered;
    login->refusal = "Autostart folder is read-only";
    // The signal only asks for a change. The switch shows on once the coordinator publishes it,
    // which is why a refusal has nothing to undo on the page.
    emit page.loginSwitch()->toggleRequested(true);
    settle();
    EXPECT_FALSE(page.loginSwitch()->isOn()) << "a refused registration leaves the switch off";
    // The status no longer asks for approval, so the note and its button must go even though the
    // request itself was refused.
    EXPECT_FALSE(page.loginMessage()->text().contains("approval"));
    EXPECT_FALSE(page.openLoginItemsButton()->isVisibleTo(&page));

    login->refusal.reset();
    emit page.loginSwitch()->toggleRequested(true);
    settle();
    EXPECT_TRUE(page.loginSwitch()->isOn());

    emit page.launchSwitch()->toggleRequested(true);
    settle();
    EXPECT_TRUE(page.launchSwitch()->isOn());
    // The choice must reach the store as well as the switch.
    EXPECT_EQ(store.boolean("startProcessingOnLaunch"), true);
}

TEST_F(SettingsPageTest, TheAdvancedCardStartsClosedAndItsButtonsFollowTheirRules)
{
    SettingsPage& page = open();
    EXPECT_FALSE(page.advanced()->expanded());
    page.advanced()->setExpanded(true);
    // Nine lines while stopped, the level line first.
    EXPECT_TRUE(page.technicalDetails()->text().startsWith(
        "Input -80.0 dBFS \u00B7 output -80.0 dBFS \u00B7 sample peak -80.0 dBFS\n"));
    // Eight line breaks separate nine lines, so the text has no break at its end.
    EXPECT_EQ(page.technicalDetails()->text().count('\n'), 8);
    EXPECT_TRUE(page.technicalDetails()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(page.simulationButtons().empty()) << "no simulations without --diagnostics";

    QPushButton* check = page.receiverCheckButton();
    EXPECT_EQ(check->text(), "Check receiver \u00B7 8 seconds");
    // The check needs both a chosen output and running processing. The steps below add them one at
    // a time, and the button may come on only after the second.
    EXPECT_FALSE(check->isEnabled());
    audio().chooseOutput("BlackHole2ch_UID");
    settle();
    EXPECT_FALSE(check->isEnabled()) << "processing is stopped";
    live();
    settle();
    EXPECT_TRUE(check->isEnabled());
    // Starting from the same live snapshot and session leaves monitoring as the only difference,
    // so the extra line can come from nothing else.
    WorkerSnapshot report = liveSnapshot();
    report.monitoring = true;
    worker->report(worker->lastSession(), report);
    settle();
    EXPECT_EQ(page.technicalDetails()->text().count('\n'), 9) << "Listen Live adds the headphone line";
}

TEST_F(SettingsPageTest, SimulationsAreTheModesSetWithDiagnostics)
{
    struct Case {
        CaptureSelectionMode mode;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {CaptureSelectionMode::priority,
         {"Simulate EarPods mic unavailable \u00B7 8 seconds", "Simulate external mics unavailable \u00B7 8 seconds",
          "Restore actual input availability", "Simulate sleep / wake \u00B7 3 seconds",
          "Simulate device loss \u00B7 3 seconds", "Simulate headphones absent \u00B7 3 seconds"}},
        {CaptureSelectionMode::selectedDevice,
         {"Simulate preferred loss \u00B7 8 seconds", "Simulate both mics absent \u00B7 8 seconds",
          "Simulate sleep / wake \u00B7 3 seconds", "Simulate device loss \u00B7 3 seconds",
          "Simulate headphones absent \u00B7 3 seconds"}},
    };
    // Set before makeCoordinator(), because the service that offers the simulations is built
    // there.
    diagnostics = true;
    for (const auto& c : cases) {
        makeCoordinator(c.mode);
        SettingsPage& page = open();
        std::vector<std::string> titles;
        for (QPushButton* button : page.simulationButtons())
            titles.push_back(button->text().toStdString());
        // The order and number of the buttons count too. Only priority mode has the restore
        // button, so in selectedDevice mode the loop below expects all five to be disabled.
        EXPECT_EQ(titles, c.titles);
        // Stopped: only "Restore actual input availability" may be pressed.
        for (QPushButton* button : page.simulationButtons())
            EXPECT_EQ(button->isEnabled(), button->text() == "Restore actual input availability")
                << button->text().toStdString();
    }
}

TEST_F(SettingsPageTest, TheFooterNamesTheVersionOrDevelopment)
{
    const QString tail = " \u00B7 RNNoise \u00B7 BlackHole installed separately\nNo recording, analytics or cloud processing.";
    PlistDictionary info;
    // footerText() works on the dictionary alone, so no page or coordinator is opened here.
    // Without a version entry the text falls back to "development".
    EXPECT_EQ(SettingsPage::footerText(info), "Orvane development" + tail);
    info["CFBundleShortVersionString"] = std::int64_t{2};
    EXPECT_EQ(SettingsPage::footerText(info), "Orvane development" + tail) << "a number is no version string";
    info["CFBundleShortVersionString"] = std::string("0.4.1");
    EXPECT_EQ(SettingsPage::footerText(info), "Orvane 0.4.1" + tail);
}

TEST_F(SettingsPageTest, TheUpdateCardFollowsTheWrapperAndTheService)
{
    // open() makes the coordinator with the update wrapper already configured, so the check is
    // offered from the start.
    SettingsPage& page = open();
    UpdatesSettingsView* card = page.updatesCard();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->checkButton()->isEnabled());
    audio().start();
    settle();
    EXPECT_FALSE(card->checkButton()->isEnabled()) << "a service change alone disables the check";
    // The service is brought back to a completed stop first, since a click on a disabled button
    // does nothing.
    audio().stop("test");
    worker->completeStop();
    settle();
    QTest::mouseClick(card->checkButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(card->message()->text(),
              "Checking securely. Microphone Start stays unavailable until the update dialog finishes.");
    EXPECT_FALSE(card->betaSwitch()->isEnabled()) << "no channel change during a cycle";
    // The cycle is ended by hand on the wrapper. Until this call the card stays in its checking
    // state.
    updates->didFinishUpdateCycle(std::nullopt);
    settle();
    EXPECT_TRUE(card->betaSwitch()->isEnabled());
    emit card->betaSwitch()->toggleRequested(true);
    settle();
    EXPECT_TRUE(card->betaSwitch()->isOn());
    EXPECT_EQ(store.boolean("includeBetaUpdates"), true);
}

TEST_F(SettingsPageTest, PriorityRowsAreKeyedByDeviceAndKeepTheirDisclosureAcrossAMove)
{
    AudioDevice ampersand = microphone(30, "usb-duo", "Mic & Line");
    devices.push_back(ampersand);
    // An empty JSON list: the saved order exists but names no microphone, so the card starts with
    // its notice.
    store.setData("preferredMicrophoneOrder", Data{'[', ']'});
    makeCoordinator(CaptureSelectionMode::priority);
    SettingsPage& page = open();
    SmartMicSettingsView* card = page.priorityCard();
    EXPECT_TRUE(card->emptyNotice()->isVisibleTo(card));
    std::vector<std::string> offered;
    for (const auto& item : card->addMenu()->items())
        offered.push_back(item.key.toStdString());
    // The menu keys are device UIDs, so two microphones with the same name would still be told
    // apart.
    EXPECT_EQ(offered, (std::vector<std::string>{"usb-desk", "builtin-mic", "usb-duo"}));
    // Qt reads a single & in an action's text as a shortcut mark, so the menu needs it doubled.
    // The row title and the accessible name checked below keep the single one.
    EXPECT_EQ(card->addMenu()->pullDownMenu()->actions().at(2)->text(), "Mic && Line");

    // Walks the copied UIDs rather than the menu's items, which shrink as microphones are added.
    for (const auto& uid : offered)
        emit card->addMenu()->itemTriggered(QString::fromStdString(uid));
    settle();
    EXPECT_FALSE(card->addMenu()->isEnabled()) << "every microphone is listed";
    EXPECT_FALSE(card->emptyNotice()->isVisibleTo(card));
    auto rows = card->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0]->earlier()->isEnabled());
    EXPECT_FALSE(rows[2]->later()->isEnabled());
    EXPECT_EQ(rows[2]->title()->text(), "3. Mic & Line");
    EXPECT_EQ(rows[2]->remove()->accessibleName(), "Remove Mic & Line from preferences");

    // This pointer is kept across the move. The row must be reused, because a rebuilt one would
    // lose its open disclosure.
    PriorityRowView* last = rows[2];
    last->identifier()->setExpanded(true);
    QTest::mouseClick(last->earlier(), Qt::LeftButton);
    settle();
    // The earlier list still has the old order, so it is fetched again. The order is now usb-desk,
    // usb-duo, builtin-mic.
    rows = card->rows();
    EXPECT_EQ(rows[1], last) << "the same row moved";
    EXPECT_TRUE(last->identifier()->expanded());
    EXPECT_EQ(last->title()->text(), "2. Mic & Line");

    audio().chooseMicrophone("usb-duo");
    settle();
    EXPECT_EQ(card->modeLine()->text(), "Manual \u00B7 Mic & Line");
    // Removes usb-desk, not the microphone chosen by hand above.
    QTest::mouseClick(rows[0]->remove(), Qt::LeftButton);
    settle();
    EXPECT_EQ(card->rows().size(), 2u);
}

TEST_F(SettingsPageTest, InputProtectionAsksOnceAndCancelChangesNothing)
{
    InputGainCapability gain;
    gain.uid = desk.uid;
    gain.deviceID = desk.id;
    gain.decibels = -12.25f;
    gain.writable = true;
    make();
    AudioService::Parameters p = parameters(CaptureSelectionMode::selectedDevice, true, true);
    // The service must be built with this gain lookup in its parameters, so the test assembles the
    // coordinator itself. open() then finds one in place and does not replace it.
    p.inspectGain = [gain](const AudioDevice&) { return std::optional<InputGainCapability>(gain); };
    service = std::make_unique<AudioService>(std::move(p));
    AppCoordinator::Environment env;
    env.loginItem = login;
    coordinator = std::make_unique<AppCoordinator>(std::move(service), false, &store, std::move(env));
    SettingsPage& page = open();
    page.advanced()->setExpanded(true);
    InputGainControls* controls = page.inputGain();
    live();
    audio().refresh();
    settle();
    ASSERT_TRUE(audio().inputGain());
    // -12.25 lies exactly between two tenths, and the text expects the even one, -12.2.
    EXPECT_EQ(controls->level()->text(), "Driver reports -12.2 dB input level. A writable control is available.");
    ASSERT_TRUE(controls->enableButton()->isEnabled());

    // The click returns while the alert is still open, so the alert must not block in an event
    // loop of its own.
    QTest::mouseClick(controls->enableButton(), Qt::LeftButton);
    QMessageBox* alert = controls->alert();
    ASSERT_TRUE(alert);
    QTest::mouseClick(controls->enableButton(), Qt::LeftButton);
    EXPECT_EQ(controls->alert(), alert) << "one alert per press";
    EXPECT_EQ(alert->text(), InputGainControls::alertTitle);
    QPushButton* cancel = nullptr;
    QPushButton* allow = nullptr;
    // Buttons are found by their text, because their order in a message box depends on the
    // platform style.
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == "Cancel")
            cancel = qobject_cast<QPushButton*>(button);
        if (button->text() == "Allow for this capture session")
            allow = qobject_cast<QPushButton*>(button);
    }
    ASSERT_TRUE(cancel && allow);
    QTest::mouseClick(cancel, Qt::LeftButton);
    settle();
    EXPECT_FALSE(controls->confirm());
    EXPECT_FALSE(audio().inputProtectionEnabled());

    // A cancelled alert must not stop the next press from raising a new one.
    QTest::mouseClick(controls->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(controls->alert());
    for (QAbstractButton* button : controls->alert()->buttons())
        if (button->text() == "Allow for this capture session")
            QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_TRUE(audio().inputProtectionEnabled());
    EXPECT_TRUE(controls->disableButton()->isVisibleTo(controls));
    EXPECT_FALSE(controls->enableButton()->isVisibleTo(controls));
}

} // namespace
} // namespace ov::testing
