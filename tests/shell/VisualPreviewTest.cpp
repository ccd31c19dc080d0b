// The layout preview: its shortcut fixture, its service (fake devices, a
// denied microphone, nothing saved) and its window, with the popover button
// variant, the simulation item and closing.

#include "AppCoordinator.h"
#include "Appearance.h"
#include "AudioService.h"
#include "FakeAudioWorking.h"
#include "LookApplication.h"
#include "MainQueue.h"
#include "QtMainQueue.h"
#include "RecordingEvents.h"
#include "ShellWindows.h"
#include "VisualPreview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSystemTrayIcon>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

// One call of the change handler. The defaulted comparison lets whole vectors of calls be compared
// at once.
struct Change {
    bool held;
    std::optional<std::string> issue;
    bool operator==(const Change&) const = default;
};

// Each case runs one action on a fresh fixture and counts the reports it causes. Whatever the
// action, the fixture must stay healthy, with no hold event and no active shortcut.
TEST(PreviewShortcutObserverTest, ReportsReleasedOnStartAndSleepOnly)
{
    struct Case {
        const char* name;
        std::function<void(HoldShortcutObserving&)> act;
        std::size_t changes;
    };
    const std::vector<Case> cases{
        {"start", [](HoldShortcutObserving& o) { o.start({}, true); }, 1},
        {"sleep reset", [](HoldShortcutObserving& o) { o.resetForSleep(); }, 1},
        {"stop", [](HoldShortcutObserving& o) { o.stop(); }, 0},
        {"validate", [](HoldShortcutObserving& o) { o.validate(); }, 0},
    };
    for (const Case& c : cases) {
        PreviewShortcutObserver fixture;
        // The service holds a copy; the handlers are shared.
        PreviewShortcutObserver held(fixture);
        // The handler goes in through the copy while the action runs on the original, so a report
        // arrives only if both use the same handler storage.
        std::vector<Change> changes;
        held.setOnChange([&changes](bool on, const std::optional<std::string>& issue) { changes.push_back({on, issue}); });
        c.act(fixture);
        // The parentheses pick the count-and-value constructor: 1 expects a single released report
        // without an issue, 0 expects an empty list.
        EXPECT_EQ(changes, std::vector<Change>(c.changes, Change{false, std::nullopt})) << c.name;
        EXPECT_EQ(fixture.health(), ShortcutObserverHealth{}) << c.name;
        EXPECT_FALSE(fixture.lastHoldEvent()) << c.name;
        EXPECT_TRUE(fixture.activeIDs().empty()) << c.name;
    }
    // Without a handler nothing is called.
    PreviewShortcutObserver alone;
    // Passing here means simply not crashing on an empty handler.
    alone.start({}, false);
    alone.resetForSleep();
}

// A preview service on a fake engine and a manual main queue.
struct PreviewService {
    // Not owned. The constructor's shared pointer goes out of scope, so this stays valid only
    // while the service keeps the worker.
    testing::FakeAudioWorking* engine = nullptr;
    // The queue, events and observer are declared before the service, so they are destroyed after
    // it.
    ManualMainQueue queue;
    testing::RecordingEvents events;
    PreviewShortcutObserver observer;
    std::unique_ptr<AudioService> service;

    PreviewService()
    {
        auto worker = std::make_shared<testing::FakeAudioWorking>();
        engine = worker.get();
        service = std::make_unique<AudioService>(VisualPreview::serviceParameters(worker, observer, queue, events));
    }
};

TEST(VisualPreviewServiceTest, ShowsTheFakeRouteAndNeverOpensAudio)
{
    testApplication();
    PreviewService rig;
    AudioService& audio = *rig.service;
    EXPECT_EQ(audio.inputUID(), "preview.physical");
    // The preview has to accept this output choice and keep it as the selected one.
    audio.chooseOutput(AudioDevice::ownedInputUID);
    EXPECT_EQ(audio.outputUID(), AudioDevice::ownedInputUID);

    audio.start();
    // Runs whatever start() posted before the checks; otherwise a late engine start could slip
    // past them.
    rig.queue.runPending();
    EXPECT_EQ(audio.status(), "Microphone access unavailable. Check Orvane permission in System Settings.");
    EXPECT_FALSE(audio.isRunning());
    EXPECT_FALSE(audio.busy());
    // The refusal must come before the engine is asked, not as a failed start afterwards.
    EXPECT_TRUE(rig.engine->starts.empty());
}

