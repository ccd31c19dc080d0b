// The processing card over a real service with the fake keyboard: state
// texts, enabling, the recorder's two stages, the view's own state across
// publishes, the actions and what assistive technology reaches.

#include "ProcessingCardFixture.h"

#include "Appearance.h"
#include "HoldShortcutRow.h"
#include "ModifierHoldEntry.h"
#include "ProcessingModePicker.h"
#include "ShortcutRecorderPanel.h"
#include "ShortcutTimingView.h"
#include "WidthFitRow.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ov::testing {
namespace {

using ProcessingCard = ProcessingCardTest;

// Texts come back in the order of the card's rows, so a test can compare the whole card with one
// list.
std::vector<QString> stateTexts(ProcessingModeSettings& card)
{
    std::vector<QString> out;
    for (HoldShortcutRow* row : card.rows())
        out.push_back(row->state()->text());
    return out;
}

// Reads the list back from the store and not from the service, so it shows what was really
// persisted. A missing key and data that cannot be decoded both give an empty list, so a caller
// should check the size before indexing.
std::vector<HoldTrigger> savedTriggers(const UserDefaults& store)
{
    const auto data = store.data("holdTriggers");
    if (!data)
        return {};
    return HoldTrigger::decodeList(*data).value_or(std::vector<HoldTrigger>{});
}

// The rules in order of precedence: Always On mode gives its own text whatever else holds, then a
// held shortcut is Pressed, then an observer with an issue gives Check needed, and otherwise the
// row is Released. The last case shows the order at work: with rows 0 and 2 held and an issue
// reported, those two read Pressed and row 1 alone reads Check needed.
TEST_F(ProcessingCard, StateTextTakesTheFirstMatchingRule)
{
    struct Case {
        const char* name;
        bool push;
        bool start;
        std::optional<std::string> issue;
        std::set<int> held; // row indices
        std::vector<QString> expected;
    };
    const QString on = "Always On", pressed = "Pressed", check = "Check needed", released = "Released";
    const Case cases[] = {
        {"always on", false, true, std::nullopt, {}, {on, on, on}},
        {"push, ready", true, true, std::nullopt, {}, {released, released, released}},
        {"push, one held", true, true, std::nullopt, {1}, {released, pressed, released}},
        {"push, observation not ready", true, true, "Shortcut check: hold and release.", {}, {check, check, check}},
        {"held beats the issue", true, true, "Shortcut check: hold and release.", {0, 2}, {pressed, check, pressed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        if (c.push)
            service->setProcessingMode(ProcessingMode::pushToProcess);
        startLive();
        open();
        const std::vector<HoldTrigger> triggers = service->holdTriggers();
        ASSERT_EQ(triggers.size(), 3u);
        if (c.issue)
            keyboard.live->report(c.issue);
        // The table names rows by index, but the keyboard reports holds by trigger id, and ids are
        // new after each startOver. They are therefore looked up from the service's current list.
        std::set<Uuid> ids;
        for (int i : c.held)
            ids.insert(triggers[std::size_t(i)].id);
        if (!ids.empty())
            keyboard.live->hold(ids, uptime);
        settle();
        EXPECT_EQ(stateTexts(*card), c.expected);
        for (HoldShortcutRow* row : card->rows()) {
            // Pressed alone gets the accent colour. Check needed stays in the secondary tone, so
            // the state column does not repeat the orange used for the issue itself.
            const bool isPressed = row->state()->text() == pressed;
            EXPECT_EQ(row->state()->tone(), isPressed ? Brand::accent() : Appearance::secondaryText());
        }
        window.reset();
    }
}

// Counts the layout requests that reach `box` or anything inside it.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget* box) : box_(box) {}
    int count = 0;
    // Meant to be installed on the application, where it sees events for every object; the
    // ancestor test narrows them to the box. It returns false so that events go on to their
    // targets and counting does not alter the layout it measures.
    bool eventFilter(QObject* target, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(target);
        if (event->type() == QEvent::LayoutRequest && widget && (widget == box_ || box_->isAncestorOf(widget)))
            ++count;
        return false;
    }

private:
    QWidget* box_;
};

// Guards the fast path for key presses: a hold must reach the row's text synchronously and must
// not cause a layout pass, although Pressed and Released differ in length. Nothing is settled
// between the hold and the first check, because pumping events there would hide a deferred update.
TEST_F(ProcessingCard, AHeldShortcutChangesOnlyTheStateTextWithoutRelayout)
{
    makeService();
    startPush();
    open();
    const std::vector<HoldTrigger> triggers = service->holdTriggers();
    HoldShortcutRow* row = card->row(triggers[0].id);
    ASSERT_NE(row, nullptr);
    const QRect before = row->state()->geometry();
    // The row's parent is watched, not just the row, so a request that climbs to the surrounding
    // list is counted too.
    LayoutRequests requests(row->parentWidget());
    QApplication::instance()->installEventFilter(&requests);

    keyboard.live->hold({triggers[0].id}, uptime);
    EXPECT_EQ(row->state()->text(), QStringLiteral("Pressed")) << "at once, not on the next turn";
    keyboard.live->release(uptime + 0.5);
    EXPECT_EQ(row->state()->text(), QStringLiteral("Released"));
    // Layout requests are posted events, so the loop has to run once while the filter is still
    // installed; otherwise the count would be zero without proving anything.
    QCoreApplication::processEvents();
    QApplication::instance()->removeEventFilter(&requests);

    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(row->state()->geometry(), before);
    EXPECT_EQ(card->row(triggers[0].id), row) << "the same row, updated in place";
}

// Three separate conditions are crossed here. Recording needs room in the list, adding a modifier
// hold needs room and a ticked box, and re-arming needs push mode with processing started. Eleven
// holds leave room for one more and twelve do not, which is the boundary. Reset, Edit and Remove
// stay enabled in each case, so a full list can still be reduced.
TEST_F(ProcessingCard, ControlsAreEnabledByTheTable)
{
    struct Case {
        const char* name;
        int holds; // 0: the three suggestions
        bool push;
        bool start;
        bool ticked;
        bool record, add, rearm;
    };
    const Case cases[] = {
        {"always on, stopped, no box", 0, false, false, false, true, false, false},
        {"always on, started", 0, false, true, true, true, true, false},
        {"push, stopped", 0, true, false, true, true, true, false},
        {"push, started", 0, true, true, true, true, true, true},
        {"eleven holds", 11, true, true, true, true, true, true},
        {"twelve holds", 12, true, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        // Zero leaves the service's own three suggestions in place rather than setting an empty
        // list.
        if (c.holds)
            service->setHoldTriggers(modifierHolds(c.holds));
        if (c.push)
            service->setProcessingMode(ProcessingMode::pushToProcess);
        if (c.start)
            startLive();
        open();
        card->modifierEntry()->setExpanded(true);
        // With eleven holds the single modifier ticked here is already in the list, since the raw
        // values 1 to 11 are taken, yet Add is expected to be enabled. Enabling looks at the ticks
        // and the count; a duplicate is refused when it is added.
        card->modifierEntry()->box(0)->setChecked(c.ticked);
        settle();
        EXPECT_EQ(card->recordButton()->isEnabled(), c.record);
        EXPECT_EQ(card->modifierEntry()->addButton()->isEnabled(), c.add);
        EXPECT_EQ(card->rearmButton()->isEnabled(), c.rearm);
        EXPECT_TRUE(card->resetButton()->isEnabled());
        for (HoldShortcutRow* row : card->rows()) {
            EXPECT_TRUE(row->editButton()->isEnabled());
            EXPECT_TRUE(row->removeButton()->isEnabled());
        }
        window.reset();
    }
}

// Walks the recorder through both stages, listening and review, for a chord with a key, a
// modifier-only chord, an unsupported Fn combination and a duplicate. The chord numbers are sums
// of modifier bits: 9 is Control (1) plus Shift (8), 3 is Control plus Option (2), and 25 adds Fn
// (16) to 9.
TEST_F(ProcessingCard, RecorderShowsTheCandidateOnlyOnceEveryKeyIsReleased)
{
    struct Case {
        const char* name;
        std::uint64_t chord;
        std::optional<std::uint16_t> key;
        QString title;
        QString error;   // empty: none
        QString warning; // empty: none
        bool note;
        bool save;
    };
    const Case cases[] = {
        {"Control + Shift + K", 9, 40, "Control + Shift + K", "",
         "This does not reserve the shortcut. It still reaches other apps; their shortcut conflicts cannot be checked "
         "automatically.",
         false, true},
        {"Control + Shift", 9, std::nullopt, "Control + Shift", "",
         "Modifier-only holds also activate when those modifiers begin another shortcut. Other apps' bindings cannot "
         "be enumerated reliably.",
         true, true},
        {"Control + Shift + Fn", 25, std::nullopt, "Control + Shift + Fn / Globe",
         "Only Fn / Globe held alone is supported. macOS may translate Fn combinations before reliable observation.",
         "", true, false},
        {"Control + Option again", 3, std::nullopt, "Control + Option", "That activation shortcut is already in the list.",
         "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        open();
        ShortcutRecorderPanel* panel = card->recorder();
        EXPECT_FALSE(panel->isVisible());
        QTest::mouseClick(card->recordButton(), Qt::LeftButton);
        settle();

        // Listening: message, label field and buttons; Save disabled.
        ASSERT_TRUE(panel->isVisible());
        EXPECT_FALSE(card->buttons()->isVisible());
        EXPECT_FALSE(card->modifierEntry()->isVisible());
        EXPECT_EQ(panel->message()->text(),
                  QStringLiteral("Press the shortcut, then release every key. It still reaches other apps."));
        EXPECT_EQ(panel->labelField()->placeholderText(), QStringLiteral("Optional label, such as Dictation"));
        EXPECT_FALSE(panel->saveButton()->isEnabled());
        EXPECT_TRUE(panel->retryButton()->isEnabled());
        EXPECT_TRUE(panel->cancelButton()->isEnabled());
        // Still holding everything: nothing of the candidate shows yet.
        const std::vector<NormalizedHoldEvent> events = pressAndRelease(c.chord, c.key);
        // The last release is held back. For chord 9 with key 40 the events are modifiers 1,
        // modifiers 9, key down, key up, modifiers 1, modifiers 0; stopping before the sixth
        // leaves Control down, so the recording must still be active and show no candidate.
        record({events.begin(), events.end() - 1});
        EXPECT_TRUE(service->shortcutRecording().active);
        EXPECT_FALSE(panel->draftTitle()->isVisible());
        EXPECT_FALSE(panel->saveButton()->isEnabled());

        record({events.back()});
        EXPECT_EQ(panel->message()->text(), QStringLiteral("Shortcut observed. Review and Save, or retry."));
        EXPECT_TRUE(panel->draftTitle()->isVisible());
        EXPECT_EQ(panel->draftTitle()->text(), c.title);
        EXPECT_EQ(panel->draftError()->isVisible(), !c.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(panel->draftError()->text(), c.error);
        }
        EXPECT_EQ(panel->draftWarning()->isVisible(), !c.warning.isEmpty());
        if (!c.warning.isEmpty()) {
            EXPECT_EQ(panel->draftWarning()->text(), c.warning);
        }
        // The note follows the absence of a key, not the outcome: it shows for the accepted
        // Control + Shift as well as for both refused chords.
        EXPECT_EQ(panel->modifierNote()->isVisible(), c.note);
        EXPECT_EQ(panel->saveButton()->isEnabled(), c.save);

        // Save is clicked in the refused cases too. A disabled button ignores the click, so the
        // list stays at three and the panel stays open for a retry, while an accepted candidate
        // makes four and closes it.
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(service->holdTriggers().size(), c.save ? 4u : 3u) << "a disabled Save adds no row";
        EXPECT_EQ(card->rows().size(), service->holdTriggers().size());
        EXPECT_EQ(panel->isVisible(), !c.save);
        window.reset();
    }
}

// Boxes 0 and 3 stand for the bits 1 and 8, which add up to 9. The saved trigger must carry
// neither key code nor label, as the disclosure offers modifiers alone. Because the boxes stay
// ticked after a save, a second click submits the same chord again, and the refusal must reach the
// card's error line without changing the list.
TEST_F(ProcessingCard, ControlShiftFromTheDisclosureSavesModifiersNineAndKeepsTheBoxes)
{
    makeService();
    open();
    ModifierHoldEntry* entry = card->modifierEntry();
    EXPECT_FALSE(entry->expanded());
    QTest::mouseClick(entry->titleButton(), Qt::LeftButton);
    EXPECT_FALSE(entry->addButton()->isEnabled()) << "no box ticked";
    QTest::mouseClick(entry->box(0), Qt::LeftButton);
    QTest::mouseClick(entry->box(3), Qt::LeftButton);
    ASSERT_TRUE(entry->addButton()->isEnabled());
    QTest::mouseClick(entry->addButton(), Qt::LeftButton);
    settle();

    // Taken from the store, so the check fails if the new hold reaches the service's memory but is
    // not saved.
    const std::vector<HoldTrigger> saved = savedTriggers(store);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[3].modifiers.rawValue, 9u);
    EXPECT_FALSE(saved[3].keyCode);
    EXPECT_FALSE(saved[3].label);
    EXPECT_EQ(card->rows().back()->primary()->text(), QStringLiteral("Control + Shift"));
    EXPECT_TRUE(entry->expanded());
    EXPECT_TRUE(entry->box(0)->isChecked());
    EXPECT_TRUE(entry->box(3)->isChecked());
    // The same chord again is refused by the service and shown in orange.
    QTest::mouseClick(entry->addButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(service->holdTriggers().size(), 4u);
    ASSERT_TRUE(card->editError()->isVisible());
    EXPECT_EQ(card->editError()->text(), QStringLiteral("That activation shortcut is already in the list."));
    EXPECT_EQ(card->editError()->tone(), Appearance::orange());
}

// Starting from a full list also shows that a reset frees the Record button. The suggestions are 3
// (Control + Option), 5 (Control + Command) and 16 (Fn alone), in that order and without labels.
TEST_F(ProcessingCard, ResetBringsBackThreeSuggestionsWithNewIdsEachTime)
{
    makeService();
    service->setHoldTriggers(modifierHolds(12));
    open();
    ASSERT_EQ(card->rows().size(), 12u);
    EXPECT_FALSE(card->recordButton()->isEnabled());
    std::set<Uuid> seen;
    for (const HoldTrigger& t : service->holdTriggers())
        seen.insert(t.id);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(card->resetButton(), Qt::LeftButton);
        settle();
        const std::vector<HoldTrigger> now = service->holdTriggers();
        ASSERT_EQ(now.size(), 3u);
        std::vector<std::uint64_t> modifiers;
        for (const HoldTrigger& t : now) {
            modifiers.push_back(t.modifiers.rawValue);
            EXPECT_FALSE(t.keyCode);
            EXPECT_FALSE(t.label);
            // insert reports false for an id already in the set. The set begins with the twelve
            // original ids and keeps those of the first round, so the second reset may not reuse
            // the first one's ids either.
            EXPECT_TRUE(seen.insert(t.id).second) << "a fresh id";
        }
        EXPECT_EQ(modifiers, (std::vector<std::uint64_t>{3, 5, 16}));
        EXPECT_EQ(card->rows().size(), 3u);
        EXPECT_TRUE(card->recordButton()->isEnabled());
    }
}

// The surviving rows are compared by pointer, so rebuilding the whole list would fail even if it
// looked the same. That matters because a rebuilt row would lose keyboard focus.
TEST_F(ProcessingCard, RemoveTakesOutOnlyItsRowAndKeepsTheOthers)
{
    makeService();
    open();
    const std::vector<HoldTrigger> before = service->holdTriggers();
    HoldShortcutRow* first = card->row(before[0].id);
    HoldShortcutRow* last = card->row(before[2].id);
    // A QPointer turns null when its object is destroyed, which makes it possible to ask about the
    // row after removal. The settle below delivers deferred deletions, so a row released with
    // deleteLater is really gone by the check.
    QPointer<HoldShortcutRow> removed = card->row(before[1].id);
    EXPECT_EQ(removed->removeButton()->accessibleName(), QStringLiteral("Remove Control + Command"));
    QTest::mouseClick(removed->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(service->holdTriggers(), (std::vector<HoldTrigger>{before[0], before[2]}));
    EXPECT_TRUE(removed.isNull());
    EXPECT_EQ(card->rows(), (std::vector<HoldShortcutRow*>{first, last}));
}

// The label being typed belongs to the panel until it is saved, so updates from the service must
// not overwrite it. The test follows one label through its life: filled from the trigger by Edit,
// extended by typing, kept across publishes and Retry, and emptied when a new recording starts.
TEST_F(ProcessingCard, TheLabelIsTheCardsOwnAndSurvivesEveryPublish)
{
    makeService();
    service->setProcessingMode(ProcessingMode::pushToProcess);
    std::vector<HoldTrigger> list = service->holdTriggers();
    list[0].label = "Dictation";
    service->setHoldTriggers(list);
    open();
    window->activateWindow();
    // Keyboard focus is given only to a widget in the active window, so the later hasFocus check
    // needs the window to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ShortcutRecorderPanel* panel = card->recorder();
    EXPECT_EQ(card->rows()[0]->primary()->text(), QStringLiteral("Dictation"));
    EXPECT_EQ(card->rows()[0]->secondary()->text(), QStringLiteral("Control + Option"));
    EXPECT_EQ(card->rows()[0]->editButton()->accessibleName(), QStringLiteral("Edit Control + Option"));

    // Edit fills it from the trigger.
    QTest::mouseClick(card->rows()[0]->editButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(panel->label(), QStringLiteral("Dictation"));
    // Typed text and focus survive publishes of every kind.
    panel->labelField()->setFocus();
    QTest::keyClicks(panel->labelField(), QStringLiteral(" notes"));
    // Three different publishes follow while the text is unsaved: an observer issue, a telemetry
    // snapshot and a complete recording of Control + Command (1 + 4 = 5). Each refreshes the card
    // by another path, and neither the text nor the focus may be lost.
    keyboard.live->report(std::string("Input Monitoring is needed to observe your hold shortcuts."));
    WorkerSnapshot snapshot;
    snapshot.holdToFirstDSPMS = 8.0;
    service->telemetry().setValue(snapshot);
    record(pressAndRelease(5, std::nullopt));
    settle();
    EXPECT_EQ(panel->label(), QStringLiteral("Dictation notes"));
    EXPECT_TRUE(panel->labelField()->hasFocus());
    ASSERT_TRUE(panel->issue()->isVisible()) << "the recorder repeats the issue";
    EXPECT_EQ(panel->issue()->tone(), Appearance::orange());
    // Retry keeps it.
    QTest::mouseClick(panel->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(panel->label(), QStringLiteral("Dictation notes"));
    EXPECT_TRUE(service->shortcutRecording().active);
    // Cancel, then "Record shortcut…" clears it.
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(card->recordButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(panel->label(), QString());
}

// Escape is tried first with no recording and then from inside the label field, after text has
// been typed there. The second try shows that the line edit does not keep the key to itself and
// that the whole recording is canceled, not just the text.
TEST_F(ProcessingCard, EscapeCancelsFromAnywhereInTheWindowWhileThePanelShows)
{
    makeService();
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Not recording: Escape does nothing.
    QTest::keyClick(card->resetButton(), Qt::Key_Escape);
    QTest::qWait(200);
    settle();
    EXPECT_FALSE(service->recordingShortcut());

    QTest::mouseClick(card->recordButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(card->recorder()->isVisible());
    card->recorder()->labelField()->setFocus();
    QTest::keyClicks(card->recorder()->labelField(), QStringLiteral("Talk"));
    QTest::keyClick(card->recorder()->labelField(), Qt::Key_Escape);
    // A shortcut presses its button as a click does: down, then up 100 ms on.
    QTest::qWait(200);
    settle();
    EXPECT_FALSE(service->recordingShortcut());
    EXPECT_EQ(service->shortcutRecording().message, "Recording canceled. No binding changed.");
    EXPECT_FALSE(card->recorder()->isVisible());
    EXPECT_TRUE(card->buttons()->isVisible());
}

// The same return to idle as a cancel, but started by the application losing focus, and with its
// own message so that the user can tell the two apart. The focus watch is asserted before focus is
// lost, because without it the loss would go unnoticed.
TEST_F(ProcessingCard, LosingFocusEndsTheRecordingAndTheCardReturnsToIdle)
{
    makeService();
    open();
    QTest::mouseClick(card->recordButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(watchingFocus());
    loseFocus();
    settle();
    EXPECT_EQ(service->shortcutRecording().message, "Recording canceled when Orvane lost focus. No binding changed.");
    EXPECT_FALSE(card->recorder()->isVisible());
    EXPECT_TRUE(card->modifierEntry()->isVisible());
}

TEST_F(ProcessingCard, AThirteenthHoldIsRefusedAndTheRefusalIsWhatShows)
{
    makeService();
    service->setHoldTriggers(modifierHolds(12));
    open();
    // The button is disabled at twelve; a recording begun before still ends
    // in a save that the list refuses.
    service->beginShortcutRecording(std::nullopt, false);
    record(pressAndRelease(1, 40));
    ASSERT_TRUE(card->recorder()->saveButton()->isEnabled());
    QTest::mouseClick(card->recorder()->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(service->holdTriggers().size(), 12u);
    EXPECT_NE(service->shortcutRecording().message, "Shortcut saved.");
    ASSERT_TRUE(card->editError()->isVisible());
    EXPECT_EQ(card->editError()->text(), QStringLiteral("Keep at most 12 activation shortcuts."));
    EXPECT_EQ(card->rows().size(), 12u);
}

// Each line appears only when its own figures are present, and warnings come before measurements,
// so the orange lines form a prefix that one number can describe. Times are shown to one decimal:
// 12.34 becomes 12.3, 41.96 becomes 42.0, and 0.04 becomes 0.0 but still gets a line, because a
// tiny value is not a missing one.
TEST_F(ProcessingCard, TimingLinesFollowTheLatestReport)
{
    struct Case {
        const char* name;
        std::function<void(WorkerSnapshot&)> edit;
        QStringList lines;
        int orange; // how many of the first lines are orange
    };
    const QString late = "Shortcut arrived later than the 40 ms reserve. First-word retention is unverified; use "
                         "Always On for reliable continuous input.";
    const QString unqualified = "Onset clock is unqualified for this route/event. First-word retention needs a "
                                "physical check; Always On avoids the shortcut gate.";
    const Case cases[] = {
        {"no figures", [](WorkerSnapshot&) {}, {}, 0},
        {"late without a first-frame time",
         [](WorkerSnapshot& s) {
             // No time to the first DSP frame is set here, and the accepted time of 9.0 ms alone
             // brings up no line. The clock warning is absent too, although the clock is not
             // marked as qualified: it also waits for that first figure.
             s.onsetReserveExceeded = true;
             s.holdToFirstAcceptedMS = 9.0;
         },
         {late},
         1},
        {"12.34 ms, already processing",
         [](WorkerSnapshot& s) {
             s.holdToFirstDSPMS = 12.34;
             s.onsetClockQualified = true;
         },
         {"Last hold → first DSP frame: 12.3 ms (already processing)."},
         0},
        {"every figure",
         [](WorkerSnapshot& s) {
             s.onsetReserveExceeded = true;
             s.holdToFirstDSPMS = 41.96;
             s.holdStartedInStandby = true;
             s.holdToFirstAcceptedMS = 7.26;
             s.releaseToStandbyMS = 250;
             s.holdToFirstNonzeroOfferMS = 0.04;
         },
         {late, unqualified, "Last hold → first DSP frame: 42.0 ms (from standby).",
          "Processed packet accepted: 7.3 ms after observed hold (not receiver latency).",
          "Release → standby: 250.0 ms. Receiver recording may stop earlier.",
          "First nonzero frame offered: 0.0 ms. This is not receiver latency or a first-word guarantee."},
         2},
    };
    makeService();
    startPush();
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh snapshot for every case, so lines shown by the case before must disappear when
        // their figures do.
        WorkerSnapshot s;
        c.edit(s);
        service->telemetry().setValue(s);
        settle();
        EXPECT_EQ(card->timing()->shownLines(), c.lines);
        EXPECT_EQ(card->timing()->isVisible(), !c.lines.isEmpty());
        for (int i = 0; i < int(c.lines.size()); ++i)
            EXPECT_EQ(card->timing()->line(i)->tone(), i < c.orange ? Appearance::orange() : Appearance::secondaryText());
    }
    // In Always On neither the health line nor the timing lines show.
    EXPECT_TRUE(card->health()->isVisible());
    // The last case left every figure set, so the timing lines vanish here because of the mode and
    // not for want of data. Moving that case up the table would weaken this check.
    service->setProcessingMode(ProcessingMode::alwaysOn);
    settle();
    EXPECT_FALSE(card->timing()->isVisible());
    EXPECT_FALSE(card->health()->isVisible());
}

TEST_F(ProcessingCard, ChoosingPushToProcessSavesTheModeAndShowsTheStoppedLine)
{
    makeService();
    open();
    ProcessingModePicker* picker = card->picker();
    EXPECT_EQ(picker->modeMenu()->currentText(), QStringLiteral("Always On"));
    EXPECT_FALSE(picker->statusTitle()->isVisible());
    picker->modeMenu()->setFocus();
    // Down on a closed combo box moves to the next entry and counts as a user's choice, so this
    // covers the keyboard route from the menu to the saved setting.
    QTest::keyClick(picker->modeMenu(), Qt::Key_Down);
    settle();
    EXPECT_EQ(store.string("processingMode"), std::optional<std::string>("pushToProcess"));
    EXPECT_EQ(picker->modeMenu()->currentText(), QStringLiteral("Push to Process"));
    ASSERT_TRUE(picker->statusTitle()->isVisible());
    EXPECT_EQ(picker->statusTitle()->text(), ProcessingModePicker::stoppedTitle);
    EXPECT_EQ(picker->description()->text(), QString::fromStdString(service->processingModeDescription()));
    // Push mode alone is not enough for re-arming; processing has not been started in this test.
    EXPECT_FALSE(card->rearmButton()->isEnabled());
}

// Collects the names that a screen reader would meet by walking the accessibility tree from the
// window, then looks for each expected one. The disclosure is expanded first because its contents
// would otherwise be invisible and skipped. One box is ticked so that the state comparison meets
// both checked and unchecked boxes.
TEST_F(ProcessingCard, EveryTextAndControlIsReachableByAssistiveTechnology)
{
    makeService();
    startPush();
    open();
    card->modifierEntry()->setExpanded(true);
    card->modifierEntry()->box(4)->setChecked(true);
    settle();

    // A multimap because several elements can share a name, such as a row's text and a check box
    // that both read Fn / Globe.
    std::multimap<QString, QAccessibleInterface*> named;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        // An invisible element ends the walk for its whole subtree, so a name found only inside a
        // hidden panel does not count as reachable.
        if (!a || a->state().invisible)
            return;
        const QString name = a->text(QAccessible::Name);
        if (!name.isEmpty())
            named.emplace(name, a);
        for (int i = 0; i < a->childCount(); ++i)
            walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window.get()));

    const QStringList expected = {
        "Processing mode",       "Activation shortcuts",  "Edit Control + Option", "Remove Control + Option",
        "Edit Fn / Globe",       "Remove Fn / Globe",     "Record shortcut…",      "Reset suggested shortcuts",
        "Re-arm observation",    "Add modifier hold",     "Fn / Globe",            ProcessingModeSettings::thirdNote,
        ModifierHoldEntry::title, QString::fromStdString(service->shortcutHealth().summary()),
    };
    for (const QString& name : expected)
        EXPECT_TRUE(named.count(name)) << name.toStdString();
    // On Linux a combo box's name is its current item; its title reaches
    // assistive technology as the label it is labelled by.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(card->picker()->modeMenu());
    EXPECT_EQ(menu->role(), QAccessible::ComboBox);
    EXPECT_EQ(menu->text(QAccessible::Value), QStringLiteral("Push to Process"));
    QStringList labels;
    for (const auto& [label, relation] : menu->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{QStringLiteral("Processing mode")});
    for (QCheckBox* box : card->modifierEntry()->findChildren<QCheckBox*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        EXPECT_EQ(a->role(), QAccessible::CheckBox);
        EXPECT_EQ(a->state().checked, box->isChecked()) << box->text().toStdString();
    }
    // Left until the end because opening the recorder hides the card's buttons and the modifier
    // disclosure, whose names and states were checked above.
    QTest::mouseClick(card->recordButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card->recorder()->labelField())->text(QAccessible::Name),
              QStringLiteral("Shortcut label"));
}

} // namespace
} // namespace ov::testing
