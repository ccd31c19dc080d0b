// The application's side of a delivery check against receiver scripts that
// stand in for the helper: which lines arrive, what reaches the receiver's
// standard input, and how cancellation and replacement end a receiver.

#include "LiveVerification.h"

#include "../engine/WorkerRig.h"
#include "ProgramFiles.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace ov {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs delivery checks against small shell scripts and compares the lines they cause with exact
// lists. The first tests drive LiveVerification directly: a script is written, opened as a checked
// executable and started, and a lock-protected collector gathers what the check posts from its own
// queue. The later tests go through the audio worker, which finds the script inside a bundle
// folder and posts lines on the main queue, so that queue must be pumped for anything to arrive.
// Scripts leave files behind to show what they received or whether they ran at all.
constexpr const char* stopped = "ERROR Receiver stopped before producing a result";

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, so callers that
// need content have to check the size.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines the check posts, from its control queue.
class Lines {
public:
    // The callback holds a pointer to this object, so a Lines must be declared before the check
    // that uses it and must outlive the run.
    LiveVerifying::Event event()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            changed_.notify_all();
        };
    }
    // Returns a copy, because the control queue may append another line as soon as the lock is
    // released.
    std::vector<std::string> get() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Compares whole lines and looks at those already collected before waiting, so a line that
    // came before the call is found at once. Returns false on timeout.
    bool waitForLine(const std::string& line, double seconds = 10)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A receiver script in a folder that CheckedExecutable trusts.
class ReceiverScript {
public:
    // The body runs under /bin/sh. It cannot name files in this folder, because the folder does
    // not exist before the constructor runs; tests that need such a path rewrite the script
    // afterwards.
    explicit ReceiverScript(const std::string& body)
        : folder_("live-verification", test::trustedTestParent())
    {
        test::writeProgram(path(), "#!/bin/sh\n" + body + "\n");
    }
    fs::path path() const { return folder_.path() / "OrvaneReceiver"; }
    fs::path file(const std::string& name) const { return folder_.path() / name; }
    CheckedExecutable checked() const
    {
        std::string whyNot;
        auto checked = CheckedExecutable::open(path(), &whyNot);
        EXPECT_TRUE(checked) << whyNot;
        return std::move(*checked);
    }

private:
    TempFolder folder_;
};

// Starts the check, lets go of it and waits until its run has ended (the
// run holds the check until then).
std::vector<std::string> runToEnd(std::shared_ptr<LiveVerification> check, Lines& lines)
{
    check->start();
    // A weak pointer observes the run without prolonging it. This works only if the caller keeps
    // no shared pointer of its own, so one that has a named pointer must move it in, or the wait
    // lasts the full 20 s and fails.
    std::weak_ptr<LiveVerification> running = check;
    check.reset();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!running.expired() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(running.expired()) << "the run did not end";
    // Read after the run has let go of the check, so the list also holds a closing error line.
    return lines.get();
}

