/*
 * Checks how a controller wraps an energy policy: loading and saving rules, running the sleep
 * timer and the keep-processing override, publishing state through Qt signals, and handing pause
 * actions to a callback. The fixture supplies time, idle time, storage and the event log, so a
 * test moves `now_` by hand and then calls the controller, which reads the new time through its
 * clock callback. Most scenarios first have to start processing and feed a quiet report, because
 * timers and overrides are ignored before that. Results are read back from the controller, its
 * policy, the store, the recorded events and `actions_`.
 */
#include "EnergyController.h"

#include "RecordingEvents.h"
#include "UserDefaults.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

using Action = EnergyPolicy::Action;
using testing::RecordingEvents;

// Copies the characters as they are without parsing them, so a case can store cut-off or mistyped
// JSON that `encoded()` would not produce.
Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

// A controller on a manual energy clock that counts its readings, with an
// in-memory store, a recording event log and a settable idle time.
class EnergyControllerTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so the controller must not outlive it. The store is
    // passed in separately so that a case can bring its own, or none at all.
    std::unique_ptr<EnergyController> make(UserDefaults* store)
    {
        auto controller = std::make_unique<EnergyController>(
            store, events_,
            [this] {
                ++clockReads_;
                return now_;
            },
            [this] {
                ++idleReads_;
                return idle_;
            });
        // Installed after construction, so `actions_` holds only what the controller issues from
        // here on.
        controller->setOnAction([this](const Action& action) { actions_.push_back(action); });
        return controller;
    }
    // Calls within one test share `store_`, so a second controller made this way sees what the
    // first one saved, as after a restart.
    std::unique_ptr<EnergyController> make() { return make(&store_); }

    // A controller that loads rules the user switched on earlier.
    std::unique_ptr<EnergyController> makeWithSavedRules(const std::function<void(EnergySettings&)>& edit)
    {
        EnergySettings rules;
        edit(rules);
        // The flag has to be saved beside the rules. Without it the loader switches the automatic
        // rules off and keeps only the numbers.
        store_.setBool(EnergyController::explicitOptInKey, true);
        store_.setData(EnergyController::settingsKey, rules.encoded());
        return make(&store_);
    }

    // Processing runs, with fresh quiet evidence from now on.
    void startProcessing(EnergyController& controller)
    {
        // The start must come first, because speech reports do not count until processing is meant
        // to run. The quiet report then gives the policy its first evidence at the current `now_`.
        controller.noteStart();
        controller.receiveSpeech(false);
    }

    // Quiet detector reports every 0.2 s for `seconds`.
    void reportQuiet(EnergyController& controller, double seconds)
    {
        // The margin of half a step absorbs the rounding error of repeated 0.2 additions. For 80 s
        // the last pass starts near 79.8 and the loop ends near 80.0, which makes 400 reports.
        for (double passed = 0; passed < seconds - 0.1; passed += 0.2) {
            now_ += 0.2;
            controller.receiveSpeech(false);
        }
    }

    MemoryUserDefaults store_;
    RecordingEvents events_;
    double now_ = 1000;
    int clockReads_ = 0;
    // Empty until a test sets it, which stands for an idle source that has no answer.
    std::optional<double> idle_;
    int idleReads_ = 0;
    std::vector<Action> actions_;
};

