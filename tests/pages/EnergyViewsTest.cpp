// The energy views over a real service: the sleep-timer controls and their
// custom sheet, Keep Processing, the popover's energy row, the guided
// quiet-stop check card and the energy page, driven through their widgets.

#include "EnergyViewsFixture.h"

#include "CustomTimerSheet.h"
#include "KeepProcessingControls.h"
#include "LinkButton.h"
#include "MintButtonStyle.h"
#include "PopoverHost.h"
#include "PullDownButton.h"
#include "SleepTimerControls.h"
#include "Stepper.h"
#include "SymbolLabel.h"
#include "TimerCheckCard.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace ov::testing {
namespace {

using Phase = TimerCheckFlow::Phase;

// Checks the energy views from plain text functions up to whole windows. Two table tests call
// static functions with no service; the others make a service on the fake engine, operate a page,
// row or popover, and compare the widgets with the controller's state. Clocks and engine answers
// are driven by hand, so countdowns can be compared to the second and a busy state lasts until the
// test ends it. A service has to exist before its view, and has to be live before a timer,
// override or guided check is started.
bool itemEnabled(PullDownButton* menu, const QString& key)
{
    for (const PullDownButton::Item& item : menu->items())
        if (item.key == key)
            return item.enabled;
    // The failure is recorded here because a bare false would let a missing entry pass as a
    // disabled one.
    ADD_FAILURE() << "no item " << key.toStdString();
    return false;
}

// Reads the value that assistive technology is given, which can differ from the visible text. A
// widget without an interface yields an empty string, so the comparison fails rather than the test
// crashing.
QString accessibleValue(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Value) : QString();
}

// Opens the sheet through the controls and returns what they hold afterwards. Callers that go on
// to use the result for the first time check it for null.
CustomTimerSheet* openSheet(SleepTimerControls* controls)
{
    controls->openCustom();
    QCoreApplication::processEvents();
    return controls->sheet();
}

void type(CustomTimerSheet* sheet, const QString& text)
{
    // Selecting everything first makes the typed keys replace the old number instead of being
    // added to it.
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), text);
}

TEST(EnergyViewTexts, PresetTitlesAndSteps)
{
    // Whole hours are named in hours and other durations in minutes: 60 gives "1 hour", while 59,
    // just below it, stays "59 minutes".
    const struct {
        int minutes;
        const char* title;
    } presets[] = {{15, "15 minutes"}, {30, "30 minutes"}, {60, "1 hour"}, {120, "2 hours"}, {59, "59 minutes"},
                   {180, "3 hours"}};
    for (const auto& p : presets)
        EXPECT_EQ(SleepTimerControls::presetTitle(p.minutes), QString::fromUtf8(p.title)) << p.minutes;

    // Zero means that no step is shown, which covers the phases before and after a check.
    // Committing shares step 4 with quiet, because the final confirmation is not a step of its own
    // for the user.
    const struct {
        Phase phase;
        int step;
    } steps[] = {{Phase::ready, 0},      {Phase::speak, 1},     {Phase::pause, 2},
                 {Phase::speakAgain, 3}, {Phase::quiet, 4},     {Phase::committing, 4},
                 {Phase::completed, 0},  {Phase::cancelled, 0}, {Phase::needsRetry, 0}};
    for (const auto& s : steps)
        EXPECT_EQ(TimerCheckCard::step(s.phase), s.step) << TimerCheckFlow::rawValue(s.phase);
}

