// Selected-device mode: the built-in safety fallback when the external
// microphone of the running route is lost, its return under the Smart
// Switching settings, the Smart Switching step and the manual choice that
// pauses it.

#include "SelectionFixture.h"

#include <optional>

namespace ov::testing {
namespace {

const char* const switchingToBuiltIn = "Microphone unavailable. Switching to the built-in microphone…";

class FallbackTest : public SelectionTest {
public:
    void enableSmart(const AudioDevice& preferred, const AudioDevice& fallback)
    {
        store.setBool("smartEnabled", true);
        store.setString("smartPreferredUID", preferred.uid);
        store.setString("smartFallbackUID", fallback.uid);
    }

    // The clocks run on in 0.25 s steps, with the settling tick at every
    // step and the refresh at every whole second, until a start is asked
    // for: how long that took, or nothing within `limit` seconds.
    std::optional<double> timeUntilStart(double limit = 3)
    {
        for (int step = 1; step * AudioService::settlingSeconds <= limit; ++step) {
            settle();
            if (step % 4 == 0) {
                fire(AudioService::refreshSeconds);
            }
            if (!worker->starts.empty()) {
                return step * AudioService::settlingSeconds;
            }
        }
        return std::nullopt;
    }

    // Whether `second` was recorded after `first` with nothing of the route
    // in between.
    bool inOrder(const std::string& first, const std::string& second) const
    {
        const auto names = events.names();
        const auto a = std::find(names.begin(), names.end(), first);
        return a != names.end() && a + 1 != names.end() && *(a + 1) == second;
    }
};

// The desk microphone is unplugged while its route runs. The fallback
// starts in the same refresh; the built-in microphone opens on the first
// tick at least 0.35 s later at which it has been present for 1.5 s.
TEST_F(FallbackTest, AnUnpluggedExternalMicrophoneMovesToTheBuiltInOne)
{
    struct Case {
        const char* name;
        bool builtInArrivesWithTheLoss;
        double opensAfter;
    };
    // Without a built-in microphone at construction there is no Smart
    // Switching fallback uid, so settling ends early and the 1 s refresh
    // opens it.
    for (const Case& c :
        { Case { "built-in present", false, 0.5 }, Case { "built-in plugged at the loss", true, 2.0 } }) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.builtInArrivesWithTheLoss) {
            unplug(builtIn);
        }
        make();
        EXPECT_EQ(service->switchingStatus(), "Smart Switching is off · built-in safety fallback on");
        startLive();
        advance(10);

        unplug(desk);
        if (c.builtInArrivesWithTheLoss) {
            plug(builtIn);
        }
        service->refresh();
        EXPECT_TRUE(inOrder("BUILTIN_SAFETY_REQUESTED", "DEVICE_SUSPEND"));
        EXPECT_EQ(events.last("BUILTIN_SAFETY_REQUESTED")->fields.at("safetyFallbackOriginUID"), desk.uid);
        EXPECT_EQ(service->status(), switchingToBuiltIn);
        ASSERT_EQ(worker->stops.size(), 1u);
        EXPECT_FALSE(worker->stops.back().fading) << "the device is gone";
        worker->completeStop();
        EXPECT_EQ(service->switchingStatus(), "Built-in safety fallback · waiting for audio");

        EXPECT_EQ(timeUntilStart(), c.opensAfter);
        EXPECT_EQ(openedUID(), builtIn.uid);
        EXPECT_TRUE(worker->starts.back().fadeIn);
        EXPECT_EQ(events.last("BUILTIN_SAFETY_SELECTED")->fields.at("reason"),
            "Internal UID builtin-mic; original UID usb-desk");
        EXPECT_EQ(store.string("selectedInputUID"), builtIn.uid);
        openLive();
        EXPECT_EQ(service->switchingStatus(), "Using built-in microphone · safety fallback");

        // Smart Switching is off: the desk microphone coming back changes
        // nothing, and the unchanged status is not published again.
        int published = 0;
        QObject::connect(
            service.get(), &AudioService::switchingStatusChanged, service.get(), [&published] { ++published; });
        plug(desk);
        for (int i = 0; i < 10; ++i) {
            report();
            tick();
        }
        EXPECT_TRUE(worker->starts.empty());
        EXPECT_EQ(service->inputUID(), builtIn.uid);
        EXPECT_EQ(published, 0);
    }
}

TEST_F(FallbackTest, AMicrophoneReannouncedUnderANewIdFadesOver)
{
    make();
    startLive();
    advance(10);
    devices[0].id = 11;
    service->refresh();
    EXPECT_TRUE(recorded("BUILTIN_SAFETY_REQUESTED"));
    ASSERT_EQ(worker->stops.size(), 1u);
    EXPECT_TRUE(worker->stops.back().fading) << "still listed";
    worker->completeStop();
    EXPECT_EQ(timeUntilStart(), 0.5);
    EXPECT_EQ(openedUID(), builtIn.uid);
}

