/*
 * Checks which audio system chooseAudioSystem() picks and the one line it logs about the choice.
 * The choice depends on an explicit request for simulation, a fixture file on the command line,
 * whether a sound server answers, and what to do when none does. Most cases pass a server address
 * where nothing listens, so they give the same result on a machine with a running server; the last
 * test needs a real one and is skipped without it.
 */
#include "AudioSystemChoice.h"

#include "Clocks.h"
#include "PulseTestServer.h"
#include "SimulatedAudioSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ov {
namespace {

struct Logged {
    std::vector<std::string> lines;
    std::function<void(std::string_view)> sink()
    {
        // The function keeps a pointer to this object, so a Logged must stay in place and outlive
        // every call to its sink.
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(AudioSystemChoice, TheSimulatedSystemServesWhenAskedForOrWhenNoServerAnswers)
{
    Logged asked;
    const AudioSystemChoice simulated = chooseAudioSystem(true, asked.sink());
    EXPECT_TRUE(simulated.simulated);
    EXPECT_NE(dynamic_cast<SimulatedAudioSystem*>(simulated.system.get()), nullptr);
    EXPECT_EQ(asked.lines, (std::vector<std::string> { "Audio system: simulated (--audio-system simulated)" }));

    Logged missing;
    PulseAudioSystem::Options nowhere;
    nowhere.server = "unix:/nonexistent/orvane-test/native";
    const AudioSystemChoice fallback = chooseAudioSystem(false, missing.sink(), nowhere);
    EXPECT_TRUE(fallback.simulated);
    ASSERT_EQ(missing.lines.size(), 1u);
    // rfind() with position 0 can match only at the start, which makes this a prefix test; the
    // reason after the colon is left open.
    EXPECT_EQ(missing.lines[0].rfind("Audio system: simulated (no sound server answered: ", 0), 0u) << missing.lines[0];
    EXPECT_EQ(fallback.line, missing.lines[0]);
}

// The device report lists only devices that exist: without a server it
// gets no system at all, so it prints no device line, and says why.
TEST(AudioSystemChoice, WithoutAServerTheReportGetsNoSystemUnlessSimulationIsAskedFor)
{
    PulseAudioSystem::Options nowhere;
    nowhere.server = "unix:/nonexistent/orvane-test/native";
    Logged missing;
    const AudioSystemChoice none = chooseAudioSystem(false, missing.sink(), nowhere, WithoutSoundServer::nothing);
    EXPECT_EQ(none.system, nullptr);
    EXPECT_FALSE(none.simulated);
    ASSERT_EQ(missing.lines.size(), 1u);
    EXPECT_EQ(missing.lines[0].rfind("Audio system: none (no sound server answered: ", 0), 0u) << missing.lines[0];

    Logged asked;
    // An explicit request for simulation wins over WithoutSoundServer::nothing, which matters only
    // when no server answers.
    const AudioSystemChoice simulated = chooseAudioSystem(true, asked.sink(), nowhere, WithoutSoundServer::nothing);
    EXPECT_TRUE(simulated.simulated);
    EXPECT_NE(simulated.system, nullptr);
}

TEST(AudioSystemChoice, TheCommandLineAsksForAFixtureOrTheSimulatedSystem)
{
    // A writable array, because mkdtemp() replaces the X characters in place with the name it
    // created.
    char folder[] = "/tmp/orvane-choice-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/good.json";
    const std::string bad = std::string(folder) + "/bad.json";
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before it is read.
    std::ofstream(good) << R"({"devices": [{"uid": "only_mic", "name": "Only", "transport": "usb ", "rate": 48000,
        "input": {"channels": 1}}]})";
    std::ofstream(bad) << R"({"devices": [{"uid": "x"}]})";
    PulseAudioSystem::Options nowhere;
    nowhere.server = "unix:/nonexistent/orvane-test/native";

    struct Case {
        std::vector<std::string> arguments;
        std::string line;
        bool fixtureDevice; // the fixture's device is listed
    };
    // A fixture wins over --audio-system simulated when both are given, and the log names the
    // fixture. In the last row --audio-system is followed by another option and --audio-fixture by
    // nothing, so neither counts as a request: the server is tried, does not answer, and the
    // fallback serves.
    const Case cases[] = {
        { { "prog", "--audio-fixture", good }, "Audio system: simulated (--audio-fixture)", true },
        { { "prog", "--audio-fixture", good, "--audio-system", "simulated" }, "Audio system: simulated (--audio-fixture)",
            true },
        { { "prog", "--audio-system", "simulated" }, "Audio system: simulated (--audio-system simulated)", false },
        { { "prog", "--audio-system", "--audio-fixture" }, "Audio system: simulated (no sound server answered: ", false },
    };
    for (const Case& c : cases) {
        Logged logged;
        const AudioSystemChoice choice = chooseAudioSystem(CommandLine(c.arguments), logged.sink(), nowhere);
        ASSERT_TRUE(choice.simulated) << c.line;
        ASSERT_EQ(logged.lines.size(), 1u) << c.line;
        EXPECT_EQ(logged.lines[0].rfind(c.line, 0), 0u) << logged.lines[0];
        auto* simulated = dynamic_cast<SimulatedAudioSystem*>(choice.system.get());
        ASSERT_NE(simulated, nullptr);
        // Both kinds of simulated system have the same type; only the fixture's own device tells
        // them apart.
        EXPECT_EQ(simulated->deviceID("only_mic").has_value(), c.fixtureDevice) << c.line;
        // The host clock of both programs: CLOCK_MONOTONIC.
        EXPECT_NEAR(choice.system->hostSeconds(), uptimeSeconds(), 0.05) << c.line;
    }
    // A fixture that lacks required fields or does not exist throws instead of falling back to
    // another system.
    EXPECT_THROW(chooseAudioSystem(CommandLine({ "prog", "--audio-fixture", bad }), nullptr), FixtureError);
    EXPECT_THROW(chooseAudioSystem(CommandLine({ "prog", "--audio-fixture", std::string(folder) + "/none.json" }),
                                   nullptr),
                 FixtureError);
    std::filesystem::remove_all(folder);
}

TEST(AudioSystemChoice, TheSoundServerServesWhenItAnswers)
{
    std::string whyNot;
    const auto server = test::PulseTestServer::testServer(whyNot);
    // Returns from the test here, so the server can be dereferenced below.
    if (!server)
        GTEST_SKIP() << "needs the sound server of scripts/pulse-test-server: " << whyNot;
    Logged logged;
    const AudioSystemChoice choice = chooseAudioSystem(false, logged.sink());
    EXPECT_FALSE(choice.simulated);
    EXPECT_NE(dynamic_cast<PulseAudioSystem*>(choice.system.get()), nullptr);
    ASSERT_EQ(logged.lines.size(), 1u);
    // The line names the server as it names itself, then its version.
    const std::string named = server->kind() == test::SoundServerKind::pipeWire
        ? "Audio system: sound server PulseAudio (on PipeWire "
        : "Audio system: sound server pulseaudio ";
    // Only the start is compared, as the version that follows depends on the installed server.
    EXPECT_EQ(logged.lines[0].rfind(named, 0), 0u) << logged.lines[0];
    EXPECT_NEAR(choice.system->hostSeconds(), uptimeSeconds(), 0.001);
}

} // namespace
} // namespace ov