TEST_F(EnergyControllerTest, LoadsSavedRulesAndKeepsDefaultsForWhatIsBroken)
{
    struct Case {
        const char* name;
        std::optional<DefaultsValue> saved; // under "energySettings"
        std::optional<DefaultsValue> optIn; // under "energyExplicitOptInV2"
        EnergySettings expected;
    };
    EnergySettings allOn { true, 60, true, true, true, true, 90, 10, 40 };
    EnergySettings numbersOnly = allOn;
    // Without a valid opt-in all five switches load as off, the two resume switches included,
    // while the numbers 60, 90, 10 and 40 survive.
    numbersOnly.awayEnabled = numbersOnly.pauseOnLock = numbersOnly.pauseOnSleep = false;
    numbersOnly.resumeAfterUnlock = numbersOnly.resumeAfterWake = false;
    // Expected from a document with two keys: 999 minutes is cut to the limit of 480, and the
    // absent keys keep their defaults.
    EnergySettings partial;
    partial.awayEnabled = true;
    partial.awayMinutes = 480;
    // One wrongly typed field rejects the whole document: in "wrong type inside" the valid 60
    // minutes next to it is dropped too. An opt-in value of another type counts as no opt-in, and
    // rules stored as text instead of data are ignored.
    const Case cases[] = {
        { "nothing saved", std::nullopt, std::nullopt, EnergySettings {} },
        { "opted in", DefaultsValue { allOn.encoded() }, DefaultsValue { true }, allOn },
        { "no opt-in flag", DefaultsValue { allOn.encoded() }, std::nullopt, numbersOnly },
        { "opt-in flag false", DefaultsValue { allOn.encoded() }, DefaultsValue { false }, numbersOnly },
        { "opt-in flag of another type", DefaultsValue { allOn.encoded() }, DefaultsValue { std::string("yes") },
            numbersOnly },
        { "partial document", DefaultsValue { bytes(R"({"awayEnabled": true, "awayMinutes": 999})") },
            DefaultsValue { true }, partial },
        { "wrong type inside", DefaultsValue { bytes(R"({"awayEnabled": "on", "awayMinutes": 60})") },
            DefaultsValue { true }, EnergySettings {} },
        { "corrupt bytes", DefaultsValue { bytes("{\"awayEnabled\": tr") }, DefaultsValue { true }, EnergySettings {} },
        { "text instead of data", DefaultsValue { std::string(R"({"awayMinutes": 60})") }, DefaultsValue { true },
            EnergySettings {} },
    };
    for (const Case& c : cases) {
        // A new store for each case keeps a value or flag from one case out of the next.
        MemoryUserDefaults store;
        if (c.saved) {
            store.set(EnergyController::settingsKey, *c.saved);
        }
        if (c.optIn) {
            store.set(EnergyController::explicitOptInKey, *c.optIn);
        }
        const auto controller = make(&store);
        EXPECT_EQ(controller->settings(), c.expected) << c.name;
        // The policy decides from its own copy of the rules, so both views are compared; a load
        // that reached only one of them would show here.
        EXPECT_EQ(controller->policy().settings, c.expected) << c.name;
        // Loading writes nothing back, not even over a corrupt value.
        EXPECT_EQ(store.object(EnergyController::settingsKey).has_value(), c.saved.has_value()) << c.name;
        if (c.saved) {
            EXPECT_EQ(store.object(EnergyController::settingsKey)->value, c.saved->value) << c.name;
        }
    }
}

TEST_F(EnergyControllerTest, SavedRulesRoundTripExactly)
{
    // The numbers lie inside their limits, so clamping leaves them alone, and one switch stays off
    // so that a save which turned everything on would be noticed.
    const EnergySettings edited { true, 7, true, true, false, true, 321, 17, 95 };
    {
        const auto controller = make();
        controller->configure([&](EnergySettings& s) { s = edited; });
        EXPECT_EQ(controller->settings(), edited);
    }
    const auto data = store_.data(EnergyController::settingsKey);
    ASSERT_TRUE(data);
    // Both sides are parsed before comparing, so key order and spacing do not matter, but a
    // missing, extra or renamed key fails.
    EXPECT_EQ(nlohmann::json::parse(data->begin(), data->end()),
        nlohmann::json::parse(R"({"awayEnabled": true, "awayMinutes": 7, "pauseOnLock": true,
                  "pauseOnSleep": true, "resumeAfterUnlock": false, "resumeAfterWake": true,
                  "customTimerMinutes": 321, "timerQuietSeconds": 17, "postSpeechGraceSeconds": 95})"));
    EXPECT_EQ(store_.boolean(EnergyController::explicitOptInKey), true);
    // A second controller on the same store gets the switches back only because `configure` also
    // saved the opt-in flag.
    EXPECT_EQ(make()->settings(), edited);
}

TEST_F(EnergyControllerTest, OnlyTheThreeAutomaticRulesSetTheOptInFlag)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*edit)(EnergySettings&);
        bool setsFlag;
    };
    const Case cases[] = {
        { "away", [](EnergySettings& s) { s.awayEnabled = true; }, true },
        { "lock", [](EnergySettings& s) { s.pauseOnLock = true; }, true },
        { "sleep", [](EnergySettings& s) { s.pauseOnSleep = true; }, true },
        { "resume after wake", [](EnergySettings& s) { s.resumeAfterWake = true; }, false },
        { "resume after unlock", [](EnergySettings& s) { s.resumeAfterUnlock = true; }, false },
        { "numbers", [](EnergySettings& s) { s.awayMinutes = 30; }, false },
    };
    for (const Case& c : cases) {
        MemoryUserDefaults store;
        // The controller is a temporary that dies at the end of this statement, so its writes must
        // have reached the store by then.
        make(&store)->configure(c.edit);
        // For the other edits the flag has to be absent, not stored as false, which is why
        // presence is tested and not the value. The rules themselves are saved in every case.
        EXPECT_EQ(store.boolean(EnergyController::explicitOptInKey).has_value(), c.setsFlag) << c.name;
        EXPECT_TRUE(store.data(EnergyController::settingsKey)) << c.name;
    }
}