// Only the external microphone of the most recent route starts the
// fallback: a lost built-in microphone waits for the same device, and a
// microphone that no route used leaves the choice to Smart Switching.
TEST_F(FallbackTest, OnlyTheLiveExternalMicrophoneStartsTheFallback)
{
    store.setString("selectedInputUID", builtIn.uid);
    make();
    startLive();
    unplug(builtIn);
    tick();
    worker->completeStop();
    tick();
    EXPECT_EQ(service->status(), "Selected device disconnected. Waiting for the same device…");

    reset();
    enableSmart(headset, builtIn);
    devices = { loopbackDevice() }; // the saved desk microphone never shows up
    make();
    service->start();
    EXPECT_EQ(service->status(), "Neither configured microphone is available. Waiting safely…");
    tick();
    EXPECT_FALSE(recorded("BUILTIN_SAFETY_REQUESTED"));
    EXPECT_TRUE(worker->starts.empty());
}

// The engine failed first: the route is already down, so nothing is
// suspended and the built-in microphone opens after the debounce.
TEST_F(FallbackTest, ACaptureFailureStartsTheFallbackWithoutASuspend)
{
    make();
    startLive();
    WorkerSnapshot failed = liveSnapshot();
    failed.error = "Selected microphone stopped delivering audio";
    failed.failureCode = "input.no_callbacks_2s";
    worker->report(worker->lastSession(), failed);
    tick();
    EXPECT_TRUE(recorded("BUILTIN_SAFETY_REQUESTED"));
    EXPECT_FALSE(recorded("DEVICE_SUSPEND"));
    EXPECT_EQ(service->status(), "Waiting for the built-in microphone to become ready…");
    EXPECT_EQ(timeUntilStart(), 0.5);
    EXPECT_EQ(openedUID(), builtIn.uid);
}

// Of two built-in microphones the smaller uid wins, and once chosen it is
// reopened after a failure even when a smaller uid appears.
TEST_F(FallbackTest, TheChosenBuiltInMicrophoneStaysChosen)
{
    const AudioDevice second = microphone(21, "builtin-b", "Second Microphone", AudioTransport::builtIn);
    const AudioDevice first = microphone(22, "builtin-a", "First Microphone", AudioTransport::builtIn);
    devices = { desk, second, first };
    make();
    startLive();
    unplug(desk);
    service->refresh();
    worker->completeStop();
    ASSERT_TRUE(timeUntilStart());
    EXPECT_EQ(openedUID(), first.uid);
    openLive();

    plug(microphone(23, "builtin-0", "Newest Microphone", AudioTransport::builtIn));
    WorkerSnapshot failed = liveSnapshot();
    failed.error = "Output stopped";
    failed.failureCode = "output.no_callbacks_2s";
    worker->report(worker->lastSession(), failed);
    for (int i = 0; i < 4 && worker->starts.empty(); ++i) {
        tick();
    }
    EXPECT_EQ(openedUID(), first.uid);
    EXPECT_EQ(events.count("BUILTIN_SAFETY_SELECTED"), 1u);
}

// With Smart Switching returning automatically, the preferred microphone is
// reopened once it is ready and 5 s after the built-in capture went live;
// the fallback ends with its first live report.
TEST_F(FallbackTest, TheReturnToThePreferredMicrophoneWaitsForTheHold)
{
    enableSmart(desk, builtIn);
    make();
    EXPECT_EQ(service->switchingStatus(), "Smart Switching is ready · press Start");
    advance(2);
    service->start();
    EXPECT_TRUE(recorded("SMART_SELECT uid=usb-desk"));
    openLive();
    advance(10);
    unplug(desk);
    service->refresh();
    worker->completeStop();
    ASSERT_EQ(timeUntilStart(), 0.5);
    openLive(); // the built-in capture is live at 0.5

    std::optional<double> returnAt;
    std::vector<Step> steps { { 1, [this] {
                                   plug(desk);
                                   service->refresh();
                               } } };
    addTicks(
        steps, 2, 8, [this] { return recorded("BUILTIN_SAFETY_POLICY_RETURN"); }, returnAt);
    run(steps);
    EXPECT_EQ(returnAt, 5.0) << "ready at 2.5, held until 5";
    EXPECT_EQ(service->status(), "Preferred microphone ready. Returning under your Smart Switching policy…");
    EXPECT_TRUE(worker->stops.back().fading);

    worker->starts.clear();
    worker->completeStop();
    EXPECT_EQ(events.count("BUILTIN_SAFETY_POLICY_RETURN"), 2u) << "again on the pass that opens it";
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_EQ(openedUID(), desk.uid);
    worker->completeStart();
    tick();
    EXPECT_EQ(service->switchingStatus(), "Returning to Desk Mic…");
    report();
    EXPECT_TRUE(recorded("BUILTIN_SAFETY_RETURN_COMPLETED"));
    EXPECT_EQ(store.string("selectedInputUID"), desk.uid);
    EXPECT_EQ(service->switchingStatus(), "Using Desk Mic");
    service->noteWindowHidden("window.hidden");
    EXPECT_EQ(events.last("WINDOW_VISIBILITY")->fields.at("safetyFallbackOriginUID"), "none");
}

