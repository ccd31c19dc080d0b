// The headless modes as a user runs them: the built program with its
// arguments, its two streams and its exit status.

#include "ProgramFiles.h"
#include "ProgramRun.h"
#include "PulseTestServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace ov {
namespace {

using test::ProgramRun;

// Launches the built program with headless options and holds its output to fixed texts and regular
// expressions, so a change of wording in those modes has to be made here too. The self-test and
// refusal tests start a whole batch of processes first and then collect the futures in order.
// Device fixtures are JSON files that must be written before the launch. The route probe is
// expected to refuse unsuitable devices, to fail on simulated devices, and to pass with plausible
// levels on a sound server, where the test is skipped if no server is available.
constexpr const char* notARoute =
    "FAIL route probe: Selected UID is not an available virtual duplex route. No device opened.\n";

// The lines of a passing self test, in order; each a whole-line pattern.
std::vector<std::string> selfTestLines()
{
    // Requires exactly two decimals and allows a minus sign. Text such as "nan" or "inf" does not
    // match, so a measurement that went wrong fails the line.
    const std::string number = R"(-?[0-9]+\.[0-9]{2})";
    std::vector<std::string> lines{
        R"(PASS 24 RNNoise frames / 11,520 samples, finite values, ceiling, and bit-identical arbitrary chunk sizes)",
        "PASS leveler with controlled speech probabilities: quiet " + number + " dBFS, loud " + number
            + " dBFS, silence " + number + " dBFS, lift ≤3 dB/s; 120 ms gap hold",
        R"(MEASURED offline render gap/recovery maximum adjacent step: .*)",
        "PASS ring wrap, overflow, 300,000 concurrent samples, render priming, underrun recovery, backlog trim and "
        "120 s clock drift simulations at ±1000 ppm",
    };
    // Four lines precede this loop, so 8000 lands at index 4 and 48000 at index 7, the entry that
    // is replaced below. Adding a line above or reordering the rates means changing that index
    // too.
    for (const char* rate : {"8000", "16000", "44100", "48000", "96000", "192000"})
        lines.push_back(std::string("PASS streaming ") + rate + " → 48000 → " + rate
                        + R"( Hz, irregular blocks: [0-9]+ DSP / [0-9]+ returned samples \(filter tail retained\))");
    // Both converters pass 48 kHz through untouched.
    lines[7] = "PASS streaming 48000 → 48000 → 48000 Hz, irregular blocks: 96000 DSP / 96000 returned samples "
               R"(\(filter tail retained\))";
    // The signal length is fixed at 30.0 s, while the times, load and batch duration depend on the
    // machine and are checked for their format alone.
    lines.push_back(R"(MEASURED synthetic DSP only: 30\.0 s signal in [0-9]+\.[0-9]{3} s wall / [0-9]+\.[0-9]{3} s )"
                    "process CPU; " + number + "% of one core at realtime pace; slowest 1 s batch " + number + " ms");
    lines.push_back("MEASURED seeded white-noise-only attenuation after 1 s warmup: " + number
                    + R"( dB\. This is not speech-preservation or room-noise quality evidence\.)");
    // The parentheses are escaped because each entry is used as a regular expression; unescaped
    // they would form a group and the printed brackets would no longer match.
    lines.push_back(R"(PASS known-delay waveform comparison / silent-receiver rejection \(synthetic fixture\))");
    lines.push_back(R"(PASS all offline checks\. No capture/output device opened\. Speech quality, hardware latency )"
                    R"(and other-app reception remain unverified\.)");
    return lines;
}

// Each of the three commands has to print the same complete report, so an extra line from another
// mode would already fail the line count.
TEST(CommandLineModes, SelfTestComesFirstAndPassesEveryCheck)
{
    // The self test wins over the device list and over a probe without a uid.
    const std::vector<std::vector<std::string>> commands{
        {"--self-test"}, {"--self-test", "--list-devices"}, {"--route-probe", "--self-test"}};
    std::vector<std::future<ProgramRun>> runs;
    // All processes are started before the first result is collected, so their run times can
    // overlap instead of adding up.
    for (const auto& arguments : commands)
        runs.push_back(test::startProgram(test::orvaneProgram(), arguments));
    const std::vector<std::string> expected = selfTestLines();
    for (std::size_t k = 0; k < commands.size(); ++k) {
        // The first command has a single argument, so the second is read only after checking the
        // size.
        SCOPED_TRACE(commands[k][0] + " " + (commands[k].size() > 1 ? commands[k][1] : ""));
        const ProgramRun run = runs[k].get();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.error, "");
        const std::vector<std::string> lines = run.outputLines();
        // Stops the test on a different count, because the loop below uses the same index for both
        // vectors.
        ASSERT_EQ(lines.size(), expected.size()) << run.output;
        // regex_match has to cover the whole line, so additional text before or after a known
        // message fails as well.
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << "line " << i + 1 << ": " << lines[i];
    }
}

