// Program entry of Orvane.

#include "AudioDevices.h"
#include "AudioSystemChoice.h"
#include "CurrentAudioSystem.h"
#include "LineWriter.h"
#include "OrvaneApp.h"
#include "OrvaneSelfTest.h"
#include "RouteProbe.h"
#include "SimulatedAudioSystem.h"
#include "ViewAttachment.h"

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The audio system of the command-line modes: the sound server when one
// answers; the simulated one with "--audio-system simulated", with
// "--audio-fixture <path>" (the fixture it plays instead of the built-in
// one), or when none answers and `without` asks for it. The choice goes to `log` as one line, so that
// standard output carries only the mode's own lines. `childArguments`
// receives the options that put a child copy of the program on the same
// kind of system. Returns the error when the fixture cannot be used.
std::optional<std::string> installAudioSystem(int argc, char** argv, const std::function<void(std::string_view)>& log,
                                              std::vector<std::string>& childArguments,
                                              ov::WithoutSoundServer without = ov::WithoutSoundServer::simulate)
{
    bool fixtureGiven = false;
    bool simulatedAsked = false;
    for (int i = 1; i + 1 < argc; ++i) {
        fixtureGiven = fixtureGiven || std::string_view(argv[i]) == "--audio-fixture";
        simulatedAsked = simulatedAsked || (std::string_view(argv[i]) == "--audio-system" &&
                                            std::string_view(argv[i + 1]) == "simulated");
    }
    if (!fixtureGiven) {
        auto choice = ov::chooseAudioSystem(simulatedAsked, log, {}, without);
        if (choice.simulated)
            childArguments = {"--audio-system", "simulated"};
        ov::setCurrentAudioSystem(std::move(choice.system));
        return std::nullopt;
    }
    try {
        ov::SimulatedFixture fixture = ov::SimulatedFixture::defaultFixture();
        for (int i = 1; i + 1 < argc; ++i)
            if (std::string_view(argv[i]) == "--audio-fixture") {
                fixture = ov::SimulatedFixture::load(argv[i + 1]);
                childArguments = {"--audio-fixture", argv[i + 1]};
            }
        ov::setCurrentAudioSystem(std::make_shared<ov::SimulatedAudioSystem>(std::move(fixture)));
        log("Audio system: simulated (--audio-fixture)");
        return std::nullopt;
    } catch (const ov::FixtureError& error) {
        return error.what();
    }
}

// The route probe's two roles. They print no audio-system line: standard
// error carries only a failure.
int runRouteProbe(int argc, char** argv, const std::string& uid, bool receiver)
{
    ov::RouteProbe::Environment environment;
    if (auto error = installAudioSystem(argc, argv, [](std::string_view) {}, environment.audioSystemArguments)) {
        ov::writeStderrLine("FAIL route probe: " + *error);
        return 1;
    }
    const int status = ov::RouteProbe::run(uid, receiver, environment);
    ov::setCurrentAudioSystem(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (a closed pipe, a helper that exits early)
    // makes a write fail; it must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    const auto install = [argc, argv](ov::WithoutSoundServer without) {
        std::vector<std::string> unused;
        if (auto error = installAudioSystem(argc, argv, ov::writeStderrLine, unused, without)) {
            ov::writeStderrLine("ERROR " + *error);
            return false;
        }
        return true;
    };
    ov::LaunchRunners runners = ov::OrvaneApp::standardRunners(
        argc, argv, [install] { return install(ov::WithoutSoundServer::simulate); }, ov::attachViews);
    // The device report lists only devices that exist: no simulated stand-ins.
    runners.listDevices = [install] {
        if (!install(ov::WithoutSoundServer::nothing))
            return 1;
        ov::AudioDevices::report();
        ov::setCurrentAudioSystem(nullptr);
        return 0;
    };
    runners.selfTest = [] { return ov::OrvaneSelfTest::run(); };
    runners.routeProbe = [argc, argv](const std::string& uid, bool receiver) {
        return runRouteProbe(argc, argv, uid, receiver);
    };
    return ov::OrvaneApp::main(argc, argv, runners);
}