TEST(EnergyViewTexts, StatusLineFirstMatch)
{
    using R = EnergyPauseReason;
    // The rows fix an order of precedence. Busy without a request means stopping and beats even a
    // manual pause reason; next comes the reason, then the service's own text while processing is
    // requested, and last the general line for being off.
    const struct {
        bool busy;
        bool requested;
        std::optional<R> reason;
        const char* line;
    } cases[] = {
        {true, false, R::manual, "Stopping microphone capture and processing…"},
        {true, true, std::nullopt, "Processing · service text"},
        {false, false, R::manual, "Microphone and processing are off. Resume when you’re ready."},
        {false, false, R::timer, "Sleep timer finished. Microphone and processing are off until you resume."},
        {false, false, R::away, "No activity or detected speech. Microphone and processing are off until you resume."},
        {false, false, R::lock, "Paused for screen lock or an inactive login session."},
        {false, false, R::sleep, "Paused for system sleep."},
        // A pause reason wins over the service's status while processing is wanted.
        {false, true, R::lock, "Paused for screen lock or an inactive login session."},
        {false, true, std::nullopt, "Processing · service text"},
        {false, false, std::nullopt, "Microphone and processing are off. Press Resume when you’re ready."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnergyPage::statusLine(c.busy, c.requested, c.reason, "Processing · service text"),
                  QString::fromUtf8(c.line))
            << c.busy << c.requested;
}

TEST_F(EnergyViewsTest, SleepTimerLinesAndEnablingByFormAndState)
{
    enum class Timer { none, armed, due };
    // Each row gives form, running state and timer, then the four parts expected to be visible.
    // The compact form leaves out the resume hint and the speech-aware line, but it keeps the due
    // line and the buttons.
    const struct {
        bool compact;
        bool running;
        Timer timer;
        bool resumeHint, dueLine, speechAware, buttons;
    } cases[] = {
        {false, false, Timer::none, true, false, false, false},
        {true, false, Timer::none, false, false, false, false},
        {false, true, Timer::none, false, false, false, false},
        {false, true, Timer::armed, false, false, true, true},
        {true, true, Timer::armed, false, false, false, true},
        {false, true, Timer::due, false, true, false, true},
        {true, true, Timer::due, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "compact " << c.compact << " running " << c.running << " timer "
                                        << int(c.timer));
        // Every row needs its own service, or a timer armed by the row before would still be
        // running in this one.
        startOver();
        makeService();
        if (c.running)
            startLive();
        if (c.timer != Timer::none)
            energy().startSleepTimer(15);
        // The timer is set for 900 seconds and the clocks move 901, one second past its end. With
        // no quiet reported it becomes due and stays, instead of stopping the microphone.
        if (c.timer == Timer::due)
            elapse(15 * 60 + 1);
        if (c.compact) {
            openRow();
        } else {
            openPage();
        }
        // Only the view opened in this row may be touched. The other pointer can still hold a
        // widget that was destroyed with an earlier row's window.
        SleepTimerControls* timer = c.compact ? row->timer() : page->timer();
        // An armed timer and a due one share this title; the due line and the remaining text tell
        // them apart.
        EXPECT_EQ(timer->menu()->title(), c.timer == Timer::none ? QStringLiteral("Sleep timer · Off")
                                                                 : QStringLiteral("Speech-aware timer"));
        EXPECT_EQ(timer->resumeHint()->isVisible(), c.resumeHint);
        EXPECT_EQ(timer->dueLine()->isVisible(), c.dueLine);
        EXPECT_EQ(timer->speechAwareLine()->isVisible(), c.speechAware);
        EXPECT_EQ(timer->timerButtons()->isVisible(), c.buttons);
        // Off can be chosen even while stopped, unlike the presets and the custom entry, which
        // need running processing.
        EXPECT_TRUE(itemEnabled(timer->menu(), SleepTimerControls::offKey));
        for (int minutes : SleepTimerControls::presets)
            EXPECT_EQ(itemEnabled(timer->menu(), SleepTimerControls::presetKey(minutes)), c.running);
        EXPECT_EQ(itemEnabled(timer->menu(), SleepTimerControls::customKey), c.running);
        if (c.timer == Timer::due) {
            EXPECT_EQ(timer->remaining()->text(), QStringLiteral("Due"));
            // The visible text is just "Due", so the accessible value also has to say what the
            // timer is waiting for.
            EXPECT_EQ(accessibleValue(timer->remaining()), QStringLiteral("Due; waiting for sustained quiet"));
            EXPECT_EQ(timer->dueLine()->text(),
                      QStringLiteral("Timer due · waiting for 20 seconds of sustained quiet. Processing continues."));
        }
    }
}

TEST_F(EnergyViewsTest, TimerMenuArmsExtendsAndCancels)
{
    makeService();
    startLive();
    openPage();
    SleepTimerControls* timer = page->timer();

    // The menu's signal is raised directly with the entry's key, so no menu has to be opened on
    // screen.
    timer->menu()->itemTriggered(SleepTimerControls::presetKey(120));
    EXPECT_EQ(timer->remaining()->text(), QStringLiteral("2:00:00")) << "shown at once, before any republishing";
    EXPECT_EQ(timer->remaining()->accessibleName(), QStringLiteral("Timer remaining"));
    // The label shows a clock, but its accessible value is in plain seconds: 120 minutes are 7200.
    EXPECT_EQ(accessibleValue(timer->remaining()), QStringLiteral("7200 seconds"));
    // 7200 less 3601 leaves 3599 seconds, which also shows that the hours field disappears below
    // one hour.
    elapse(3601);
    EXPECT_EQ(timer->remaining()->text(), QStringLiteral("59:59"));

    // A due timer restarts 15 minutes from now.
    elapse(3600);
    // Another 3600 seconds take the remaining 3599 past zero. The check stops the test if the
    // timer is not due, since the button would then extend it rather than restart it.
    ASSERT_TRUE(energy().timerDue());
    QTest::mouseClick(timer->addButton(), Qt::LeftButton);
    EXPECT_EQ(timer->remaining()->text(), QStringLiteral("15:00"));

    // Never more than 24 hours ahead.
    energy().startSleepTimer(1440);
    // Ten minutes off 24 hours leave 23:50:00. Adding 15 would give 24:05:00, so the first click
    // has to be cut to the limit, and the second, already at the limit, changes nothing.
    elapse(600);
    QTest::mouseClick(timer->addButton(), Qt::LeftButton);
    EXPECT_EQ(timer->remaining()->text(), QStringLiteral("24:00:00"));
    QTest::mouseClick(timer->addButton(), Qt::LeftButton);
    EXPECT_EQ(timer->remaining()->text(), QStringLiteral("24:00:00"));

    QTest::mouseClick(timer->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(timer->menu()->title(), QStringLiteral("Sleep timer · Off"));
    EXPECT_FALSE(timer->remaining()->isVisible());
}

TEST_F(EnergyViewsTest, OffWithoutATimerStillRecordsTheCancelAndBusyDisablesEverything)
{
    makeService();
    openPage();
    // The count is taken after the page is open, so that only events caused by the choice below
    // are compared.
    const std::size_t before = events.names().size();
    page->timer()->menu()->itemTriggered(SleepTimerControls::offKey);
    // Comparing the whole list proves that exactly one event was recorded, not merely that the
    // cancel is among them.
    EXPECT_EQ(namesFrom(before), std::vector<std::string>{"TIMER_CANCEL_REQUEST"});

    service->start(); // busy until the engine answers
    settle();
    ASSERT_TRUE(service->busy());
    // A disabled parent disables its children in Qt, so the menu and the card below follow from
    // the page's own state.
    EXPECT_FALSE(page->isEnabled());
    EXPECT_FALSE(page->timer()->menu()->isEnabled());
    EXPECT_FALSE(page->checkCard()->isEnabled());
    // The fake engine's answer ends the busy state, and the settling after it lets the page pick
    // up the change.
    worker->completeStart();
    settle();
    EXPECT_TRUE(page->timer()->menu()->isEnabled());
}

TEST_F(EnergyViewsTest, CustomSheetStartsFromTheSavedDurationAndRefusesTypedValuesOutOfRange)
{
    makeService();
    startLive();
    openPage();
    SleepTimerControls* timer = page->timer();

    CustomTimerSheet* sheet = openSheet(timer);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), CustomTimerSheet::sheetWidth);
    // Nothing has saved a custom duration yet in this test, so 45 is the default setting.
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("45"));

    // The limits are tried from both sides: 0 and 1441 are refused, while 1 and 1440 are accepted.
    // The last value typed is 90, which matters for the cancelled edit below.
    const struct {
        const char* typed;
        bool enabled;
    } typings[] = {{"0", false}, {"1441", false}, {"", false}, {"1440", true}, {"1", true}, {"90", true}};
    for (const auto& t : typings) {
        type(sheet, QString::fromLatin1(t.typed));
        EXPECT_EQ(sheet->setButton()->isEnabled(), t.enabled) << t.typed;
    }

    // A cancelled edit is forgotten.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The closed sheet is deleted through a deferred event, which has to be delivered explicitly
    // before the controls can be seen to have let go of it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(timer->sheet(), nullptr);
    EXPECT_FALSE(energy().timerRemaining());
    sheet = openSheet(timer);
    // The field held 90 when Escape was pressed, so 45 shows that the edit was neither saved nor
    // kept for the next opening.
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("45"));

    // The arrows keep within 1...1440 and step a typed value back in.
    type(sheet, QStringLiteral("1441"));
    // One step down from 1441 lands on 1440, the upper limit, where the up button has to be
    // disabled.
    QTest::mouseClick(sheet->stepper()->downButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->minutes(), 1440);
    EXPECT_FALSE(sheet->stepper()->upButton()->isEnabled());
    type(sheet, QStringLiteral("0"));
    // In the same way, one step up from 0 lands on 1, the lower limit.
    QTest::mouseClick(sheet->stepper()->upButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->minutes(), 1);

    // Return sets: saved as the custom duration, timer armed, sheet closed.
    type(sheet, QStringLiteral("90"));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(timer->sheet(), nullptr);
    EXPECT_EQ(energy().settings().customTimerMinutes, 90);
    // 90 minutes are 5400 seconds. No time has passed on the driven clocks, so the value is exact.
    EXPECT_EQ(energy().timerRemaining(), 5400);
    sheet = openSheet(timer);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("90"));
    sheet->close();
}