// When the built-in microphone the fallback chose is itself the preferred
// one, there is nothing to return to. The loss comes 2 s after the desk
// microphone's activation, so the hold keeps the return step out and the
// fallback itself picks the built-in microphone.
TEST_F(FallbackTest, APreferredBuiltInMicrophoneIsNeverReturnedFrom)
{
    enableSmart(builtIn, desk);
    unplug(builtIn);
    make();
    advance(2);
    service->start();
    EXPECT_TRUE(recorded("SMART_SELECT uid=usb-desk"));
    openLive();
    plug(builtIn);
    service->refresh();
    advance(2);
    unplug(desk);
    service->refresh();
    worker->completeStop();
    ASSERT_EQ(timeUntilStart(), 0.5);
    EXPECT_TRUE(recorded("BUILTIN_SAFETY_SELECTED"));
    openLive();
    plug(desk);
    for (int i = 0; i < 20; ++i) {
        report();
        tick();
    }
    EXPECT_FALSE(recorded("BUILTIN_SAFETY_POLICY_RETURN"));
    EXPECT_EQ(service->inputUID(), builtIn.uid);
    EXPECT_EQ(service->switchingStatus(), "Using built-in microphone · safety fallback");
}

TEST_F(FallbackTest, InvalidSmartSettingsOpenNothing)
{
    enableSmart(desk, desk);
    make();
    advance(2);
    service->start();
    EXPECT_EQ(service->status(), "Choose two different physical microphones in Settings.");
    EXPECT_TRUE(worker->starts.empty());
}

// Running on the fallback microphone, the preferred one shows up: the step
// fades the route out and opens the preferred one on the next pass, without
// saving Smart Switching's choice.
TEST_F(FallbackTest, TheSmartSwitchingStepSwitchesOnALaterPass)
{
    enableSmart(headset, desk);
    make();
    startLiveWhenSettled();
    advance(10);
    plug(headset);
    service->refresh();
    tick();
    EXPECT_TRUE(worker->stops.empty()) << "not ready yet";
    tick();
    EXPECT_EQ(service->status(), "Switching to USB Headset…");
    ASSERT_EQ(worker->stops.size(), 1u);
    EXPECT_TRUE(worker->stops.back().fading);
    worker->completeStop();
    EXPECT_TRUE(recorded("SMART_SELECT uid=usb-headset"));
    EXPECT_EQ(openedUID(), headset.uid);
    EXPECT_TRUE(worker->starts.back().fadeIn);
    EXPECT_EQ(store.string("selectedInputUID"), desk.uid);
}

TEST_F(FallbackTest, AManualChoicePausesSmartSwitchingUntilResumed)
{
    enableSmart(desk, builtIn);
    make();
    startLiveWhenSettled();
    service->chooseMicrophone(builtIn.uid);
    EXPECT_EQ(events.last("MANUAL_MICROPHONE_HANDOFF")->fields.at("reason"), "Selected UID builtin-mic");
    EXPECT_TRUE(service->smartPaused());
    EXPECT_EQ(service->switchingStatus(), "Automatic switching paused · manual microphone");
    ASSERT_EQ(worker->stops.size(), 1u);
    EXPECT_FALSE(worker->stops.back().fading);
    service->resumeAutomaticSwitching();
    EXPECT_TRUE(service->smartPaused()) << "busy stopping";

    worker->completeStop();
    EXPECT_EQ(store.string("selectedInputUID"), builtIn.uid);
    EXPECT_EQ(events.last("START_REQUEST")->fields.at("trigger"), "start()");
    ASSERT_EQ(worker->starts.size(), 1u);
    EXPECT_EQ(openedUID(), builtIn.uid);
    openLive();
    service->resumeAutomaticSwitching();
    EXPECT_FALSE(service->smartPaused());
}

} // namespace
} // namespace ov::testing