TEST(CommandLineModes, RouteProbeRefusesWhatIsNoVirtualDuplexRoute)
{
    const TempFolder folder("orvane-probe");
    const auto fixture = folder.path() / "devices.json";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before a program reads it.
    std::ofstream(fixture) << R"({"devices": [
      {"uid": "USBHeadset", "name": "USB Headset", "transport": "usb ", "rate": 48000,
       "input": {"channels": 1}, "output": {"channels": 2}},
      {"uid": "VirtualSpeaker", "name": "Virtual Speaker", "transport": "virt", "rate": 48000,
       "output": {"channels": 2}},
      {"uid": "TeamsLoop", "name": "My TEAMS Loop", "transport": "virt", "rate": 48000, "loopback": true,
       "input": {"channels": 2}, "output": {"channels": 2}},
      {"uid": "DeadLoop", "name": "Dead Loop", "transport": "virt", "rate": 48000, "loopback": true,
       "alive": false, "input": {"channels": 2}, "output": {"channels": 2}}]})";
    // Each fixture device lacks something different: USBHeadset is not virtual, VirtualSpeaker has
    // no input, TeamsLoop is a working virtual loopback but has TEAMS in its name, and DeadLoop is
    // not alive. The receiver mode, --probe-receiver, must refuse an unknown uid just as the
    // sender does.
    const std::vector<std::vector<std::string>> commands{
        {"--route-probe", "no-such-uid", "--audio-system", "simulated"},
        {"--route-probe", "BuiltInMicrophoneDevice", "--audio-system", "simulated"},
        {"--probe-receiver", "no-such-uid", "--audio-system", "simulated"},
        {"--route-probe", "USBHeadset", "--audio-fixture", fixture.string()},
        {"--route-probe", "VirtualSpeaker", "--audio-fixture", fixture.string()},
        {"--route-probe", "TeamsLoop", "--audio-fixture", fixture.string()},
        {"--route-probe", "DeadLoop", "--audio-fixture", fixture.string()},
        // The uid is whatever follows, even an option.
        {"--route-probe", "--audio-system", "simulated"},
    };
    std::vector<std::future<ProgramRun>> runs;
    for (const auto& arguments : commands)
        runs.push_back(test::startProgram(test::orvaneProgram(), arguments));
    for (std::size_t k = 0; k < commands.size(); ++k) {
        // The second argument is the uid in every command here, including the last, where it reads
        // "--audio-system".
        SCOPED_TRACE(commands[k][1]);
        const ProgramRun run = runs[k].get();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        // The same text is expected for every reason of refusal, and it goes to standard error
        // while standard output stays empty.
        EXPECT_EQ(run.error, notARoute);
    }
}

TEST(CommandLineModes, RouteProbeOnTheSimulatedSystemHearsNothing)
{
    // Each process has devices of its own there: the receiver's loopback
    // never carries the sender's tone. The fixture's own loopback exists
    // only if the receiver was given the fixture too.
    const TempFolder folder("orvane-probe");
    const auto fixture = folder.path() / "devices.json";
    std::ofstream(fixture) << R"({"devices": [
      {"uid": "FixtureLoop", "name": "Fixture Loop", "transport": "virt", "rate": 48000, "loopback": true,
       "input": {"channels": 2}, "output": {"channels": 2}}]})";
    // The two commands put --route-probe before and after the option that chooses the devices, so
    // both orders have to work.
    auto simulated = test::startProgram(test::orvaneProgram(),
                                        {"--route-probe", "BlackHole2ch_UID", "--audio-system", "simulated"});
    auto fromFixture = test::startProgram(test::orvaneProgram(),
                                          {"--audio-fixture", fixture.string(), "--route-probe", "FixtureLoop"});
    // Loops over pointers because futures cannot be copied, which a braced list of the futures
    // themselves would require.
    for (auto* pending : {&simulated, &fromFixture}) {
        const ProgramRun run = pending->get();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.error, "");
        const auto lines = run.outputLines();
        // A failed probe prints three lines; the passing run further down has a fourth, the
        // MEASURED delay, between the receiver's verdict and the sender's summary.
        ASSERT_EQ(lines.size(), 3u) << run.output;
        EXPECT_TRUE(std::regex_match(lines[0], std::regex("READY receiver pid=[0-9]+"))) << lines[0];
        // Any number of captured samples is accepted, but none may count as tone, and the
        // detection time must still be zero.
        EXPECT_TRUE(std::regex_match(lines[1], std::regex("FAIL receiver: captured=[0-9]+ toneSamples=0 .* "
                                                          "detectionUptime=0\\.000000")))
            << lines[1];
        // The sender renders in real time; on a loaded machine it may miss
        // a period, which is no concern here.
        EXPECT_TRUE(std::regex_match(lines[2], std::regex("Sender rendered [0-9]+ samples; steady underruns=[0-9]+, "
                                                          "dropped=[0-9]+; tail-drain underruns=[0-9]+\\. This probe "
                                                          "bypasses microphone DSP and does not verify "
                                                          "Discord/Tallyvox\\.")))
            << lines[2];
    }
}