TEST_F(EnergyControllerTest, ConfigureClampsPublishesTracesAndRestartsTheEvidence)
{
    const auto controller = make();
    startProcessing(*controller);
    QSignalSpy settingsSpy(controller.get(), &EnergyController::settingsChanged);
    // Moving the clock away from the start at 1000 makes a restarted baseline (1010)
    // distinguishable from the old one.
    now_ = 1010;
    controller->configure([](EnergySettings& s) {
        s.pauseOnLock = true;
        s.awayMinutes = 0;
        s.timerQuietSeconds = 1000;
    });
    EXPECT_EQ(controller->settings().awayMinutes, 1);
    EXPECT_EQ(controller->settings().timerQuietSeconds, 120);
    // Three fields change in one `configure` call, and they are announced by a single signal.
    EXPECT_EQ(settingsSpy.count(), 1);
    EXPECT_EQ(controller->policy().quietBaseline, 1010);
    // The report from `startProcessing` no longer counts after the edit. Quiet gathered under the
    // old rules must not trigger a pause under the new ones.
    EXPECT_EQ(controller->policy().lastEvidence, EnergyPolicy::distantPast);
    const auto trace = events_.last("ENERGY_RULES_CHANGED");
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->fields,
        (EventFields { { "source", "EnergyController" }, { "intent", "true" }, { "awayEnabled", "false" },
            { "lockPauseEnabled", "true" }, { "sleepPauseEnabled", "false" }, { "timerArmed", "false" },
            { "timerDeadline", "none" } }));

    // The same values again, after clamping: nothing recorded or saved.
    events_.clear();
    // With the key removed, any write by the next call would bring it back and be seen.
    store_.remove(EnergyController::settingsKey);
    // -40 is clamped to 1, which is already the current value, so the comparison with the old
    // rules has to happen after clamping.
    controller->configure([](EnergySettings& s) { s.awayMinutes = -40; });
    EXPECT_TRUE(events_.records().empty());
    EXPECT_FALSE(store_.contains(EnergyController::settingsKey));
    EXPECT_EQ(settingsSpy.count(), 1);
}

TEST_F(EnergyControllerTest, EditsAreDroppedWhileAQuietPauseIsPending)
{
    const auto controller = make();
    startProcessing(*controller);
    controller->startSleepTimer(1);
    // The timer is due at 1060 and the reports run to about 1080, well past the 20 s of quiet it
    // asks for, so the next tick sends the request and leaves it pending.
    reportQuiet(*controller, 80);
    controller->tick(true);
    ASSERT_EQ(actions_, (std::vector { Action::requestQuietPause(EnergyPauseReason::timer, 20) }));

    controller->configure([](EnergySettings& s) { s.awayEnabled = true; });
    controller->keepProcessing(3600);
    controller->extendSleepTimer();
    controller->clearSleepTimer();
    EXPECT_FALSE(controller->settings().awayEnabled);
    EXPECT_FALSE(controller->keepRemaining());
    // The deadline is still the one armed at the start. An accepted extension would have moved it
    // to about 1980, and an accepted cancel would have emptied it.
    EXPECT_EQ(controller->policy().timerDeadline, 1060);
    // Cancelling still leaves its trace.
    EXPECT_EQ(events_.count("TIMER_CANCEL_REQUEST"), 1u);
}

