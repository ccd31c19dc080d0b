// The mode picker alone, as the popover (compact) and the route panel
// embed it: which lines show in each mode and state, and its two actions.

#include "ProcessingCardFixture.h"

#include "Appearance.h"
#include "ProcessingModePicker.h"
#include "WrappingLabel.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::testing {
namespace {

using ModePicker = ProcessingCardTest;

// Every case starts over with a new service and keyboard, so neither mode nor issue leaks from one
// row to the next. The table separates three independent rules: the description follows compact,
// the status line needs push mode, and the issue text and its button come and go together.
TEST_F(ModePicker, ShowsTheLinesOfItsModeAndState)
{
    struct Case {
        const char* name;
        bool compact;
        bool push;
        bool start;
        std::optional<std::string> issue;
        bool standbyReport;
        bool description;
        QString title; // empty: no status line; "*": the service's status title
        QString symbol;
    };
    const std::string issue = "Input Monitoring is needed to observe your hold shortcuts. Until allowed, processing "
                              "stays on; no shortcuts are changed.";
    const Case cases[] = {
        {"always on", false, false, true, std::nullopt, false, true, "", ""},
        {"always on, compact", true, false, true, std::nullopt, false, false, "", ""},
        {"push, stopped", false, true, false, std::nullopt, false, true, ProcessingModePicker::stoppedTitle,
         "waveform"},
        {"push, started, standby", true, true, true, std::nullopt, true, false, "*", "pause.circle"},
        {"push, started, not ready", false, true, true, issue, true, true, "*", "waveform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        if (c.push)
            service->setProcessingMode(ProcessingMode::pushToProcess);
        if (c.start)
            startLive();
        // An issue is reported through the running observer, so this has to follow the mode change
        // and the start.
        if (c.issue)
            keyboard.live->report(c.issue);
        // The report starts from an ordinary live snapshot and changes one flag. In the last case
        // standby is reported together with an issue, and the symbol expected is waveform rather
        // than pause.circle: the issue wins over standby.
        if (c.standbyReport) {
            WorkerSnapshot s = liveSnapshot();
            s.pushStandby = true;
            worker->report(worker->lastSession(), s);
        }
        // The host owns the picker and dies at the end of each pass, so the picker is gone before
        // the next startOver replaces the service it refers to.
        QWidget host;
        auto* picker = new ProcessingModePicker(*service, c.compact, &host);
        host.resize(420, 300);
        host.show();
        settle();

        EXPECT_EQ(picker->modeMenu()->currentText(), c.push ? "Push to Process" : "Always On");
        EXPECT_EQ(picker->description()->isVisible(), c.description);
        if (c.description) {
            EXPECT_EQ(picker->description()->text(), QString::fromStdString(service->processingModeDescription()));
        }
        EXPECT_EQ(picker->statusTitle()->isVisible(), !c.title.isEmpty());
        if (!c.title.isEmpty()) {
            // With "*" the picker is compared with whatever title the service gives at that
            // moment, so these rows check agreement between the two and not a fixed wording.
            const QString title = c.title == "*" ? QString::fromStdString(service->energyStatusTitle()) : c.title;
            EXPECT_EQ(picker->statusTitle()->text(), title);
            EXPECT_EQ(picker->statusSymbol(), c.symbol);
        }
        EXPECT_EQ(picker->issue()->isVisible(), c.issue.has_value());
        EXPECT_EQ(picker->enableButton()->isVisible(), c.issue.has_value());
        if (c.issue) {
            EXPECT_EQ(picker->issue()->text(), QString::fromStdString(*c.issue));
            EXPECT_EQ(picker->issue()->tone(), Appearance::orange());
            EXPECT_EQ(picker->enableButton()->text(), QStringLiteral("Enable shortcut observation…"));
            EXPECT_EQ(picker->enableButton()->toolTip(),
                      QStringLiteral("Requests only macOS Input Monitoring. Orvane observes key state without "
                                     "changing shortcuts."));
        }
    }
}

// The first observer starts with an issue and without having asked for permission, which is what
// makes the button show. Clicking it has to produce one new observer that does ask, and since that
// one starts without an issue the button disappears.
TEST_F(ModePicker, EnableObservationRestartsTheObserverAskingForPermission)
{
    makeService();
    keyboard.issueOnStart = "Input Monitoring is needed to observe your hold shortcuts.";
    service->setProcessingMode(ProcessingMode::pushToProcess);
    startLive();
    QWidget host;
    auto* picker = new ProcessingModePicker(*service, true, &host);
    host.show();
    settle();
    ASSERT_TRUE(picker->enableButton()->isVisible());
    ASSERT_NE(keyboard.live, nullptr);
    EXPECT_FALSE(keyboard.live->requestedPermission);
    const int made = keyboard.made;
    // Cleared before the click because the replacement observer takes its starting issue from
    // here; left set, the button would stay visible after the restart.
    keyboard.issueOnStart.reset();
    QTest::mouseClick(picker->enableButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(keyboard.made, made + 1);
    ASSERT_NE(keyboard.live, nullptr);
    EXPECT_TRUE(keyboard.live->requestedPermission);
    EXPECT_FALSE(picker->enableButton()->isVisible()) << "ready now";
}

TEST_F(ModePicker, TwoPickersFollowOneChoice)
{
    makeService();
    QWidget host;
    auto* compact = new ProcessingModePicker(*service, true, &host);
    auto* full = new ProcessingModePicker(*service, false, &host);
    host.show();
    settle();
    full->modeMenu()->setCurrentIndex(1);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test sets the
    // index and then emits the signal by hand.
    emit full->modeMenu()->activated(1);
    settle();
    EXPECT_EQ(service->processingMode(), ProcessingMode::pushToProcess);
    EXPECT_EQ(compact->modeMenu()->currentIndex(), 1);
    EXPECT_TRUE(compact->statusTitle()->isVisible());
    // Choosing the current mode again changes nothing.
    const auto before = events.names().size();
    // The index is already 1, so this imitates picking the current entry again; the event list
    // must keep its length.
    emit compact->modeMenu()->activated(1);
    settle();
    EXPECT_EQ(events.names().size(), before);
}

} // namespace
} // namespace ov::testing
