// Hardware input-level protection on the service, over a fake microphone
// volume control.

#include "ServiceFeaturesFixture.h"

namespace ov::testing {
namespace {

// Plays the microphone's volume control for the service. A test changes `control` or `readBack` to
// act as the device, feeds input readings through reportInput, and reads `targets` to see which
// levels the service asked for.
class InputProtectionTest : public ServiceFeaturesTest {
public:
    // The desk microphone's volume control: -10 dB in -40...+12.
    std::optional<InputGainCapability> control = InputGainCapability{"usb-desk", 10, 0, -10, -40, 12, true};
    // What a reduction reads back: the target, unless a test says otherwise.
    std::function<std::optional<InputGainCapability>(float target)> readBack = [this](float target) {
        // The new level is stored as well as returned, so a later inspection agrees with this
        // read-back instead of looking like a change made elsewhere.
        control->decibels = target;
        return control;
    };
    // Levels the service asked for, in order. Empty means that no reduction was tried.
    std::vector<float> targets;

    void makeLive()
    {
        // The callbacks hold `this` and look at `control` and `readBack` when called, so a test
        // can still change either one after the service is live.
        makeService([this](AudioService::Parameters& p) {
            p.inspectGain = [this](const AudioDevice& device) {
                return device.uid == "usb-desk" ? control : std::nullopt;
            };
            p.reduceGain = [this](const AudioDevice&, const InputGainCapability&, float target) {
                // Recorded before the read-back, so a step that fails verification still counts as
                // an attempt.
                targets.push_back(target);
                return readBack(target);
            };
        });
        startLive();
    }