TEST(LiveVerification, ReceiverLinesArriveAsTheyWereMeant)
{
    // The script sends 300000 characters: the first 200000 are kept, the rest of that line is
    // dropped, and the next line must arrive intact.
    const std::string longLine(200000, 'a');
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> lines;
    };
    // A RESULT or ERROR line completes a check, so no "stopped" line follows it. Text without a
    // final line feed is not delivered, so an unfinished RESULT counts as none. In the UTF-8 case
    // the stray byte and the cut-off sequence of two bytes each become one replacement character,
    // and the "x" and "A" after them survive.
    const Case cases[] = {
        {"a whole check", R"(printf 'READY 1.0\nCAPTURED\nRESULT {"waveformVerified":true}\n')",
         {"READY 1.0", "CAPTURED", R"(RESULT {"waveformVerified":true})"}},
        {"exit before a result", "echo 'READY 1.0'; exit 3", {"READY 1.0", stopped}},
        {"an error completes", "echo 'ERROR Receiver microphone permission denied'; exit 1",
         {"ERROR Receiver microphone permission denied"}},
        {"other lines pass unchanged", "echo 'PERMISSION asks'; echo '  spaced  '; echo; echo 'RESULT {}'",
         {"PERMISSION asks", "  spaced  ", "", "RESULT {}"}},
        {"an overlong line is cut", "head -c 300000 /dev/zero | tr '\\0' a; echo; echo 'RESULT {}'",
         {longLine, "RESULT {}"}},
        {"invalid UTF-8", R"(printf '\377x\n\342\202A\nRESULT {}\n')", {"\uFFFDx", "\uFFFDA", "RESULT {}"}},
        {"a last line without a line feed", "printf 'READY 1.0\\nRESULT {}'", {"READY 1.0", stopped}},
        {"the arguments", "echo \"RESULT $*\"", {"RESULT --seconds 8 --audio-fixture /some/devices.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReceiverScript receiver(c.script);
        Lines lines;
        // The 8 given here reaches the script as "--seconds 8", ahead of the extra arguments, as
        // the last case shows.
        const auto got = runToEnd(
            LiveVerification::create(receiver.checked(), 8, {"--audio-fixture", "/some/devices.json"}, lines.event()),
            lines);
        ASSERT_EQ(got.size(), c.lines.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.lines[i]) << "line " << i;
    }
}

TEST(LiveVerification, LaunchErrorIsOneErrorLine)
{
    // The file passes every check, but its interpreter does not exist.
    const TempFolder folder("live-verification", test::trustedTestParent());
    // Executing a script whose interpreter is absent fails with "No such file or directory"
    // although the script itself exists, so the failure appears at launch and not when the file is
    // opened.
    test::writeProgram(folder.path() / "OrvaneReceiver", "#!/no/such/interpreter\n");
    Lines lines;
    const auto got = runToEnd(
        LiveVerification::create(*CheckedExecutable::open(folder.path() / "OrvaneReceiver"), 8, {}, lines.event()),
        lines);
    // Comparing the whole list also shows that no "stopped" line follows the launch error.
    EXPECT_EQ(got, std::vector<std::string>{"ERROR Cannot start " + (folder.path() / "OrvaneReceiver").string()
                                            + ": No such file or directory"});
}

TEST(LiveVerification, ReferenceFlowsFromReadyUntilCaptured)
{
    // The script keeps the first record header it is sent, then reports.
    ReceiverScript receiver("");
    // The script needs the path of its own folder, so it is written over the empty one, and this
    // must happen before checked() opens it. Its cat returns only when standard input is closed,
    // so RESULT can appear only if the application closes the pipe after CAPTURED while the test
    // still holds the check.
    test::writeProgram(receiver.path(), "#!/bin/sh\necho 'READY 1.0'\nhead -c 24 > '" + receiver.file("dump").string()
                                            + "'\necho CAPTURED\ncat > /dev/null\necho 'RESULT {}'\n");
    Lines lines;
    auto check = LiveVerification::create(receiver.checked(), 8, {}, lines.event());
    const std::vector<float> block(480, 0.25f);
    check->feed().offer(ReferenceFeeding::processedOutput, 10.0, block); // before READY: discarded
    check->start();
    ASSERT_TRUE(lines.waitForLine("READY 1.0"));
    // Keeps offering blocks until CAPTURED arrives as the second line, at most 200 times. The
    // times advance by 0.01 s per block, which is 480 samples at 48 kHz.
    for (int i = 0; i < 200 && lines.get().size() < 2; ++i) {
        check->feed().offer(ReferenceFeeding::processedOutput, 10.0 + i * 0.01, block);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(lines.waitForLine("RESULT {}"));
    EXPECT_EQ(lines.get(), (std::vector<std::string>{"READY 1.0", "CAPTURED", "RESULT {}"}));
    const std::string header = fileText(receiver.file("dump"));
    ASSERT_EQ(header.size(), 24u);
    // The length is given explicitly because the expected bytes contain zeros, at the first of
    // which a plain C string would end. The other 12 bytes of the header are not compared.
    EXPECT_EQ(header.substr(0, 12), std::string("\x46\x52\x56\x4F\xE0\x01\x00\x00\x02\x00\x00\x00", 12));
}

TEST(LiveVerification, CancelledBeforeTheLaunchStartsNothing)
{
    const ReceiverScript receiver("");
    // The script would leave both a file and a line, so a launch would show in either of the two
    // checks below.
    test::writeProgram(receiver.path(), "#!/bin/sh\ntouch '" + receiver.file("marker").string() + "'\necho 'READY 1.0'\n");
    Lines lines;
    auto check = LiveVerification::create(receiver.checked(), 8, {}, lines.event());
    check->feed().close();
    check->cancel();
    // start() is still called on the cancelled check, and that run must end by itself without
    // posting anything.
    EXPECT_TRUE(runToEnd(std::move(check), lines).empty());
    EXPECT_FALSE(fs::exists(receiver.file("marker")));
}

// The worker with real checks on the simulated system, pumped in real time
// because the receiver scripts run in real time.
struct WorkerWithChecks {
    explicit WorkerWithChecks(const fs::path& bundle)
        : rig(SimulatedFixture::defaultFixture(), environment(bundle))
    {
        // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used
        // in a constructor. An empty optional means that the route started.
        EXPECT_EQ(rig.start(rig.device(test::WorkerRig::microphone), rig.device(test::WorkerRig::loopback)),
                  std::nullopt);
    }
    // Static because it is called while rig is being initialized, before the object is complete.
    static AudioWorker::Environment environment(const fs::path& bundle)
    {
        AudioWorker::Environment e;
        e.bundlePath = bundle;
        e.makeVerification = LiveVerification::factory({});
        return e;
    }
    void verify()
    {
        rig.worker->verify(8, [this](const std::string& line) { lines.push_back(line); });
    }
    // The 10 s limit of pumpUntil applies here too, so longer pauses would be cut short.
    void pumpFor(double seconds)
    {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        pumpUntil([&] { return Clock::now() >= until; });
    }
    // Plays and runs the main queue until `done` or 10 s.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!done() && Clock::now() < deadline) {
            // Lines from the worker are appended while this runs on the test's thread, which is
            // why the vector needs no lock.
            rig.play(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asks once more, so a condition met by the last step counts even when the deadline has
        // just passed.
        return done();
    }
    test::WorkerRig rig;
    std::vector<std::string> lines; // main queue only
};

// Places the script where the worker looks for the helper below its bundle path, and returns that
// path. The folder has to outlive the worker that uses it.
fs::path bundleWithReceiver(const TempFolder& folder, const std::string& script)
{
    test::writeProgram(folder.path() / "Orvane.app/Contents/Helpers/OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver",
                       "#!/bin/sh\n" + script + "\n");
    return folder.path() / "Orvane.app";
}

TEST(LiveVerification, WorkerFeedsTheRealReceiverPipe)
{
    const TempFolder folder("live-verification", test::trustedTestParent());
    const fs::path dump = folder.path() / "stdin";
    WorkerWithChecks worker(
        bundleWithReceiver(folder, "echo 'READY 1.0'; head -c 4096 > '" + dump.string() + "'; echo 'RESULT {}'"));
    worker.verify();
    // RESULT comes after head has read 4096 bytes or reached the end of its input, so the dump is
    // complete once the second line is here.
    ASSERT_TRUE(worker.pumpUntil([&] { return worker.lines.size() >= 2; }));
    EXPECT_EQ(worker.lines, (std::vector<std::string>{"READY 1.0", "RESULT {}"}));
    const std::string bytes = fileText(dump);
    // An empty dump is accepted; if anything was sent, it must begin with the same four bytes as
    // the record header in the direct test above.
    EXPECT_TRUE(bytes.empty() || bytes.rfind("\x46\x52\x56\x4F", 0) == 0) << bytes.size() << " bytes";
}

TEST(LiveVerification, EndRightAfterVerifyLeavesNoTrace)
{
    const TempFolder folder("live-verification", test::trustedTestParent());
    const fs::path marker = folder.path() / "marker";
    // Were it launched, the cancellation would end it within the pause.
    WorkerWithChecks worker(bundleWithReceiver(folder, "sleep 0.5; touch '" + marker.string() + "'; echo 'READY 1.0'"));
    worker.verify();
    // Called without pumping in between, so the cancellation follows the request before the main
    // queue has run.
    worker.rig.worker->endVerification();
    // Three times the script's 0.5 s sleep, so a receiver left running would have written its
    // marker by now.
    worker.pumpFor(1.5);
    EXPECT_TRUE(worker.lines.empty());
    EXPECT_FALSE(fs::exists(marker));
}

TEST(LiveVerification, SecondVerifyEndsTheFirstReceiver)
{
    const TempFolder folder("live-verification", test::trustedTestParent());
    const fs::path pids = folder.path() / "pids";
    // $$ is the shell's pid, and exec lets sleep take over the same process, so the recorded pid
    // is that of the process to be ended. The pid is written before READY, so it can be read once
    // that line has arrived.
    WorkerWithChecks worker(
        bundleWithReceiver(folder, "echo $$ >> '" + pids.string() + "'; echo 'READY 1.0'; exec sleep 30"));
    worker.verify();
    ASSERT_TRUE(worker.pumpUntil([&] { return worker.lines.size() == 1; }));
    // Only the first receiver has written its pid so far; the second appends its own later.
    const pid_t first = std::stoi(fileText(pids));
    worker.verify();
    ASSERT_TRUE(worker.pumpUntil([&] { return worker.lines.size() == 2; }));
    // The replaced receiver ends without a RESULT, yet no "stopped" line may appear between the
    // two READY lines.
    EXPECT_EQ(worker.lines, (std::vector<std::string>{"READY 1.0", "READY 1.0"}));
    // Terminated and reaped: the pid names no process any more.
    EXPECT_TRUE(worker.pumpUntil([&] { return ::kill(first, 0) != 0 && errno == ESRCH; }));
    // The route's teardown ends the second one without a word.
    worker.rig.worker->stop({});
    // Gives a late line from the second receiver time to arrive before the count is checked.
    worker.pumpFor(0.5);
    EXPECT_EQ(worker.lines.size(), 2u);
}

} // namespace
} // namespace ov
