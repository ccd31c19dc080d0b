// The engine side of delivery checks: the refusals of verify(), where the
// receiver helper is looked for, the blocks offered to a running check and
// the order in which every teardown cancels it.

#include "WorkerRig.h"

#include "ProgramFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace ov {
namespace {

using test::WorkerRig;

// These are compared as whole lines, so rewording the message in the engine breaks this test until
// the text here is changed as well.
constexpr const char* formatRefusal = "ERROR Live timestamp verification requires a running 48 kHz input/output "
                                      "route; no device format was changed";
constexpr const char* missingReceiver = "ERROR Build OrvaneReceiver with scripts/build-app first";

// A script with `mode` at `relative` inside `folder`.
void placeFile(const TempFolder& folder, const std::string& relative, mode_t mode)
{
    // Location and permissions are what the lookup is tested on; RecordingCheck below launches
    // nothing, so the script needs no body.
    test::writeProgram(folder.path() / relative, "#!/bin/sh\n", mode);
}

// Both paths start at the temp folder that holds Orvane.app, not at the bundle, so one constant
// serves to place the file and to state the expected result.
constexpr const char* inside = "Orvane.app/Contents/Helpers/OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver";
constexpr const char* beside = "OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver";

// Builds a fresh folder for each row, places up to two helpers, and compares the lookup's answer
// with the expected path. The place inside the bundle wins when both helpers qualify.
TEST(AudioWorkerVerification, ReceiverIsFoundInsideTheBundleOrTrustedBesideIt)
{
    struct Case {
        const char* name;
        mode_t insideMode; // 0: no file
        mode_t besideMode;
        const char* found; // nullptr: none
        // Relative to the temp folder. It must already exist when the mode is changed, so the row
        // has to place a helper somewhere below it.
        const char* openFolder = nullptr; // made writable by anyone
    };
    // A helper that is refused inside the bundle does not end the lookup. In the fourth row both
    // files have mode 0755, but Helpers is opened to 0777, so the one beside the bundle is
    // returned. The third row has nothing beside it, so the same fallback ends with no result.
    const Case cases[] = {
        {"inside the bundle", 0755, 0755, inside},
        {"inside but not executable", 0644, 0755, beside},
        {"inside but writable by the group", 0775, 0, nullptr},
        {"inside under a folder anyone may write", 0755, 0755, beside, "Orvane.app/Contents/Helpers"},
        {"beside only", 0, 0755, beside},
        {"beside but writable by the group", 0, 0775, nullptr},
        {"beside but writable by anyone", 0, 0757, nullptr},
        {"beside under a folder anyone may write", 0, 0755, nullptr, "OrvaneReceiver.app"},
        {"nowhere", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps the files and modes of one case from deciding the next.
        const TempFolder folder("orvane-receiver", test::trustedTestParent());
        if (c.insideMode) {
            placeFile(folder, inside, c.insideMode);
        }
        if (c.besideMode) {
            placeFile(folder, beside, c.besideMode);
        }
        // This comes after the files are placed, because placing them is what brings the folder
        // into being.
        if (c.openFolder) {
            ASSERT_EQ(::chmod((folder.path() / c.openFolder).c_str(), 0777), 0);
        }
        const auto found = AudioWorker::receiverExecutable(folder.path() / "Orvane.app");
        if (c.found) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->path(), folder.path() / c.found);
        } else {
            EXPECT_FALSE(found);
        }
        // A trailing slash names the same bundle.
        const auto again = AudioWorker::receiverExecutable(folder.path() / "Orvane.app/");
        // A missing result becomes an empty path on both sides, so this holds for rows with and
        // without a helper.
        EXPECT_EQ(again ? again->path() : "", found ? found->path() : "");
    }
    EXPECT_FALSE(AudioWorker::receiverExecutable({}));
}