    // One health report with the given input peak and rail-run count.
    void reportInput(float peak, std::uint64_t railRuns)
    {
        advance(0.2);
        // Starts from a live snapshot, so the two input fields are what the test varies.
        WorkerSnapshot s = liveSnapshot();
        s.inputPeak = peak;
        s.inputRailRuns = railRuns;
        worker->report(worker->lastSession(), s);
    }
};

// A refused approval must leave protection off and the message as it was, whether the capture or
// the control is the reason.
TEST_F(InputProtectionTest, ApprovalNeedsTheRunningCaptureAndAWritableControl)
{
    struct Case {
        const char* name;
        std::function<void(InputProtectionTest&)> arrange;
    };
    const Case cases[] = {
        {"stopped", [](InputProtectionTest& t) { t.service->stop("test"); }},
        {"opening",
         [](InputProtectionTest& t) {
             // The start is requested but no opening is completed here, which leaves the service
             // between stopped and live.
             t.service->stop("test");
             t.worker->completeStop();
             t.service->start();
         }},
        {"read-only volume", [](InputProtectionTest& t) { t.control->writable = false; }},
        {"no volume control", [](InputProtectionTest& t) { t.control.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old service goes first, before the worker and control it was using are replaced.
        service.reset();
        worker = std::make_shared<FakeAudioWorking>();
        // Each case needs a fresh control, because the arrangements may make it read-only or
        // remove it.
        control = InputGainCapability{"usb-desk", 10, 0, -10, -40, 12, true};
        makeLive();
        c.arrange(*this);
        // Read after the arrangement, since a stop can change the message by itself.
        const std::string message = service->inputProtectionMessage();
        service->approveInputProtection();
        EXPECT_FALSE(service->inputProtectionEnabled());
        EXPECT_EQ(service->inputProtectionMessage(), message);
    }
}

// Two separate signs make a report hot: a peak of 0.98 or more, or a rail-run count that has
// grown. The last case keeps its peak at 0.5 to show that the count is enough.
TEST_F(InputProtectionTest, OnlyRailedInputTurnsTheLevelDown)
{
    struct Case {
        const char* name;
        float peak;
        bool newRailRun;
        bool reduces;
    };
    const Case cases[] = {
        {"quiet", 0.5f, false, false},
        {"loud but below the rail", 0.97f, false, false},
        {"at the rail", 0.98f, false, true},
        {"a new run of railed samples", 0.5f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        worker = std::make_shared<FakeAudioWorking>();
        // Back to -10 dB, because a case that reduces leaves the control at a lower level.
        control = InputGainCapability{"usb-desk", 10, 0, -10, -40, 12, true};
        targets.clear();
        makeLive();
        service->approveInputProtection();
        ASSERT_TRUE(service->inputProtectionEnabled());
        std::uint64_t rails = 0;
        for (int i = 0; i < 2; ++i) { // two hot reports in a row make a step
            // The count is a running total, so it has to grow before both reports: 1, then 2.
            // Sending 1 twice would make only the first report hot.
            rails += c.newRailRun ? 1 : 0;
            reportInput(c.peak, rails);
        }
        EXPECT_EQ(!targets.empty(), c.reduces);
    }
}

// The count of 7 seen before the approval is the baseline. Repeating 7 afterwards is no growth,
// while 8 and then 9 are two hot reports in a row and give one step.
TEST_F(InputProtectionTest, RailRunsBeforeTheApprovalAreNotHot)
{
    makeLive();
    reportInput(0.5f, 7);
    service->approveInputProtection();
    reportInput(0.5f, 7);
    reportInput(0.5f, 7);
    EXPECT_TRUE(targets.empty());
    reportInput(0.5f, 8);
    reportInput(0.5f, 9);
    EXPECT_EQ(targets.size(), 1u);
}

// Follows one step from hot input to the engine: -10 dB less 3 dB gives a target of -13 dB, the
// control reads back -13 dB, and then the engine is told.
TEST_F(InputProtectionTest, AVerifiedStepIsShownAndToldToTheEngine)
{
    makeLive();
    service->approveInputProtection();
    EXPECT_EQ(service->inputGain(), control);
    EXPECT_EQ(service->inputProtectionMessage(),
              "Enabled for this capture session. Downward-only changes, at most 9 dB; no automatic restore.");
    reportInput(1.0f, 0);
    reportInput(1.0f, 0);
    ASSERT_EQ(targets, std::vector<float>{-13.0f});
    EXPECT_EQ(service->inputGain()->decibels, -13.0f);
    // The engine gets the size of the drop as a positive number, -10 - (-13) = 3, not the new
    // level.
    EXPECT_EQ(worker->reductions, std::vector<float>{3.0f});
    EXPECT_EQ(service->inputProtectionMessage(), "Input level reduced and read back: -13.0 dB. Capture headroom still "
                                                 "needs checking; clipping cannot be repaired.");

    // Stopping ends the approval but does not put the control back to -10 dB.
    service->stop("test");
    EXPECT_FALSE(service->inputProtectionEnabled());
    EXPECT_EQ(service->inputProtectionMessage(),
              "Hardware input protection is off. Any approved shared input-level changes remain in place.");
    EXPECT_EQ(control->decibels, -13.0f) << "the lowered level stays";
}

// Covers a control that differs from what the service last knew, and a step whose read-back is
// missing or wrong. Both end protection, each with its own message.
TEST_F(InputProtectionTest, ProtectionEndsWhenTheControlCannotBeTrusted)
{
    struct Case {
        const char* name;
        std::function<void(InputProtectionTest&)> disturb;
        std::string message;
    };
    const Case cases[] = {
        {"changed elsewhere", [](InputProtectionTest& t) { t.control->decibels += 1.0f; },
         "Input control changed elsewhere or disconnected. Protection is off; no competing adjustments."},
        {"control gone", [](InputProtectionTest& t) { t.control.reset(); },
         "Input control changed elsewhere or disconnected. Protection is off; no competing adjustments."},
        {"step not read back",
         [](InputProtectionTest& t) { t.readBack = [](float) { return std::optional<InputGainCapability>{}; }; },
         "Input-level change could not be verified. Protection is off; check the microphone’s own controls."},
        {"step read back elsewhere",
         [](InputProtectionTest& t) {
             // The control answers but lands 2 dB too high: a target of -13 dB reads back as -11
             // dB. The lambda outlives this call, which works because `t` is the fixture that owns
             // it.
             t.readBack = [&t](float target) {
                 t.control->decibels = target + 2.0f;
                 return t.control;
             };
         },
         "Input-level change could not be verified. Protection is off; check the microphone’s own controls."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        worker = std::make_shared<FakeAudioWorking>();
        control = InputGainCapability{"usb-desk", 10, 0, -10, -40, 12, true};
        // Restores the normal read-back, which the last two cases replace with their own.
        readBack = [this](float target) {
            control->decibels = target;
            return control;
        };
        makeLive();
        service->approveInputProtection();
        // Disturbed after the approval, because a missing control would already have prevented the
        // approval itself.
        c.disturb(*this);
        reportInput(1.0f, 0);
        reportInput(1.0f, 0);
        EXPECT_FALSE(service->inputProtectionEnabled());
        EXPECT_EQ(service->inputProtectionMessage(), c.message);
        // The engine hears of verified steps, so none of these cases may report a reduction to it.
        EXPECT_TRUE(worker->reductions.empty());
    }
}

} // namespace
} // namespace ov::testing