TEST(VisualPreviewServiceTest, TheSimulationFeedsAWaitingRecordingOnce)
{
    testApplication();
    // The environment takes plain pointers to the queue and the events, so both are declared ahead
    // of the preview and outlive it.
    QtMainQueue queue;
    testing::RecordingEvents events;
    VisualPreview::Environment environment;
    environment.mainQueue = &queue;
    environment.events = &events;
    VisualPreview preview(std::move(environment));
    // Nothing waits: nothing happens.
    preview.recordExample();

    struct Case {
        const char* name;
        // The recording ends on the first event it takes.
        bool endsOnDown;
        std::size_t events;
    };
    for (const Case& c : {Case{"down and up", false, 2}, Case{"ends on the key down", true, 1}}) {
        std::vector<NormalizedHoldEvent> seen;
        // A copy of the preview's own fixture, so a handler set here is the one recordExample()
        // finds.
        PreviewShortcutObserver held(preview.shortcutFixture());
        // Clearing the handler from inside its own call stands for a recording that finishes at
        // the key down. The key up must then go nowhere, so the handler has to be looked up again
        // for the second event.
        held.setOnRecordEvent([&seen, &held, c](const NormalizedHoldEvent& event) {
            seen.push_back(event);
            if (c.endsOnDown)
                held.setOnRecordEvent({});
        });
        preview.recordExample();
        // Stops the test on a wrong count, because seen[0] is read below.
        ASSERT_EQ(seen.size(), c.events) << c.name;
        // Control + Shift, key code 40 (K).
        EXPECT_EQ(seen[0].modifiers.rawValue, 9u);
        EXPECT_EQ(seen[0].keyCode, std::optional<std::uint16_t>(40));
        EXPECT_EQ(seen[0].down, std::optional<bool>(true));
        EXPECT_FALSE(seen[0].repeating || seen[0].physicalFn || seen[0].helperGenerated
                     || seen[0].nonFnModifierTransition);
        // The case that ends on the key down has no second event to look at.
        if (seen.size() > 1) {
            EXPECT_TRUE(seen[1].modifiers.empty());
            EXPECT_EQ(seen[1].keyCode, std::optional<std::uint16_t>(40));
            EXPECT_EQ(seen[1].down, std::optional<bool>(false));
        }
        // The handler refers to locals of this pass but is shared with the preview, which lives
        // on; left in place, it would dangle in the next pass.
        held.setOnRecordEvent({});
    }
}

// Goes through the preview's whole life twice, once plain and once with the popover button, from
// launch to the exit status on closing.
TEST(VisualPreviewWindowTest, TheWindowItsVariantAndClosing)
{
    lookApplication();
    for (const bool menu : {false, true}) {
        // These locals come before the preview because its environment points at them or captures
        // them.
        QtMainQueue queue;
        testing::RecordingEvents events;
        std::optional<int> exitStatus;
        VisualPreview::Environment environment;
        environment.arguments = {"Orvane"};
        if (menu)
            environment.arguments.emplace_back("--preview-menu");
        environment.mainQueue = &queue;
        environment.events = &events;
        // Records the status instead of ending the process, so the test can check it and carry on
        // with the next variant.
        environment.exit = [&exitStatus](int status) { exitStatus = status; };
        VisualPreview preview(std::move(environment));
        preview.applicationDidFinishLaunching();

        QMainWindow* window = preview.window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Orvane Layout Preview — audio disabled"));
        AppCoordinator& app = *preview.coordinator();
        EXPECT_TRUE(app.visualPreview());
        // No tray, no menus of the application, no settings store.
        EXPECT_EQ(app.menus(), nullptr);
        EXPECT_EQ(app.launchPreferences(), nullptr);
        EXPECT_TRUE(qApp->findChildren<QSystemTrayIcon*>().isEmpty());
        EXPECT_EQ(app.colorScheme(), ColorScheme::dark);
        EXPECT_EQ(Appearance::current(), ColorScheme::dark);

        // ORVANE_SOURCE_DIR has to be defined by the build as a string literal, since it is joined
        // with the path at compile time.
        const QString folder = QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots");
        // mkpath creates missing parents and succeeds when the folder already exists.
        QDir().mkpath(folder);
        if (!menu) {
            // Taken before the theme change below, so this picture shows the dark look the preview
            // starts with.
            EXPECT_TRUE(window->grab().save(folder + "/layout-preview-dark.png"));
            EXPECT_EQ(window->minimumSize(), QSize(760, 620));
            EXPECT_EQ(window->size(), QSize(1280, 850));
            EXPECT_EQ(preview.menuButton(), nullptr);
            // Start, a theme change: refused and followed, nothing saved.
            app.audio().start();
            // Comes after the refused start: the new look must apply at once, while the refusal
            // stays as the status.
            app.audio().setAppearance("light");
            EXPECT_EQ(Appearance::current(), ColorScheme::light);
            EXPECT_EQ(app.audio().status(),
                      "Microphone access unavailable. Check Orvane permission in System Settings.");
        } else {
            QPushButton* button = preview.menuButton();
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString::fromUtf8("Show Orvane popover · audio disabled"));
            // Relative to the parent: 20 + 320 + 20 fills its width of 360, and 24 + 36 leaves 20
            // of its height of 80 below the button.
            EXPECT_EQ(button->geometry(), QRect(20, 24, 320, 36));
            EXPECT_EQ(button->parentWidget()->size(), QSize(360, 80));
            ASSERT_NE(preview.menuPreview(), nullptr);
            // The popover exists from the launch but stays hidden until the click.
            EXPECT_FALSE(preview.menuPreview()->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&preview] { return preview.menuPreview()->isVisible(); }, 2000));
            // Below the button.
            EXPECT_GT(preview.menuPreview()->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
        }
        // To be looked at: the window (after the theme change), and the
        // popover when it shows.
        QTest::qWait(50);
        EXPECT_TRUE(window->grab().save(folder + (menu ? "/layout-preview-menu.png" : "/layout-preview-light.png")));
        if (menu) {
            EXPECT_TRUE(preview.menuPreview()->grab().save(folder + "/layout-preview-popover.png"));
        }
        // Nothing so far may have asked to exit, so the status below can only come from closing
        // the window.
        EXPECT_FALSE(exitStatus);
        window->close();
        EXPECT_EQ(exitStatus, std::optional<int>(0));
        // The look is global to the process. Back on light, the next pass can show that the
        // preview itself switches to dark.
        Appearance::apply(ColorScheme::light);
    }
}

} // namespace
} // namespace ov