TEST(AudioWorkerVerification, ReceiverReachedThroughALinkIsNeverFound)
{
    // Both places where the lookup searches are filled with links to an executable of mode 0755,
    // so the link is the one thing that can rule it out.
    const TempFolder folder("orvane-receiver", test::trustedTestParent());
    // A helper of someone else's, linked in where ours would be.
    placeFile(folder, "elsewhere/OrvaneReceiver", 0755);
    std::filesystem::create_directories(folder.path() / "Orvane.app/Contents/Helpers/OrvaneReceiver.app/Contents/MacOS");
    // Here the folders are real and the executable itself is the link.
    std::filesystem::create_symlink(folder.path() / "elsewhere/OrvaneReceiver", folder.path() / inside);
    std::filesystem::create_directories(folder.path() / "OrvaneReceiver.app/Contents");
    // Here the link is the folder above. The file at the end of the path is an ordinary one, so
    // testing just the last component for a link would miss it.
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere",
                                              folder.path() / "OrvaneReceiver.app/Contents/MacOS");
    EXPECT_FALSE(AudioWorker::receiverExecutable(folder.path() / "Orvane.app"));
}

// A delivery check that records what the worker does with it.
class RecordingCheck final : public LiveVerifying, public ReferenceFeeding {
public:
    struct Offer {
        std::uint32_t kind;
        double time;
        std::size_t samples;
    };

    RecordingCheck(std::filesystem::path receiver, int seconds, Event event)
        : receiver(std::move(receiver)), seconds(seconds), event(std::move(event))
    {
    }

    // The check is its own feed, so closing the feed and cancelling the check are written to the
    // same list and their relative order can be compared.
    ReferenceFeeding& feed() override { return *this; }
    void start() override
    {
        calls.push_back("start");
        // Reports from inside start(), before the worker has regained control, so the worker must
        // cope with an event that arrives that early.
        event("READY 12.5");
    }
    void cancel() override { calls.push_back("cancel"); }
    void offer(std::uint32_t kind, double time, std::span<const float> samples) override
    {
        // Blocks that arrive after close() are left out of the record. Of the samples just the
        // count is kept, since a span does not own its memory and may not outlive the call.
        if (!closed) {
            offers.push_back({kind, time, samples.size()});
        }
    }
    void close() override
    {
        closed = true;
        calls.push_back("close");
    }

    const std::filesystem::path receiver;
    const int seconds;
    Event event;
    // Touched only on the worker queue; read by the test after a flush.
    std::vector<std::string> calls;
    std::vector<Offer> offers;
    bool closed = false;
};

struct CheckFactory {
    // Shared ownership lets a test examine a check after the worker has let go of it.
    std::vector<std::shared_ptr<RecordingCheck>> made;
    LiveVerificationFactory factory()
    {
        // The lambda keeps a pointer to this object, so the factory must outlive the worker. The
        // tests declare it before the rig, which is therefore destroyed first.
        return [this](CheckedExecutable receiver, int seconds, LiveVerifying::Event event) {
            made.push_back(std::make_shared<RecordingCheck>(receiver.path(), seconds, std::move(event)));
            return made.back();
        };
    }
};

TEST(AudioWorkerVerification, RefusedWithoutA48kHzLoopbackRouteOrAReceiver)
{
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    // A copy of the first device that differs in identity and rate, so the refusal it causes can
    // be put down to 44100 Hz.
    SimulatedDeviceSpec slow = fixture.devices[0];
    slow.uid = "SlowMicrophone";
    slow.name = "Slow Microphone";
    slow.rate = 44100;
    fixture.devices.push_back(slow);
    CheckFactory checks;
    AudioWorker::Environment environment;
    // A working factory is supplied so that the empty list at the end proves that the refusals
    // come before a check is built.
    environment.makeVerification = checks.factory();
    WorkerRig rig(fixture, environment);
    const AudioDevice mic = rig.device(WorkerRig::microphone);
    const AudioDevice loopback = rig.device(WorkerRig::loopback);

    std::vector<std::string> lines;
    // Clears the old answer, asks, and waits for the reply. A count such as "<0 lines>" is
    // returned unless exactly one line came, so silence and repeated answers fail with a readable
    // message.
    auto verify = [&] {
        lines.clear();
        rig.worker->verify(8, [&](const std::string& line) { lines.push_back(line); });
        rig.flush();
        return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
    };

    EXPECT_EQ(verify(), formatRefusal); // nothing runs
    ASSERT_EQ(rig.start(mic, std::nullopt), std::nullopt);
    EXPECT_EQ(verify(), formatRefusal); // no output side
    ASSERT_EQ(rig.start(rig.device("SlowMicrophone"), loopback), std::nullopt);
    EXPECT_EQ(verify(), formatRefusal); // 44.1 kHz input
    // This route satisfies the format rule, so the missing receiver is reported at last. It was
    // missing in the earlier steps too, which shows that the route is examined first.
    ASSERT_EQ(rig.start(mic, loopback), std::nullopt);
    EXPECT_EQ(verify(), missingReceiver); // no bundle
    EXPECT_TRUE(checks.made.empty());
}

