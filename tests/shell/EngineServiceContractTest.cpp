// What the shell relies on of the engine and the service, checked against
// the real objects: device values built by hand classify as the layout
// preview needs, an idle stop completes once on the main thread, and the
// host clock of a child process agrees with its parent's on both audio
// systems (the route probe and the receiver compare times across
// processes).

#include "AudioDevice.h"
#include "AudioEventRecording.h"
#include "AudioService.h"
#include "AudioSystemChoice.h"
#include "AudioWorker.h"
#include "CurrentAudioSystem.h"
#include "MonitoringPolicy.h"
#include "QtMainQueue.h"
#include "RecordingEvents.h"
#include "SimulatedAudioSystem.h"
#include "TestApplication.h"
#include "ov_bridge.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTest>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. childLines passes it on, so the child looks for a
// sound server in the same environment as its parent.
extern char** environ;

namespace ov {
namespace {

// The arguments are what the classification cases vary; the rate, the 512 and the zeros are the
// same in each device. Values match by position, so a field inserted in AudioDevice shifts
// whatever follows it here.
AudioDevice previewDevice(std::uint32_t id, std::string uid, std::string name, int inputs, int outputs,
                          std::uint32_t transport, bool ownedInput)
{
    // Every field in order, the way the layout preview builds its devices.
    return AudioDevice{id, std::move(uid), std::move(name), inputs, outputs, 48000.0, transport, true, 512, 0, 0, 0,
                       ownedInput, 0, "", ""};
}

// The first two devices have the same channels, transport and ownership and differ in id, uid and
// name, yet one must count as headphones and the other must not. The last is the one expected to
// be routable: a virtual device with ownedInput set.
TEST(EngineContractTest, HandBuiltPreviewDevicesClassifyAsThePreviewShowsThem)
{
    struct Case {
        AudioDevice device;
        bool canRoute;
        bool headphones;
    };
    const std::vector<Case> cases{
        {previewDevice(1, "preview.physical", "RØDE NT-USB+", 1, 2, AudioTransport::usb, false), false, false},
        {previewDevice(4, "preview.headset", "Travel headset", 1, 2, AudioTransport::usb, false), false, true},
        {previewDevice(3, "preview.builtin", "MacBook Pro Microphone", 1, 0, AudioTransport::builtIn, false), false,
         false},
        {previewDevice(2, "com.orvane.microphone.input.v1", "Orvane Mic", 2, 0, AudioTransport::virtualDevice, true),
         true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.device.canRoute(), c.canRoute) << c.device.name;
        // Eligibility is reduced to a yes or no, so a result other than headphones counts as
        // false, whatever its kind.
        EXPECT_EQ(MonitoringPolicy::classify(c.device) == MonitorEligibility::headphones, c.headphones)
            << c.device.name;
    }
}

TEST(ServiceContractTest, AnIdleStopCompletesOnceOnTheMainThreadWithStopped)
{
    testApplication();
    // Installed before the worker and service exist, and taken away after the inner block has
    // destroyed them, so neither outlives the system it was made under.
    setCurrentAudioSystem(std::make_shared<SimulatedAudioSystem>(SimulatedFixture::defaultFixture()));
    {
        // The worker and the service are given plain pointers to the queue and the events.
        // Declaring those two first means they are destroyed last, after the service.
        QtMainQueue mainQueue;
        ov::testing::RecordingEvents events;
        AudioWorker::Environment engine;
        engine.main = &mainQueue;
        engine.events = &events;
        AudioService::Parameters parameters;
        parameters.worker = AudioWorker::create(std::move(engine));
        parameters.events = &events;
        parameters.mainQueue = &mainQueue;
        AudioService service(std::move(parameters));

        int completions = 0;
        bool onMainThread = false;
        std::string status;
        service.stop("contract", [&] {
            ++completions;
            onMainThread = QThread::currentThread() == qApp->thread();
            // Read inside the completion, not after the wait: the status must already be final
            // when the caller is told.
            status = service.status();
        });
        // The wait runs the event loop, which lets work queued for the main thread arrive;
        // blocking here instead would hold it back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return completions > 0; }, 5000));
        // A further 100 ms of event loop gives a second completion time to show up. Without it, a
        // count of 1 would prove just that the first one came.
        QTest::qWait(100);
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(onMainThread);
        EXPECT_EQ(status, "Stopped");
        EXPECT_FALSE(service.busy());
    }
    setCurrentAudioSystem(nullptr);
}

// The child half: prints "HOST <backend> <seconds>" for each audio system
// it finds, read through ov_host_seconds with that system installed.
TEST(HostClockChild, DISABLED_PrintsHostSeconds)
{
    for (const bool simulated : {true, false}) {
        AudioSystemChoice choice = chooseAudioSystem(simulated, [](std::string_view) {});
        // Asking for the real system can yield the simulated one when no server is found. Skipping
        // that case keeps a simulated clock from being printed under the name "pulse".
        if (choice.simulated != simulated)
            continue;
        setCurrentAudioSystem(choice.system);
        std::printf("HOST %s %.6f\n", simulated ? "simulated" : "pulse", ov_host_seconds());
        // Stdout is a pipe in the child and therefore block-buffered; the flush sends the line at
        // once.
        std::fflush(stdout);
        setCurrentAudioSystem(nullptr);
    }
}

// Runs this program's child test; every line it printed.
std::vector<std::string> childLines()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's standard output, and the child drops the read end, which
    // belongs to the parent.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The link names the running binary, so the child is this same test program wherever it was
    // started from.
    std::string self = "/proc/self/exe";
    // The filter selects the child test alone. Without it the child would run the parent test too
    // and spawn children of its own. The DISABLED_ prefix keeps it out of ordinary runs, hence the
    // second flag.
    std::string filter = "--gtest_filter=HostClockChild.DISABLED_PrintsHostSeconds";
    std::string disabled = "--gtest_also_run_disabled_tests";
    // posix_spawn takes writable char pointers ended by a null, so the arguments live in named
    // strings that last until the call returns.
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t count = 0;
    // read reports the end once no write end is open, which is why the parent closes its own copy
    // first; otherwise this loop would hang after the child exits. With a failed spawn nothing is
    // read and the result is empty.
    while (spawned == 0 && (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFds[0]);
    // Reaped after the pipe is drained: waiting first could deadlock with a child blocked on a
    // full pipe.
    if (spawned == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(EngineContractTest, AChildsHostClockAgreesWithItsParents)
{
    const AudioSystemChoice simulated = chooseAudioSystem(true, [](std::string_view) {});
    const AudioSystemChoice server = chooseAudioSystem(false, [](std::string_view) {});
    // Without a server both choices are simulated, and the server readings below go unused.
    const bool withServer = !server.simulated;
    if (!withServer)
        std::printf("no sound server: only the simulated host clock is compared\n");

    // The parent's readings bracket the child's whole run, so a shared clock must place the
    // child's value between them.
    const double simulatedBefore = simulated.system->hostSeconds();
    const double serverBefore = server.system->hostSeconds();
    const std::vector<std::string> lines = childLines();
    const double simulatedAfter = simulated.system->hostSeconds();
    const double serverAfter = server.system->hostSeconds();

    std::map<std::string, double> child;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string tag, backend;
        double seconds = 0;
        // The child's output also carries the test framework's lines. "HOST simulated 12.500000"
        // stores 12.5, while "[ RUN      ] ..." fails because its third field, "]", is not a
        // number.
        if (fields >> tag >> backend >> seconds && tag == "HOST")
            child[backend] = seconds;
    }
    // An assertion, because at() below throws on a missing name. A failed pipe or spawn gives size
    // 0 and stops here.
    ASSERT_EQ(child.size(), withServer ? 2u : 1u);
    // The child read its clocks while the parent waited for it.
    EXPECT_GE(child.at("simulated"), simulatedBefore - 0.1);
    // With 100.0 before and 100.4 after, a child value from 99.9 to 100.5 passes.
    EXPECT_LE(child.at("simulated"), simulatedAfter + 0.1);
    if (withServer) {
        EXPECT_GE(child.at("pulse"), serverBefore - 0.1);
        EXPECT_LE(child.at("pulse"), serverAfter + 0.1);
    }
}

} // namespace
} // namespace ov
