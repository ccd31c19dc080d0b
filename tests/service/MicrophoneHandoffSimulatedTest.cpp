// A USB headset plugged in while the built-in microphone is captured, on the
// real engine and the simulated audio system: capture moves to the headset
// once it has settled, and back to the built-in microphone when the headset
// is unplugged. In priority mode by the saved order; in selected-device mode
// by Smart Switching and then the built-in safety fallback.

#include "PreferredMicrophone.h"
#include "SimulatedServiceFixture.h"

#include <functional>
#include <optional>
#include <string>

namespace ov::testing {
namespace {

constexpr const char* builtInUID = "BuiltInMicrophoneDevice";
constexpr const char* headsetUID = "USBHeadset:0d8c:0014:1";

class HeadsetHandoffTest : public SimulatedServiceRig, public ::testing::WithParamInterface<CaptureSelectionMode> {
public:
    struct Played {
        std::optional<double> liveAt; // host seconds
        std::optional<double> begunAt;
    };
    // Plays in quarter seconds until capture is live on `uid`, noting the
    // first quarter after which `begun` held.
    Played playUntilLiveOn(const std::string& uid, double limit, const std::function<bool()>& begun = {})
    {
        Played played;
        for (double elapsed = 0; elapsed < limit; elapsed += 0.25) {
            play(0.25);
            if (!played.begunAt && begun && begun()) {
                played.begunAt = system->hostSeconds();
            }
            if (service->inputUID() == uid && service->captureIsLive()) {
                played.liveAt = system->hostSeconds();
                break;
            }
        }
        return played;
    }

    bool switchBegun() const
    {
        const auto suspend = events.last("DEVICE_SUSPEND");
        return suspend && suspend->fields.at("reason").starts_with("Switching");
    }
};

TEST_P(HeadsetHandoffTest, MovesToTheHeadsetOnceSettledAndBackWhenItIsUnplugged)
{
    const CaptureSelectionMode mode = GetParam();
    ASSERT_TRUE(system->removeDevice(headsetUID)); // not plugged in yet
    store.setString("selectedOutputUID", "BlackHole2ch_UID");
    if (mode == CaptureSelectionMode::priority) {
        store.setData(MicrophonePriorityProfile::orderKey,
            PreferredMicrophone::encodeList({ { headsetUID, "USB Headset" }, { builtInUID, "Built-in Microphone" } }));
    } else {
        store.setString("selectedInputUID", builtInUID);
        store.setBool("smartEnabled", true);
        store.setString("smartPreferredUID", headsetUID);
        store.setString("smartFallbackUID", builtInUID);
    }
    makeService(mode);
    service->start();
    ASSERT_TRUE(playUntilLiveOn(builtInUID, 3).liveAt) << service->status();

    // Plugged in 6 s into the built-in capture, well past its 5 s hold.
    play(6.0);
    ASSERT_TRUE(system->restoreDevice(headsetUID));
    const double plugged = system->hostSeconds();
    const Played handoff = playUntilLiveOn(headsetUID, 5, [this] { return switchBegun(); });
    ASSERT_TRUE(handoff.liveAt) << service->status();
    ASSERT_TRUE(handoff.begunAt);
    EXPECT_GE(*handoff.begunAt - plugged, 1.5) << "the headset settles first";
    EXPECT_LE(*handoff.begunAt - plugged, 2.5) << "then the next pass switches";
    EXPECT_EQ(service->status(), "Sending to BlackHole 2ch");

    ASSERT_TRUE(system->removeDevice(headsetUID));
    ASSERT_TRUE(playUntilLiveOn(builtInUID, 3).liveAt) << service->status();
    EXPECT_EQ(service->status(), "Sending to BlackHole 2ch");
    if (mode == CaptureSelectionMode::priority) {
        EXPECT_EQ(events.last("PRIORITY_INPUT_SELECTED")->fields.at("reason"),
            "Selected BuiltInMicrophoneDevice; same processed output BlackHole2ch_UID");
        EXPECT_EQ(service->switchingStatus(), "Using Built-in Microphone · automatic priority");
    } else {
        EXPECT_EQ(events.last("BUILTIN_SAFETY_SELECTED")->fields.at("reason"),
            "Internal UID BuiltInMicrophoneDevice; original UID USBHeadset:0d8c:0014:1");
        EXPECT_EQ(service->switchingStatus(), "Using built-in microphone · safety fallback");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HeadsetHandoffTest,
    ::testing::Values(CaptureSelectionMode::priority, CaptureSelectionMode::selectedDevice),
    [](const ::testing::TestParamInfo<CaptureSelectionMode>& info) {
        return info.param == CaptureSelectionMode::priority ? "Priority" : "SelectedDevice";
    });

} // namespace
} // namespace ov::testing
