// The guided quiet-stop check through the service: the engine's reports
// drive it, its final quiet request reaches the engine, the engine's answer
// pauses processing for the timer, and whatever else ends it gives the
// user's rules back.

#include "ServiceFeaturesFixture.h"

#include <limits>

namespace ov::testing {
namespace {

using Phase = TimerCheckFlow::Phase;

class ServiceGuidedCheckTest : public ServiceFeaturesTest {
public:
    // Brings a test to the first phase of a running check. The saved policy exists only while a
    // check runs: it holds the user's rules until the check hands them back.
    void checkRuns()
    {
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
        makeService();
        startLive();
        service->beginGuidedCheck();
        ASSERT_TRUE(service->energy().savedCheckPolicy());
    }
};

// Walks through the whole check: speech, a short pause, speech again, then quiet. Only the last
// phase asks the engine for a quiet stop, and processing ends only when the engine has confirmed
// it.
TEST_F(ServiceGuidedCheckTest, TheCheckPausesProcessingOnlyAfterTheEngineConfirmsQuiet)
{
    checkRuns();
    // Copied while the check runs, to compare with both the saved settings and the active rules at
    // the end.
    const EnergySettings user = service->energy().settings();
    continueWhile(Phase::speak, true);
    continueWhile(Phase::pause, false);
    continueWhile(Phase::speakAgain, true);
    EXPECT_TRUE(worker->quietStops.empty()) << "speech and a short pause never stop processing";
    continueWhile(Phase::quiet, false);
    ASSERT_EQ(service->energy().timerCheck().phase, Phase::committing);
    ASSERT_EQ(worker->quietStops.size(), 1u);
    // The request carries the length of quiet the check needs, 20 seconds.
    EXPECT_EQ(worker->quietStops.front().seconds, 20);
    EXPECT_TRUE(service->busy());
    // Always On normally protects against automatic pauses. The engine must have been told that
    // this is lifted, or the check's own stop would be held off.
    EXPECT_EQ(worker->pauseProtection.back(), false);

    worker->completeQuiet(true);
    EXPECT_EQ(service->energy().timerCheck().phase, Phase::completed);
    // The request ends with the engine's answer, before the stop itself has completed, and the
    // stop is put down to the timer and not to the user.
    EXPECT_FALSE(service->requested());
    EXPECT_EQ(events.last("CAPTURE_STOP")->fields.at("reason"), "timer");
    worker->completeStop();
    EXPECT_EQ(service->status(), "Sleep timer finished. Microphone and processing are off until you resume.");
    EXPECT_EQ(service->energy().reason(), EnergyPauseReason::timer);
    EXPECT_TRUE(service->energy().settings() == user);
    EXPECT_TRUE(service->energy().policy().settings == user) << "the user's rules are back";
}

// The engine may hear something the reports did not yet show and refuse. The check then goes back
// from committing to its quiet phase, the user's rules stay saved, and the service is free again
// without having stopped.
TEST_F(ServiceGuidedCheckTest, AVetoKeepsProcessingAndTheCheckRunning)
{
    checkRuns();
    continueWhile(Phase::speak, true);
    continueWhile(Phase::pause, false);
    continueWhile(Phase::speakAgain, true);
    continueWhile(Phase::quiet, false);
    ASSERT_EQ(worker->quietStops.size(), 1u);
    worker->completeQuiet(false);
    EXPECT_EQ(service->energy().timerCheck().phase, Phase::quiet);
    EXPECT_TRUE(service->requested());
    EXPECT_FALSE(service->busy());
    EXPECT_TRUE(service->energy().savedCheckPolicy());
}

// Two outcomes are kept apart: an end from outside the check's settings (Stop, engine failure,
// sleep) asks for a retry, while changed processing settings or a hidden window cancel it. In both
// the saved policy is gone and the test timer with it.
TEST_F(ServiceGuidedCheckTest, WhateverEndsTheCheckGivesTheRulesBack)
{
    struct Case {
        const char* name;
        std::function<void(ServiceGuidedCheckTest&)> end;
        Phase phase;
        std::string message;
    };
    const Case cases[] = {
        {"stop", [](ServiceGuidedCheckTest& t) { t.service->stop("menu.processing_action"); }, Phase::needsRetry,
         "Check ended by Stop. Microphone remains off until you resume."},
        {"engine failure",
         [](ServiceGuidedCheckTest& t) {
             // The failure reaches the service as an ordinary report of the current session with
             // its error fields filled in.
             WorkerSnapshot failed = t.liveSnapshot();
             failed.error = "Microphone stopped delivering audio";
             failed.failureCode = "input.no_callbacks_2s";
             t.worker->report(t.worker->lastSession(), failed);
         },
         Phase::needsRetry, "Check ended because audio delivery failed. Original rules restored; no result claimed."},
        {"system sleep", [](ServiceGuidedCheckTest& t) { t.service->prepareForSleep(); }, Phase::needsRetry,
         "Check ended for system sleep. Original rules restored."},
        {"processing settings", [](ServiceGuidedCheckTest& t) { t.service->setNoiseReduction(false); },
         Phase::cancelled, "Check canceled because processing settings changed. Original timer settings restored."},
        {"window hidden", [](ServiceGuidedCheckTest& t) { t.service->noteWindowHidden("window.closed"); },
         Phase::cancelled, "Check canceled because its window was hidden or closed. Original timer settings restored."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service goes first, because it was built on the store and the worker replaced below.
        // Fresh ones keep saved settings and recorded calls of one case out of the next.
        service.reset();
        store = MemoryUserDefaults();
        worker = std::make_shared<FakeAudioWorking>();
        checkRuns();
        // The check is past its speaking phase before it is ended, so there is progress to give
        // up.
        continueWhile(Phase::speak, true);
        c.end(*this);
        EXPECT_EQ(service->energy().timerCheck().phase, c.phase);
        EXPECT_EQ(service->energy().timerCheck().message, c.message);
        EXPECT_FALSE(service->energy().savedCheckPolicy());
        EXPECT_FALSE(service->energy().policy().timerDeadline) << "the test timer is gone";
        EXPECT_TRUE(service->energy().policy().automaticPauseProtected) << "Always On holds the pauses off again";
        service->refresh(); // the engine hears of it at the latest with the next refresh
        EXPECT_EQ(worker->pauseProtection.back(), true);
    }
}

} // namespace
} // namespace ov::testing
