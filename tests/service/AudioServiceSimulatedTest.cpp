// The service driving the real engine on the simulated audio system: the
// test steps the simulated clock 2 ms at a time and fires the worker's tick,
// the main queue and the service's timers by hand, so seconds of audio play
// in a fraction of that and every run is the same.

#include "SimulatedServiceFixture.h"

namespace ov::testing {
namespace {

constexpr const char* microphoneUID = "BuiltInMicrophoneDevice";

class SimulatedServiceTest : public SimulatedServiceRig {
public:
    SimulatedServiceTest()
    {
        store.setString("selectedInputUID", microphoneUID);
        store.setString("selectedOutputUID", "BlackHole2ch_UID");
        makeService(CaptureSelectionMode::selectedDevice);
    }
};

TEST_F(SimulatedServiceTest, ProcessesLosesAndRecoversTheMicrophoneThenStops)
{
    service->start();
    play(1.0);
    ASSERT_TRUE(service->isRunning()) << service->status();
    EXPECT_TRUE(service->captureIsLive());
    EXPECT_EQ(service->status(), "Sending to BlackHole 2ch");
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::processing);
    EXPECT_GT(service->telemetry().value().frames, 0);
    EXPECT_GE(linesStartingWith("METRICS frames="), 1u);
    EXPECT_EQ(linesStartingWith("START input=Built-in Microphone nominalRate=48000.0 output=BlackHole 2ch "
                                "outputRate=48000.0"),
              1u);

    ASSERT_TRUE(system->removeDevice(microphoneUID));
    play(1.0);
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(service->requested());
    EXPECT_EQ(service->status(), "Selected device disconnected. Waiting for the same device…");
    EXPECT_NE(service->processingPresentation(), ProcessingPresentation::processing);

    ASSERT_TRUE(system->restoreDevice(microphoneUID));
    play(5.0); // a failure report may have armed the 3 s recovery delay
    ASSERT_TRUE(service->isRunning()) << service->status();
    EXPECT_TRUE(service->captureIsLive());
    EXPECT_EQ(service->status(), "Sending to BlackHole 2ch");
    EXPECT_GE(events.count("ROUTE_STARTED"), 2u);

    const std::size_t metrics = linesStartingWith("METRICS ");
    play(2.0);
    EXPECT_GT(linesStartingWith("METRICS "), metrics) << "the line keeps coming, once a second";

    bool stopped = false;
    service->stop("menu.processing_action", [&stopped] { stopped = true; });
    play(0.1);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(service->status(), "Stopped");
    EXPECT_FALSE(service->busy());
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::inactive);
    EXPECT_GE(linesStartingWith("EVENT "), 1u);
}

} // namespace
} // namespace ov::testing