TEST_F(EnergyViewsTest, TheSheetOpenedFromThePopoverKeepsThePopoverOpen)
{
    makeService();
    startLive();
    // Opening the energy page plays no part here, so the callback is empty.
    auto* content = new EnergyMenuControls(*service, energy(), [] {});
    // The popover is a local, so it is gone before the fixture's teardown runs.
    PopoverHost popover(content);
    popover.open(QRect());
    // Whether the popover stays open depends on real window activation, so it has to be on screen
    // before the sheet is opened.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    popover.activateWindow();
    QTest::qWait(20);

    CustomTimerSheet* sheet = openSheet(content->timer());
    ASSERT_NE(sheet, nullptr);
    // Activation changes arrive through the event loop in real time. The wait gives a popover that
    // took the sheet for a foreign window the chance to close, so that the next check can catch
    // it.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover.isVisible()) << "the popover counts the sheet as its own window";
    // Asking the controls again comes first, because the pointer from before the wait would be
    // dangling if the sheet had closed with the popover.
    ASSERT_TRUE(content->timer()->sheet());
    EXPECT_TRUE(sheet->isVisible());
    // The sheet is parented inside the popover, and this is the relation that ties the two windows
    // together.
    EXPECT_EQ(sheet->parentWidget()->window(), &popover);
    type(sheet, QStringLiteral("20"));
    QTest::mouseClick(sheet->setButton(), Qt::LeftButton);
    // 20 minutes are 1200 seconds. The popover has to outlast the closing of the sheet as well as
    // its opening.
    EXPECT_EQ(energy().timerRemaining(), 1200);
    EXPECT_TRUE(popover.isVisible());
}