// The number after `key` in `line`; NaN when absent.
double field(const std::string& line, const std::string& key)
{
    // Finds the first occurrence, so a key that is also the end of a longer one needs its leading
    // space: " RMS=" skips "baselineRMS=", while "RMS=" could stop there.
    const auto at = line.find(key);
    // strtod stops at the first character that is not part of the number, so "12.5 ms" gives 12.5.
    // NaN makes both greater-than and less-than checks fail, so a missing key cannot pass as a
    // value.
    return at == std::string::npos ? std::nan("") : std::strtod(line.c_str() + at + key.size(), nullptr);
}

TEST(CommandLineModes, RouteProbeSoundServerCarriesTheToneThroughTheLoopback)
{
    std::string whyNot;
    if (!test::PulseTestServer::testServer(whyNot))
        GTEST_SKIP() << whyNot;
    // Started by name through PATH from a folder that holds another
    // "Orvane": the receiver copy must be this very program all the same.
    const TempFolder folder("orvane-probe");
    // The decoy leaves a file named "ran" when it is executed. A probe that started its receiver
    // by the bare name in the current folder would run this script instead of itself.
    test::writeProgram(folder.path() / "Orvane",
                       "#!/bin/sh\ntouch '" + (folder.path() / "ran").string() + "'\necho 'READY impostor'\n");
    // The shell changes into the decoy's folder but puts the real program's folder first in PATH.
    // exec replaces the shell, so the status and both streams are the program's own.
    const ProgramRun run = test::runProgram(
        "/bin/sh", {"-c", "cd '" + folder.path().string() + "' && PATH='" + test::orvaneProgram().parent_path().string()
                              + "':\"$PATH\" exec Orvane --route-probe BlackHole2ch_UID"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "ran"));
    EXPECT_EQ(run.status, 0) << run.output << run.error;
    EXPECT_EQ(run.error, "");
    const auto lines = run.outputLines();
    ASSERT_EQ(lines.size(), 4u) << run.output;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("READY receiver pid=[0-9]+"))) << lines[0];
    const std::string& receiver = lines[1];
    EXPECT_EQ(receiver.rfind("PASS receiver: captured=", 0), 0u) << receiver;
    // 4.5 s of tone at 48 kHz would be 216000 samples, so this bound leaves ample room for a late
    // start or blocks not counted as tone.
    EXPECT_GT(field(receiver, "toneSamples="), 96000) << receiver;
    // The silent tail after the 4.5 s tone counts too: 0.12 / sqrt(2) x
    // sqrt(4.5 / about 5.2 s) is about 0.079.
    EXPECT_GT(field(receiver, " RMS="), 0.070) << receiver;
    EXPECT_LT(field(receiver, " RMS="), 0.090) << receiver;
    // This is a peak amplitude, not an RMS value: the bounds lie around the tone's 0.12, whereas
    // the RMS above is smaller by the square root of 2 and by the silent tail.
    EXPECT_GT(field(receiver, "coherent997HzAmplitude="), 0.09) << receiver;
    EXPECT_LT(field(receiver, "coherent997HzAmplitude="), 0.13) << receiver;
    EXPECT_NE(receiver.find("baselineRMS=0.00000 "), std::string::npos) << receiver;
    const double measured = field(lines[2], "MEASURED injection→independent receiver detection: ");
    // Strictly above zero, which also rejects a line whose key is followed by no number, since
    // strtod then returns 0.
    EXPECT_GT(measured, 0) << lines[2];
    EXPECT_LT(measured, 1000) << lines[2];
    EXPECT_NE(lines[2].find(" ms (includes render buffering and 2 ms polling; excludes microphone/RNNoise)"),
              std::string::npos);
    // Unlike on the simulated system, steady underruns and drops must be zero here; underruns
    // while the tail drains are allowed in any number.
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("Sender rendered [0-9]+ samples; steady underruns=0, "
                                                      "dropped=0; tail-drain underruns=[0-9]+\\..*")))
        << lines[3];
}

TEST(CommandLineModes, AReaderThatGoesAwayDoesNotKillTheProgram)
{
    // Standard output is a pipe whose reader has gone: writes fail with
    // EPIPE instead of raising SIGPIPE.
    Pipe out = Pipe::make();
    // Closed before the child starts, so the pipe has no reader from the child's first write on
    // and the result does not depend on timing.
    out.read.reset();
    // The write end is moved into the child's standard output.
    Subprocess child = Subprocess::start(test::orvaneProgram(), {"--list-devices", "--audio-system", "simulated"},
                                         Subprocess::Streams{{}, std::move(out.write), {}});
    // The program must still end with status 0 although its list could not be delivered; with
    // SIGPIPE at its default action the failed write would kill it.
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
} // namespace ov
