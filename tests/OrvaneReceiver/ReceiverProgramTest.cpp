// The receiver program itself, on simulated devices from fixture files:
// its lines, exit statuses and timing as the application's check sees them.

#include "ChildProcess.h"
#include "JsonText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ov {
namespace {

using test::ChildProcess;
using Input = ChildProcess::Input;

// ORVANE_BINARY_DIR must be a macro that expands to a string literal, because it is joined to the
// rest of the path by literal concatenation at compile time.
const std::string kProgram = ORVANE_BINARY_DIR "/bin/OrvaneReceiver";

// A fixture file of one device besides a microphone, in a folder of the
// test's own.
class FixtureFile {
public:
    // The defaults give a loopback the receiver accepts, so a test changes one argument to get one
    // reason for refusal. Transports are four characters long: the space in "usb " belongs to the
    // value.
    explicit FixtureFile(const std::string& name, const std::string& loopbackTransport = "virt",
                         int loopbackRate = 48000, bool withLoopback = true)
    {
        // The process id keeps test processes that run at the same time out of each other's files.
        // Within one process two living fixtures need different names, or the second overwrites
        // the first one's file.
        folder_ = std::filesystem::temp_directory_path() / ("orvane-receiver-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        path_ = folder_ / (name + ".json");
        nlohmann::json devices = nlohmann::json::array();
        devices.push_back({ { "uid", "test_usb_microphone" }, { "name", "Test Microphone" }, { "transport", "usb " },
            { "rate", 48000 }, { "input", { { "channels", 1 } } },
            { "signal", { { "kind", "sine" }, { "level", 0.1 } } } });
        if (withLoopback) {
            devices.push_back({ { "uid", "BlackHole2ch_UID" }, { "name", "BlackHole 2ch" },
                { "transport", loopbackTransport }, { "rate", loopbackRate }, { "loopback", true },
                { "input", { { "channels", 2 } } }, { "output", { { "channels", 2 } } } });
        }
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a child process can be started on it.
        std::ofstream(path_) << nlohmann::json { { "devices", devices } }.dump();
    }
    // A fixture has to outlive the start of the programs that read it. Only the file goes, since
    // other fixtures may still use the folder, and the error_code overload keeps a failed removal
    // from throwing out of a destructor.
    ~FixtureFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// Puts the fixture option in front of the mode's own: { "--seconds", "5" } becomes {
// "--audio-fixture", path, "--seconds", "5" }. The vector is taken by value, so the caller's copy
// stays as it was.
std::vector<std::string> withFixture(const FixtureFile& fixture, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "--audio-fixture", fixture.path() });
    return arguments;
}

TEST(ReceiverProgram, TheSelfTestPrintsOnlyItsPassLine)
{
    ChildProcess child(kProgram, { "--self-test", "--owned-input" }, Input::devNull);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
    // Comparing the whole list, not searching it, makes an additional line fail the test too.
    EXPECT_EQ(child.lines.lines(),
        std::vector<std::string> { "PASS known-delay waveform matching, amplitude scaling and silent-receiver rejection" });
    EXPECT_EQ(child.standardError(), "");
}

TEST(ReceiverProgram, EndsWithOneErrorLineForWhatItMustNotOpen)
{
    // Each of the other three fixtures differs from this one in a single point: no loopback at
    // all, the loopback's uid on a USB device, and a rate of 44100.
    const FixtureFile standard("standard");
    const FixtureFile missing("missing", "virt", 48000, false);
    const FixtureFile physical("physical", "usb ");
    const FixtureFile slow("slow", "virt", 44100);
    const std::string noInput
        = "ERROR Selected virtual input is unavailable or incompatible; no physical input/output will be opened";
    struct Case {
        std::vector<std::string> arguments;
        std::string line; // the whole output; a trailing "*" matches any rest
    };
    // The standard fixture has a usable loopback and is still refused with --owned-input, which
    // shows that this option does not fall back to the loopback.
    const Case cases[] = {
        { withFixture(missing, {}), noInput },
        { withFixture(physical, { "--observe" }), noInput },
        { withFixture(standard, { "--owned-input" }), noInput },
        { withFixture(slow, { "--seconds", "5" }),
            "ERROR Live waveform/timestamp test requires the selected virtual input's existing rate to be 48 kHz; no "
            "rate was changed" },
        { withFixture(standard, { "--paired-levels", "nosuch" }), "ERROR Diagnostic device unavailable: nosuch" },
        { withFixture(standard, { "--paired-levels", "BlackHole2ch_UID" }),
            "ERROR Reference must be a physical built-in/USB input" },
        { { "--audio-fixture", "/nonexistent/fixture.json" }, "ERROR *" },
    };
    for (const Case& c : cases) {
        ChildProcess child(kProgram, c.arguments, Input::devNull);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 1) << c.line;
        const auto lines = child.lines.lines();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        // For "ERROR *" the pattern has 7 characters, so the first 6, "ERROR ", are compared. The
        // other cases must match to the last character.
        if (c.line.ends_with("*")) {
            EXPECT_TRUE(lines[0].starts_with(c.line.substr(0, c.line.size() - 1))) << lines[0];
        } else {
            EXPECT_EQ(lines[0], c.line);
        }
        EXPECT_EQ(child.standardError(), "") << c.line;
        EXPECT_EQ(child.unterminated(), "") << c.line;
    }
}