TEST_F(EnergyViewsTest, KeepProcessingMenuAndOverride)
{
    makeService();
    openRow();
    KeepProcessingControls* keep = row->keep();
    // The row is opened before processing starts, so the same widgets are seen going from disabled
    // to enabled once the service is live.
    EXPECT_FALSE(keep->menu()->isEnabled()) << "stopped";
    EXPECT_FALSE(keep->endButton()->isVisible());

    startLive();
    settle();
    ASSERT_TRUE(keep->menu()->isEnabled());
    keep->menu()->itemTriggered(QString::number(KeepProcessingControls::twoHours));
    // The menu and the running override take turns: the menu is hidden while the time is shown,
    // and it returns when the override is ended.
    EXPECT_FALSE(keep->menu()->isVisible());
    EXPECT_EQ(keep->keeping()->text(), QStringLiteral("Keeping on · 2:00:00"));
    // One second off 7200 gives 1:59:59, which shows that the text follows the republished
    // countdown and is not fixed when the override is set.
    elapse(1);
    EXPECT_EQ(keep->keeping()->text(), QStringLiteral("Keeping on · 1:59:59"));
    QTest::mouseClick(keep->endButton(), Qt::LeftButton);
    EXPECT_TRUE(keep->menu()->isVisible());
    EXPECT_FALSE(energy().keepRemaining());
    // The names are held in a local so that both iterators below belong to the same vector.
    const std::vector<std::string> names = events.names();
    EXPECT_TRUE(std::none_of(names.begin(), names.end(),
                             [](const std::string& n) { return n.find("KEEP") != std::string::npos; }))
        << "Keep Processing records no event";
}