TEST_F(EnergyControllerTest, SleepTimerOperationsKeepTheirLimits)
{
    const auto controller = make();
    startProcessing(*controller);
    struct Case {
        int minutes;
        double seconds;
    };
    // Minutes are held between 1 and 1440, so 0 and -5 give 60 s and 2000 gives 86400 s. Each
    // start replaces the deadline of the one before, and the last case leaves 1000 + 1800 = 2800
    // for the checks below.
    for (const Case c : { Case { 0, 60 }, Case { -5, 60 }, Case { 2000, 86400 }, Case { 30, 1800 } }) {
        controller->startSleepTimer(c.minutes);
        ASSERT_TRUE(controller->policy().timerDeadline) << c.minutes;
        EXPECT_EQ(*controller->policy().timerDeadline, now_ + c.seconds) << c.minutes;
        EXPECT_EQ(controller->timerRemaining(), static_cast<int>(c.seconds)) << c.minutes;
    }
    const auto armed = events_.last("TIMER_ARM_REQUEST");
    ASSERT_TRUE(armed);
    EXPECT_EQ(armed->fields.at("timerArmed"), "true");
    EXPECT_EQ(armed->fields.at("timerDeadline"), "2800.0");

    // "Add 15 min" on an overdue timer counts from now and stops a day ahead.
    now_ = 5000;
    controller->extendSleepTimer();
    EXPECT_EQ(controller->policy().timerDeadline, 5900);
    // One press adds 900 s. From 5900 the limit of 91400 is reached after 95 presses, so the
    // remaining ones must leave the deadline where it is.
    for (int press = 0; press < 200; ++press) {
        controller->extendSleepTimer();
    }
    EXPECT_EQ(controller->policy().timerDeadline, 5000 + 86400);

    controller->clearSleepTimer();
    EXPECT_FALSE(controller->policy().timerDeadline);
    EXPECT_FALSE(controller->timerRemaining());
    EXPECT_EQ(events_.last("TIMER_CANCEL_REQUEST")->fields.at("timerDeadline"), "none");
}

TEST_F(EnergyControllerTest, TimerAndOverrideNeedProcessingToRun)
{
    const auto controller = make();
    // There was no `noteStart`, so both requests are refused without an error and no deadline
    // appears.
    controller->startSleepTimer(10);
    controller->keepProcessing(3600);
    EXPECT_FALSE(controller->policy().timerDeadline);
    EXPECT_FALSE(controller->policy().keepDeadline);
    // The request is recorded all the same.
    EXPECT_EQ(events_.last("TIMER_ARM_REQUEST")->fields.at("timerArmed"), "false");
}

TEST_F(EnergyControllerTest, CountdownsRoundUpAndShowDueTimers)
{
    const auto controller = make();
    startProcessing(*controller);
    controller->startSleepTimer(1);
    // The spies are attached after arming, so the first display of 60 s is not among the signals
    // counted below.
    QSignalSpy dueSpy(controller.get(), &EnergyController::timerDueChanged);
    QSignalSpy remainingSpy(controller.get(), &EnergyController::timerRemainingChanged);

    now_ = 1059.8;
    controller->tick(false);
    // 0.2 s are left, and rounding up shows 1, so the display does not reach 0 before the timer is
    // due.
    EXPECT_EQ(controller->timerRemaining(), 1);
    EXPECT_FALSE(controller->timerDue());
    controller->tick(false); // nothing moved: no signal
    EXPECT_EQ(remainingSpy.count(), 1);

    // Sixty seconds reached by 0.2 s steps from the arming time.
    now_ = 1000;
    for (int i = 0; i < 300; ++i) {
        // 0.2 has no exact binary form, so the sum can miss 1060 by a hair. The controller has to
        // treat such a remainder as zero and not round it up to 1.
        now_ += 0.2;
    }
    controller->tick(false);
    EXPECT_EQ(controller->timerRemaining(), 0);
    EXPECT_TRUE(controller->timerDue());
    now_ = 1075;
    controller->tick(false);
    // The timer is 15 s overdue by now; the countdown stays at 0 instead of going negative, and
    // the due signal is not repeated.
    EXPECT_EQ(controller->timerRemaining(), 0);
    EXPECT_EQ(dueSpy.count(), 1);
    EXPECT_EQ(dueSpy.takeFirst().at(0).toBool(), true);

    controller->keepProcessing(7200);
    EXPECT_EQ(controller->keepRemaining(), 7200);
    controller->endKeepProcessing();
    EXPECT_FALSE(controller->keepRemaining());
}