TEST(ReceiverProgram, RunsItsModesOnASilentLoopback)
{
    const FixtureFile fixture("silent");
    // Four runs of 5 s side by side.
    ChildProcess closed(kProgram, withFixture(fixture, { "--seconds", "5" }), Input::devNull);
    // This run and the next get a pipe because they differ in how the reference ends: here it is
    // cut off inside a record, there it stays open.
    ChildProcess cut(kProgram, withFixture(fixture, { "--seconds", "5" }), Input::pipe);
    ChildProcess open(kProgram, withFixture(fixture, { "--seconds", "5" }), Input::pipe);
    // One second is requested, yet the checks at the end expect the samples of 5 s: 5 * 48000 =
    // 240000.
    ChildProcess observe(kProgram, withFixture(fixture, { "--observe", "1" }), Input::devNull);
    ASSERT_TRUE(closed.started() && cut.started() && open.started() && observe.started());
    // Ten bytes are too few for a whole record, so the end of input that follows comes in the
    // middle of one and has to be reported as a truncation.
    const char tenBytes[10] = { 0x46, 0x52, 0x56, 0x4F, 1, 0, 0, 0, 1, 0 };
    ASSERT_EQ(::write(cut.inputFd(), tenBytes, sizeof tenBytes), 10);
    cut.closeInput();

    EXPECT_EQ(closed.wait(), 0);
    const auto lines = closed.lines.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("READY ")) << lines[0];
    EXPECT_EQ(lines[1], "CAPTURED");
    const nlohmann::json result = nlohmann::json::parse(lines[2].substr(std::string("RESULT ").size()));
    // Written compact, with sorted keys and escaped slashes: our own
    // writer gives the same text back.
    EXPECT_EQ("RESULT " + jsonText(result), lines[2]);
    // nlohmann::json iterates objects in key order, so this list must stay sorted: a new key goes
    // in at its alphabetical place, not at the end.
    const std::vector<std::string> keys { "callbackError", "captureToReceiverLatencyVerified", "captureToReceiverMatch",
        "ceilingViolations", "deviceUID", "droppedSamples", "invalidTimestampBlocks", "latencyScope", "level",
        "phases", "phasesAreRequestedLabels", "processedWaveformMatch", "receivedSamples", "receiverBundleID",
        "receiverPID", "referenceError", "seconds", "waveformVerified" };
    std::vector<std::string> found;
    for (const auto& [key, value] : result.items())
        found.push_back(key);
    EXPECT_EQ(found, keys);
    // This looks at the raw line because parsing turns "\/" into "/" and would hide whether the
    // slash was escaped.
    EXPECT_NE(lines[2].find(R"(includes RNNoise\/leveler\/queues)"), std::string::npos);
    // These compare equal to JSON null only. With the key list above they show that an absent
    // result is written as null, not left out.
    EXPECT_EQ(result["referenceError"], nullptr);
    EXPECT_EQ(result["processedWaveformMatch"], nullptr);
    EXPECT_EQ(result["captureToReceiverMatch"], nullptr);
    EXPECT_EQ(result["waveformVerified"], false);
    EXPECT_EQ(result["receiverBundleID"], "unknown");
    // Silence has a floor of -160 dB: the logarithm of zero would be minus infinity, which JSON
    // cannot express.
    EXPECT_EQ(result["level"]["rmsDBFS"], -160.0);
    EXPECT_EQ(closed.standardError(), "");

    EXPECT_EQ(cut.wait(), 0);
    // The program has ended, so the line must already be there and the timeout can be 0. The 7
    // skips "RESULT ".
    const auto cutResult = nlohmann::json::parse(cut.lines.waitFor("RESULT ", 0)->substr(7));
    EXPECT_EQ(cutResult["referenceError"], "Truncated reference packet");

    // Nobody closes the reference: the result comes after the 3 s wait.
    ASSERT_TRUE(open.lines.waitFor("RESULT ", 15));
    const auto waited = *open.lines.arrival("RESULT ") - *open.lines.arrival("CAPTURED");
    // The times are those at which the test saw the lines, so a CAPTURED noticed late shortens the
    // gap: hence 50 ms of slack below 3 s, and 1.5 s above it for a loaded machine.
    EXPECT_GE(waited, std::chrono::milliseconds(2950));
    EXPECT_LT(waited, std::chrono::milliseconds(4500));
    const auto openResult = nlohmann::json::parse(open.lines.waitFor("RESULT ", 0)->substr(7));
    EXPECT_EQ(openResult["referenceError"], nullptr);
    EXPECT_EQ(openResult["waveformVerified"], false);
    EXPECT_EQ(open.wait(), 0);

    EXPECT_EQ(observe.wait(), 0);
    const std::size_t observed = observe.lines.count("OBSERVE {");
    EXPECT_GE(observed, 3u);
    EXPECT_LE(observed, 5u);
    const auto end = observe.lines.waitFor("OBSERVE_END samples=", 0);
    ASSERT_TRUE(end);
    const long samples = std::stol(end->substr(std::string("OBSERVE_END samples=").size()));
    // The tolerance is 2 %, or 100 ms of audio at 48 kHz.
    EXPECT_NEAR(double(samples), 240000, 4800);
    EXPECT_NE(end->find(" maxReceiverPollGapMS="), std::string::npos);
    EXPECT_EQ(observe.lines.count("CAPTURED") + observe.lines.count("RESULT"), 0u);
}

} // namespace
} // namespace ov