TEST_F(EnergyViewsTest, PopoverRowShowsTheCheckStepAndOpensThePageInBothForms)
{
    // A guided check needs a service with an output selected, so the plain service of the other
    // row tests would not do.
    routed();
    openRow();
    QTest::mouseClick(row->openButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // Qt reads a single ampersand in a button's text as a shortcut mark, so it is doubled to be
    // shown as one.
    EXPECT_EQ(row->openButton()->text(), QStringLiteral("Energy && Away"));

    checkUntil(Phase::pause);
    EXPECT_FALSE(row->controls()->isVisible());
    EXPECT_EQ(row->checkStep()->text(), QStringLiteral("Guided quiet-stop check · step 2 of 4"));
    // The check moves from pause to speakAgain with silence and from there to quiet with speech,
    // which takes the row from step 2 to step 4.
    proceedWhile(Phase::pause, false);
    proceedWhile(Phase::speakAgain, true);
    EXPECT_EQ(row->checkStep()->text(), QStringLiteral("Guided quiet-stop check · step 4 of 4"));
    // The button has to work in the check form too, so the count goes from 1 to 2.
    QTest::mouseClick(row->openButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 2);

    QTest::mouseClick(row->cancelCheckButton(), Qt::LeftButton);
    EXPECT_TRUE(row->controls()->isVisible());
    EXPECT_EQ(energy().timerCheck().phase, Phase::cancelled);
    EXPECT_EQ(energy().timerCheck().message, "Check canceled. Test timing cleared; original settings restored.");
}

TEST_F(EnergyViewsTest, CheckCardFollowsEveryPhase)
{
    // Each phase is looked at as it begins, so the countdown still shows its full length. The bar
    // counts in milliseconds: 6 seconds of speech give a maximum of 6000. Committing waits for an
    // answer of unknown length and has neither countdown nor bar.
    const struct {
        Phase phase;
        const char* title;
        const char* countdown; // empty: none
        int barMaximum;        // 0: no bar
        bool caption;
        int step;
    } cases[] = {
        {Phase::speak, "Speak normally", "6s", 6000, true, 1},
        {Phase::pause, "Take a short pause", "3s", 3000, true, 2},
        {Phase::speakAgain, "Speak again", "3s", 3000, true, 3},
        {Phase::quiet, "Stay quiet", "20s", 20000, true, 4},
        {Phase::committing, "Confirming the quiet stop", "", 0, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TimerCheckFlow::rawValue(c.phase));
        // This closes the old window before the service is replaced, so no view is left referring
        // to a service that has gone.
        startOver();
        routed();
        openPage();
        TimerCheckCard* card = page->checkCard();
        // The introduction has to be visible first, or its absence during the check would prove
        // nothing.
        ASSERT_TRUE(card->introduction()->isVisible());
        checkUntil(c.phase);
        EXPECT_TRUE(card->activeSection()->isVisible());
        EXPECT_FALSE(card->introduction()->isVisible());
        EXPECT_EQ(card->stepLabel()->text(), QStringLiteral("Step %1 of 4").arg(c.step));
        EXPECT_EQ(card->phaseTitle()->text(), QString::fromUtf8(c.title));
        // The first character decides: for an empty string it is the terminating zero, and the
        // countdown is expected to be hidden.
        EXPECT_EQ(card->countdown()->isVisible(), *c.countdown != 0);
        if (*c.countdown) {
            EXPECT_EQ(card->countdown()->text(), QString::fromLatin1(c.countdown));
        }
        EXPECT_EQ(card->progress()->isVisible(), c.barMaximum > 0);
        if (c.barMaximum > 0) {
            EXPECT_EQ(card->progress()->maximum(), c.barMaximum);
        }
        EXPECT_EQ(card->captionLine()->isVisible(), c.caption);
        // The rule cards stay in view while disabled, so the user can still read the settings
        // during a check.
        EXPECT_TRUE(page->ruleCards()->isVisibleTo(page));
        EXPECT_FALSE(page->ruleCards()->isEnabled()) << "the rules wait while a check runs";
        // The final confirmation keeps the service busy: the whole page waits.
        EXPECT_EQ(card->isEnabled(), c.phase != Phase::committing);
        if (c.phase == Phase::quiet) {
            EXPECT_EQ(card->instructionLine()->text(),
                      QStringLiteral("Let the room settle. After 20 seconds of sustained quiet, the processed "
                                     "microphone will pause."));
        }
        if (c.phase == Phase::speak) {
            EXPECT_EQ(card->countdown()->accessibleName(), QStringLiteral("6 seconds of observed speech remaining"));
        }
        if (c.phase == Phase::committing) {
            EXPECT_EQ(card->status()->text(), QStringLiteral("A new sound can still veto this pause."));
            // A cancel (from the popover's row) while the final check is in
            // flight shows the help line and leaves the check running.
            energy().cancelTimerCheck(TimerCheckCard::cancelMessage.toStdString());
            settle();
            // The engine has not answered the final quiet request, so a cancel cannot move the
            // phase on; only the help text changes.
            EXPECT_EQ(energy().timerCheck().phase, Phase::committing);
            EXPECT_TRUE(card->help()->isVisible());
            EXPECT_EQ(card->help()->text(), QStringLiteral("A final quiet check is already in flight. If it has "
                                                           "paused the mic, it will stay off until Resume."));
        }
    }
}

TEST_F(EnergyViewsTest, EscapeCancelsARunningCheck)
{
    routed();
    openPage();
    window->activateWindow();
    checkUntil(Phase::speak);
    // Activation is asynchronous, and the key is sent to the window rather than to the card, so
    // the window has to be active before Escape is pressed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(energy().timerCheck().phase, Phase::cancelled);
    TimerCheckCard* card = page->checkCard();
    EXPECT_TRUE(card->resultSection()->isVisible());
    EXPECT_EQ(card->resultTitle()->text(), QStringLiteral("Check canceled"));
    EXPECT_EQ(card->resultMessage()->text(),
              QStringLiteral("Check canceled. Test timing cleared; original settings restored."));
    // A cancelled check observed no quiet stop, so that line stays hidden, and processing goes on
    // as before.
    EXPECT_FALSE(card->observedLine()->isVisible());
    EXPECT_TRUE(card->processingLine()->isVisible());
    EXPECT_EQ(card->processingLine()->text(), QStringLiteral("Processing is running"));
}

TEST_F(EnergyViewsTest, ResultOffersResumeUnlessLockedUnderTheLockRule)
{
    routed();
    openPage();
    TimerCheckCard* card = page->checkCard();
    checkUntil(Phase::committing);
    // The order matters: the engine first confirms the quiet, which leads to the stop, and then
    // reports the stop as finished. Only after both is the check completed.
    worker->completeQuiet(true);
    worker->completeStop();
    settle();
    ASSERT_EQ(energy().timerCheck().phase, Phase::completed);
    EXPECT_EQ(card->resultTitle()->text(), QStringLiteral("Quiet stop observed"));
    EXPECT_TRUE(card->observedLine()->isVisible());
    EXPECT_EQ(card->deliveryLine()->text(), QStringLiteral("Processed-output callbacks were observed. This is not "
                                                           "independent receiving-app or listening verification."));
    EXPECT_TRUE(card->pausedRow()->isVisible());
    EXPECT_TRUE(card->resumeButton()->isEnabled());
    // Resume is offered twice, on the card and on the page, and both buttons have to follow the
    // same lock rule.
    EXPECT_TRUE(page->resumeButton()->isVisible());
    EXPECT_TRUE(page->resumeButton()->isEnabled());

    // Being locked is not enough to block Resume; the rule has to be on as well. It is switched on
    // first, and then the lock is reported.
    QTest::mouseClick(page->lockSwitch(), Qt::LeftButton);
    ASSERT_TRUE(energy().settings().pauseOnLock);
    energy().setLocked(true);
    // No published value changes with the lock: the next refresh, whatever
    // asks for it, reads the rule again.
    page->refresh();
    EXPECT_FALSE(card->resumeButton()->isEnabled());
    EXPECT_FALSE(page->resumeButton()->isEnabled());
    energy().setLocked(false);
    page->refresh();
    EXPECT_TRUE(page->resumeButton()->isEnabled());

    QTest::mouseClick(card->resumeButton(), Qt::LeftButton);
    // Only the request is checked, since the fake engine has not yet answered the start.
    EXPECT_TRUE(service->requested());
}

TEST_F(EnergyViewsTest, RefusedEditsSnapBackAndAcceptedOnesShowAtOnce)
{
    routed();
    openPage();
    // Accepted: shown before any deferred refresh runs.
    QTest::mouseClick(page->quietStepper()->upButton(), Qt::LeftButton);
    // One step of 5 takes the default of 20 seconds to 25, the value that the refused edit below
    // must leave alone.
    EXPECT_EQ(page->quietStepper()->valueText(), QStringLiteral("Wait for 25 seconds of quiet"));
    QTest::mouseClick(page->awaySwitch(), Qt::LeftButton);
    EXPECT_TRUE(page->awaySwitch()->isOn());

    checkUntil(Phase::speak);
    // The cards are disabled; a request that still arrives (assistive
    // technology, a queued click) is refused and the stored value shown.
    emit page->quietStepper()->valueRequested(60);
    emit page->awaySwitch()->toggleRequested(false);
    emit page->lockSwitch()->toggleRequested(true);
    // Both the stored value and the shown one are compared: a refused edit could otherwise leave
    // 60 on the stepper while 25 stayed in the settings.
    EXPECT_EQ(energy().settings().timerQuietSeconds, 25);
    EXPECT_EQ(page->quietStepper()->value(), 25);
    EXPECT_TRUE(page->awaySwitch()->isOn());
    EXPECT_FALSE(page->lockSwitch()->isOn());
    // The unlock switch appears only with the lock rule, so its absence confirms that the lock
    // request was refused too.
    EXPECT_FALSE(page->unlockSwitch()->isVisibleTo(page));
}

TEST_F(EnergyViewsTest, AwayAndLockSwitchesGateTheirControls)
{
    // The away row follows the away rule, the unlock switch the lock rule and the wake switch the
    // sleep rule. The cushion serves two rules and is enabled when either away or lock is on.
    const struct {
        bool away, lock, sleep;
        bool awayRow, cushion, unlockShown, wakeShown;
    } cases[] = {
        {false, false, false, false, false, false, false},
        {false, true, false, false, true, true, false},
        {true, false, false, true, true, false, false},
        {true, true, true, true, true, true, true},
        {false, false, true, false, false, false, true},
    };
    makeService();
    openPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.away << c.lock << c.sleep);
        // The page is kept from row to row, so a switch is clicked only where it differs from the
        // wanted state; clicking regardless would toggle it the wrong way.
        if (page->awaySwitch()->isOn() != c.away)
            QTest::mouseClick(page->awaySwitch(), Qt::LeftButton);
        if (page->lockSwitch()->isOn() != c.lock)
            QTest::mouseClick(page->lockSwitch(), Qt::LeftButton);
        if (page->sleepSwitch()->isOn() != c.sleep)
            QTest::mouseClick(page->sleepSwitch(), Qt::LeftButton);
        EXPECT_EQ(page->awayRow()->isEnabled(), c.awayRow);
        EXPECT_EQ(page->cushionStepper()->isEnabled(), c.cushion);
        EXPECT_EQ(page->unlockSwitch()->isVisibleTo(page), c.unlockShown);
        EXPECT_EQ(page->wakeSwitch()->isVisibleTo(page), c.wakeShown);
    }
    // Hiding never changes the stored value.
    QTest::mouseClick(page->lockSwitch(), Qt::LeftButton);
    // The last row left the lock rule off, so it was just switched on to bring this switch into
    // view. It is set here and hidden again by the next click.
    QTest::mouseClick(page->unlockSwitch(), Qt::LeftButton);
    QTest::mouseClick(page->lockSwitch(), Qt::LeftButton);
    EXPECT_TRUE(energy().settings().resumeAfterUnlock);
    EXPECT_FALSE(page->unlockSwitch()->isVisibleTo(page));
    EXPECT_EQ(accessibleValue(page->lockSwitch()), QStringLiteral("Off"));
}