TEST(AudioWorkerVerification, RunningCheckGetsBothBlocksAndIsCancelledFeedFirst)
{
    const TempFolder folder("orvane-receiver", test::trustedTestParent());
    placeFile(folder, inside, 0755);
    CheckFactory checks;
    AudioWorker::Environment environment;
    environment.bundlePath = folder.path() / "Orvane.app";
    environment.makeVerification = checks.factory();
    WorkerRig rig(SimulatedFixture::defaultFixture(), environment);
    ASSERT_EQ(rig.start(rig.device(WorkerRig::microphone), rig.device(WorkerRig::loopback)), std::nullopt);
    // Sound played before the check exists must not reach it. Counting this 0.1 s as well would
    // give about 19200 samples instead of 14400 and break the limits below.
    rig.play(0.1);

    std::vector<std::string> lines;
    rig.worker->verify(8, [&](const std::string& line) { lines.push_back(line); });
    rig.flush();
    ASSERT_EQ(checks.made.size(), 1u);
    const auto first = checks.made[0];
    EXPECT_EQ(first->receiver, folder.path() / inside);
    EXPECT_EQ(first->seconds, 8);
    EXPECT_EQ(lines, std::vector<std::string>{"READY 12.5"}); // through the main queue

    rig.play(0.3);
    rig.flush();
    std::size_t inputs = 0;
    std::size_t outputs = 0;
    double lastOutputTime = 0;
    for (const auto& offer : first->offers) {
        EXPECT_GT(offer.time, 0.0);
        EXPECT_GT(offer.samples, 0u);
        if (offer.kind == ReferenceFeeding::microphoneInput) {
            inputs += offer.samples;
        } else {
            ASSERT_EQ(offer.kind, ReferenceFeeding::processedOutput);
            // Output blocks must not go back in time; two with equal times are accepted.
            EXPECT_GE(offer.time, lastOutputTime);
            lastOutputTime = offer.time;
            outputs += offer.samples;
        }
    }
    // 0.3 s of audio both ways, give or take a period and a frame.
    EXPECT_NEAR(double(inputs), 14400, 600);
    // 0.3 s times 48000 is 14400, so a block carries one sample per frame, whatever the channel
    // count of the device.
    EXPECT_NEAR(double(outputs), 14400, 1000);

    // A second check ends the first as a teardown does.
    rig.worker->verify(8, [](const std::string&) {});
    rig.flush();
    ASSERT_EQ(checks.made.size(), 2u);
    // Closing the feed before the cancel means that no block is taken while the check is being
    // ended.
    EXPECT_EQ(first->calls, (std::vector<std::string>{"start", "close", "cancel"}));

    // Ends the check but leaves the route running, which is why the verify further down gets a
    // third check and not a refusal.
    rig.worker->endVerification();
    rig.flush();
    EXPECT_EQ(checks.made[1]->calls, (std::vector<std::string>{"start", "close", "cancel"}));
    rig.worker->endVerification(); // without a check: nothing
    rig.flush();

    // Every teardown cancels a running check, the stop's too.
    rig.worker->verify(8, [](const std::string&) {});
    rig.flush();
    ASSERT_EQ(checks.made.size(), 3u);
    rig.worker->stop({});
    rig.flush();
    EXPECT_EQ(checks.made[2]->calls, (std::vector<std::string>{"start", "close", "cancel"}));
    // Counted after the flush, so that blocks already on their way at the stop are not taken for
    // later ones.
    const std::size_t offered = checks.made[2]->offers.size();
    rig.play(0.1);
    EXPECT_EQ(checks.made[2]->offers.size(), offered);
}

} // namespace
} // namespace ov