TEST_F(EnergyControllerTest, ReadsTheClockOncePerOperation)
{
    const auto controller = make();
    // Zeroed here so that readings taken during construction do not count.
    clockReads_ = 0;
    controller->noteStart();
    controller->receiveSpeech(false);
    controller->tick(true);
    controller->setLocked(true);
    controller->setLocked(false);
    controller->setSleeping(true);
    controller->setSleeping(false);
    controller->startSleepTimer(5);
    controller->extendSleepTimer();
    controller->keepProcessing(3600);
    controller->endKeepProcessing();
    controller->clearSleepTimer();
    controller->completeQuietPause(false);
    controller->configure([](EnergySettings& s) { s.awayMinutes = 20; });
    controller->restartQuietEvidence();
    controller->noteCaptureUnavailable();
    controller->noteManualStop();
    // There are 17 calls above and each may read the clock once. An operation that read it twice
    // could work with two different times.
    EXPECT_EQ(clockReads_, 17);
}

TEST_F(EnergyControllerTest, AsksForIdleTimeOnlyWhileTheAwayRuleCanAct)
{
    const auto controller = make();
    // Each step removes one reason not to ask: first the rule is off, then processing is not
    // running. Only after `startProcessing` is the idle source read.
    controller->tick(true); // away off
    controller->configure([](EnergySettings& s) { s.awayEnabled = true; });
    controller->tick(true); // not processing
    EXPECT_EQ(idleReads_, 0);
    startProcessing(*controller);
    controller->tick(true);
    EXPECT_EQ(idleReads_, 1);
    controller->keepProcessing(3600);
    // The override holds the away rule off, so the idle time could not change the outcome and the
    // count stays at 1.
    controller->tick(true);
    EXPECT_EQ(idleReads_, 1);
}

TEST_F(EnergyControllerTest, AwayPausesThroughTheIdleSourceAndTheEngineAnswer)
{
    const auto controller = makeWithSavedRules([](EnergySettings& s) {
        s.awayEnabled = true;
        s.awayMinutes = 1;
        s.postSpeechGraceSeconds = 15;
    });
    startProcessing(*controller);
    QSignalSpy reasonSpy(controller.get(), &EnergyController::reasonChanged);

    // Ten minutes of idleness is far above the one-minute rule, so the quiet time alone decides
    // when the request comes.
    idle_ = 600;
    // Reports every 0.2 s and a refresh every second, as the service runs them.
    for (int report = 1; report <= 5 * 80 && actions_.empty(); ++report) {
        now_ += 0.2;
        controller->receiveSpeech(false);
        if (report % 5 == 0) {
            controller->tick(true);
        }
    }
    // 75 s of quiet (60 s idle rule + 15 s grace), then 3 s of candidacy.
    ASSERT_EQ(actions_, (std::vector { Action::requestQuietPause(EnergyPauseReason::away, 15) }));
    // Compared with a tolerance because `now_` is a sum of 0.2 steps. The start at 1000 plus 75 s
    // and 3 s gives 1078.
    EXPECT_NEAR(now_, 1078, 1e-6);
    // The request alone does not pause. Only this positive answer produces the pause action and
    // sets the reason.
    controller->completeQuietPause(true);
    EXPECT_EQ(actions_.back(), Action::pause(EnergyPauseReason::away));
    EXPECT_EQ(controller->reason(), EnergyPauseReason::away);
    ASSERT_EQ(reasonSpy.count(), 1);
    EXPECT_EQ(
        controller->detail(), "No activity or detected speech. Microphone and processing are off until you resume.");
}

TEST_F(EnergyControllerTest, HandsActionsOnAfterPublishing)
{
    const auto controller = makeWithSavedRules([](EnergySettings& s) { s.pauseOnSleep = true; });
    startProcessing(*controller);
    std::optional<EnergyPauseReason> seen;
    // The handler looks at the controller from inside the callback, so the reason must already be
    // published when the action is handed over; otherwise `seen` would stay empty.
    controller->setOnAction([&](const Action&) { seen = controller->reason(); });
    controller->setSleeping(true);
    EXPECT_EQ(seen, EnergyPauseReason::sleep);
    EXPECT_TRUE(controller->resumeBlocked());
}

TEST_F(EnergyControllerTest, BookkeepingSetsTheIntentAndTheReason)
{
    const auto controller = make();
    startProcessing(*controller);
    controller->startSleepTimer(10);
    controller->keepProcessing(3600);
    // A manual stop ends processing and takes the running timer and the override with it, leaving
    // `manual` as the reason.
    controller->noteManualStop();
    EXPECT_EQ(controller->reason(), EnergyPauseReason::manual);
    EXPECT_FALSE(controller->policy().intent);
    EXPECT_FALSE(controller->timerRemaining());
    EXPECT_FALSE(controller->keepRemaining());

    controller->noteStart();
    EXPECT_FALSE(controller->reason());
    EXPECT_TRUE(controller->policy().intent);
    // Lost capture also clears the intent but, unlike a manual stop, leaves no reason behind.
    controller->noteCaptureUnavailable();
    EXPECT_FALSE(controller->policy().intent);
    EXPECT_FALSE(controller->reason());
}

