// The presentation value and the status texts for a running route.

#include "AudioServiceFixture.h"

namespace ov::testing {
namespace {

// One row of the table. A row sets only what departs from the report that openWithReport() starts
// from, so the name, the mode, the output and the edit together explain the expected value.
struct PresentationCase {
    const char* name;
    ProcessingMode mode;
    std::string outputUID;
    std::function<void(WorkerSnapshot&)> edit;
    ProcessingPresentation expected;
};

// Each row builds a fresh service, opens a route and delivers one edited report. Pairs of rows
// show that the same report field means different things depending on the mode and the output.
TEST_F(AudioServiceTest, TheLatestReportDecidesThePresentation)
{
    const auto none = [](WorkerSnapshot&) {};
    const std::vector<PresentationCase> cases{
        {"healthy always on", ProcessingMode::alwaysOn, "", none, ProcessingPresentation::processing},
        {"always on without frames", ProcessingMode::alwaysOn, "", [](WorkerSnapshot& s) { s.frames = 0; },
         ProcessingPresentation::unavailable},
        {"always on still in standby", ProcessingMode::alwaysOn, "", [](WorkerSnapshot& s) { s.pushStandby = true; },
         ProcessingPresentation::unavailable},
        {"push standby without frames", ProcessingMode::pushToProcess, "",
         [](WorkerSnapshot& s) {
             // Zero frames alone make the Always On row unavailable. In push mode the standby flag
             // explains the missing frames, so the result is standby and not a fault.
             s.frames = 0;
             s.pushStandby = true;
         },
         ProcessingPresentation::standby},
        {"push release tail", ProcessingMode::pushToProcess, "", [](WorkerSnapshot& s) { s.pushTail = true; },
         ProcessingPresentation::releaseTail},
        {"meters only needs no delivery", ProcessingMode::alwaysOn, "", [](WorkerSnapshot& s) { s.rendering = false; },
         ProcessingPresentation::processing},
        {"loopback not rendering", ProcessingMode::alwaysOn, "BlackHole2ch_UID",
         [](WorkerSnapshot& s) { s.rendering = false; }, ProcessingPresentation::unavailable},
        {"private microphone accepting", ProcessingMode::alwaysOn, AudioDevice::ownedInputUID,
         [](WorkerSnapshot& s) {
             // Rendering is off here just as in the failing loopback row. The private microphone
             // is judged by whether its input was accepted, so this still counts as processing.
             s.rendering = false;
             s.privateInputAccepted = true;
         },
         ProcessingPresentation::processing},
        {"delivery issue", ProcessingMode::alwaysOn, "BlackHole2ch_UID",
         [](WorkerSnapshot& s) { s.deliveryIssue = "Output stalled"; }, ProcessingPresentation::unavailable},
    };
    for (const PresentationCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Both virtual devices are present in every row, so the stored output UID alone selects
        // the destination.
        devices = {desk, builtIn, loopbackDevice(), privateMicrophone()};
        // The settings must be stored before make(), because the service loads them at
        // construction.
        store.setString("processingMode", std::string(rawValue(c.mode)));
        store.setString("selectedOutputUID", c.outputUID);
        make();
        openWithReport(c.edit);
        EXPECT_EQ(service->processingPresentation(), c.expected);
    }
}

// Walks one service through inactive, opening, processing, bypassed and inactive again, then
// counts the change signals.
TEST_F(AudioServiceTest, PresentationFollowsTheRequestAndBypass)
{
    make();
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::inactive);
    service->start();
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::unavailable) << "opening";
    worker->completeStart();
    // The finished start is followed by a live report, which supplies the capture evidence that
    // the presentation needs.
    worker->report(worker->lastSession(), liveSnapshot());
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::processing);
    service->setBypass(true);
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::bypassed);

    int changes = 0;
    // Connected only after the value is already bypassed, so the counter sees nothing of the
    // earlier transitions.
    QObject::connect(service.get(), &AudioService::processingPresentationChanged, [&changes] { ++changes; });
    service->setBypass(true);
    worker->report(worker->lastSession(), liveSnapshot());
    EXPECT_EQ(changes, 0) << "an equal value is not published again";
    // The worker has not completed the stop at this point. The presentation follows the withdrawn
    // request at once, with a single signal.
    service->stop("menu.processing_action");
    EXPECT_EQ(service->processingPresentation(), ProcessingPresentation::inactive);
    EXPECT_EQ(changes, 1);
}

TEST_F(AudioServiceTest, StatusTextsOfALiveRoute)
{
    // Push mode is stored first so that the standby texts can be reached later in the test.
    store.setString("processingMode", "pushToProcess");
    make();
    EXPECT_EQ(service->microphoneStateLabel(), "Connected · paused");
    EXPECT_EQ(service->energyStatusTitle(), "Fully Paused");
    EXPECT_FALSE(service->routeNotice());
    EXPECT_EQ(service->processingModeDescription(),
              "Hold a configured shortcut to process. Standby keeps the microphone open and sends silence, never raw "
              "audio. 40 ms onset reserve and 250 ms release tail.");
    service->start();
    EXPECT_EQ(service->microphoneStateLabel(), "Opening microphone…");
    EXPECT_EQ(service->routeNotice(), "Opening selected devices…");
    worker->completeStart();
    // Standby reaches the service through the engine's report, not through the mode setting alone.
    WorkerSnapshot standby = liveSnapshot();
    standby.pushStandby = true;
    worker->report(worker->lastSession(), standby);
    EXPECT_TRUE(service->pushStandby());
    EXPECT_EQ(service->microphoneStateLabel(), "Capture warm · DSP standby");
    EXPECT_EQ(service->energyStatusTitle(), "Standby");
    EXPECT_FALSE(service->routeNotice());
}

TEST_F(AudioServiceTest, StatusTextsInAlwaysOn)
{
    // The built-in microphone is connected but is not the selected one, so the label reports the
    // selected device as unavailable instead of naming a substitute.
    devices = {builtIn};
    make();
    EXPECT_EQ(service->microphoneStateLabel(), "Microphone unavailable");
    EXPECT_EQ(service->processingModeDescription(), "Continuous audio for calls and hands-free use. Silence never "
                                                    "suspends DSP. Automatic pauses are held off.");
    devices = {desk, builtIn};
    // Changing the fixture's list is not enough: the service learns of the returned microphone in
    // refresh(), which has to run before the route is started.
    service->refresh();
    startLive();
    EXPECT_EQ(service->microphoneStateLabel(), "Active");
    EXPECT_EQ(service->energyStatusTitle(), "Running");
}

} // namespace
} // namespace ov::testing