TEST_F(EnergyViewsTest, SteppersKeepTheirRangesAndSteps)
{
    // The getters are stored as member pointers, so one loop can check three different steppers of
    // the same page.
    const struct {
        Stepper* (EnergyPage::*stepper)() const;
        int lowest, highest, step;
        const char* lowestText;
        const char* accessible;
    } cases[] = {
        {&EnergyPage::quietStepper, 5, 120, 5, "Wait for 5 seconds of quiet", "Speech-aware timer quiet interval in seconds"},
        {&EnergyPage::awayStepper, 1, 480, 1, "1 minutes", "Away timeout in minutes"},
        {&EnergyPage::cushionStepper, 15, 120, 5, "Conversation cushion · 15 seconds",
         "Post-speech conversation cushion in seconds"},
    };
    makeService();
    openPage();
    // The away and cushion steppers are disabled while both of their rules are off, and they could
    // then not be walked through their ranges.
    QTest::mouseClick(page->awaySwitch(), Qt::LeftButton);
    for (const auto& c : cases) {
        Stepper* s = (page->*c.stepper)();
        SCOPED_TRACE(c.accessible);
        EXPECT_EQ(s->accessibleName(), QString::fromUtf8(c.accessible));
        EXPECT_EQ(s->step(), c.step);
        // The disabled button marks the end of the range. The bound of 600 is above the longest
        // walk, 479 steps from 1 to 480, and keeps a button that never disables from looping
        // forever.
        for (int i = 0; i < 600 && s->downButton()->isEnabled(); ++i)
            s->stepDown();
        EXPECT_EQ(s->value(), c.lowest);
        EXPECT_EQ(s->valueText(), QString::fromUtf8(c.lowestText));
        for (int i = 0; i < 600 && s->upButton()->isEnabled(); ++i)
            s->stepUp();
        EXPECT_EQ(s->value(), c.highest);
    }
    // Each stepper was left at its highest value, so the settings show that the steps reached the
    // controller and not just the widgets.
    EXPECT_EQ(energy().settings().timerQuietSeconds, 120);
    EXPECT_EQ(energy().settings().awayMinutes, 480);
    EXPECT_EQ(energy().settings().postSpeechGraceSeconds, 120);
}

} // namespace
} // namespace ov::testing