TEST_F(EnergyControllerTest, ResumeIsBlockedWhileLockedUnderTheLockRuleWithoutOverride)
{
    const auto controller = makeWithSavedRules([](EnergySettings& s) { s.pauseOnLock = true; });
    startProcessing(*controller);
    controller->keepProcessing(60);
    controller->setLocked(true);
    EXPECT_FALSE(controller->resumeBlocked());
    // Exactly at the deadline the override no longer holds. No tick comes between, so
    // `resumeBlocked` has to compare the deadline with the current time itself.
    now_ += 60;
    EXPECT_TRUE(controller->resumeBlocked());
    controller->setLocked(false);
    EXPECT_FALSE(controller->resumeBlocked());
}

TEST_F(EnergyControllerTest, AFailedSaveIsReported)
{
    // A file store without a path keeps values in memory and fails every write.
    FileUserDefaults store { std::filesystem::path {} };
    const auto controller = make(&store);
    // `pauseOnSleep` is one of the rules that set the opt-in flag, so this single edit causes two
    // writes and therefore two failures.
    controller->configure([](EnergySettings& s) { s.pauseOnSleep = true; });
    EXPECT_TRUE(controller->settings().pauseOnSleep);
    const auto records = events_.records();
    std::vector<std::string> failedKeys;
    for (const auto& record : records) {
        if (record.event == "ENERGY_SETTINGS_SAVE_FAILED") {
            failedKeys.push_back(record.fields.at("key"));
            EXPECT_FALSE(record.fields.at("error").empty());
        }
    }
    // The order is checked as well: the failure for the flag is recorded before the one for the
    // rules.
    EXPECT_EQ(failedKeys, (std::vector<std::string> { "energyExplicitOptInV2", "energySettings" }));
}

TEST_F(EnergyControllerTest, WithoutPreferencesNothingIsReadOrSaved)
{
    // A null store is accepted: the rules still change in memory, and having nowhere to save does
    // not count as a failed save.
    const auto controller = make(nullptr);
    controller->configure([](EnergySettings& s) { s.awayEnabled = true; });
    EXPECT_TRUE(controller->settings().awayEnabled);
    EXPECT_EQ(events_.count("ENERGY_SETTINGS_SAVE_FAILED"), 0u);
}

TEST(EnergyControllerTexts, RemainingLabel)
{
    struct Case {
        int seconds;
        const char* label;
    };
    // Hours appear only from 3600 s on, and the leading part is not padded: 65 is "1:05" and 3725
    // = 3600 + 2 × 60 + 5 is "1:02:05". Hours do not wrap into days, so 90061 gives 25 hours, and
    // negative values show as zero.
    for (const Case c : { Case { 3725, "1:02:05" }, Case { 65, "1:05" }, Case { 0, "0:00" }, Case { -20, "0:00" },
             Case { 3599, "59:59" }, Case { 3600, "1:00:00" }, Case { 90061, "25:01:01" } }) {
        EXPECT_EQ(EnergyController::remainingLabel(c.seconds), c.label) << c.seconds;
    }
}

TEST_F(EnergyControllerTest, SummaryJoinsTheEnabledRules)
{
    struct Case {
        bool away, lock, sleep;
        const char* summary;
    };
    const Case cases[] = {
        { false, false, false, "Continuous until Stop · automation off" },
        { true, false, false, "Away after 25 min of inactivity and quiet" },
        { false, true, true, "Quiet pause on lock · Stay paused after system sleep" },
        { true, true, true,
            "Away after 25 min of inactivity and quiet · Quiet pause on lock · Stay paused after system sleep" },
    };
    for (const Case& c : cases) {
        const auto controller = make(nullptr);
        controller->configure([&](EnergySettings& s) {
            s.awayEnabled = c.away;
            s.pauseOnLock = c.lock;
            s.pauseOnSleep = c.sleep;
            // The minutes are set in all four cases, which shows that the number is mentioned only
            // when the away rule is on.
            s.awayMinutes = 25;
        });
        EXPECT_EQ(controller->automationSummary(), c.summary);
    }
}

} // namespace
} // namespace ov
