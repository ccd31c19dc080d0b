// Program entry of Orvane.

#include "AppIdentity.h"
#include "AudioDevices.h"
#include "AudioSystemChoice.h"
#include "CommandLine.h"
#include "CurrentAudioSystem.h"
#include "LineWriter.h"
#include "SimulatedAudioSystem.h"

#include <memory>
#include <string_view>

namespace {

// The audio system of the command-line modes: the sound server when one
// answers; the simulated one when none does, with "--audio-system
// simulated", or with "--audio-fixture <path>" (the fixture it plays instead
// of the built-in one). The choice goes to standard error as one line, so
// that standard output carries only the mode's own lines. Returns false
// (after one "ERROR " line on standard error) when the fixture cannot be
// used.
bool installAudioSystem(int argc, char** argv)
{
    bool fixtureGiven = false;
    bool simulatedAsked = false;
    for (int i = 1; i + 1 < argc; ++i) {
        fixtureGiven = fixtureGiven || std::string_view(argv[i]) == "--audio-fixture";
        simulatedAsked = simulatedAsked || (std::string_view(argv[i]) == "--audio-system" &&
                                            std::string_view(argv[i + 1]) == "simulated");
    }
    if (!fixtureGiven) {
        ov::setCurrentAudioSystem(ov::chooseAudioSystem(simulatedAsked, ov::writeStderrLine).system);
        return true;
    }
    try {
        ov::SimulatedFixture fixture = ov::SimulatedFixture::defaultFixture();
        for (int i = 1; i + 1 < argc; ++i)
            if (std::string_view(argv[i]) == "--audio-fixture")
                fixture = ov::SimulatedFixture::load(argv[i + 1]);
        ov::setCurrentAudioSystem(std::make_shared<ov::SimulatedAudioSystem>(std::move(fixture)));
        ov::writeStderrLine("Audio system: simulated (--audio-fixture)");
        return true;
    } catch (const ov::FixtureError& error) {
        ov::writeStderrLine(std::string("ERROR ") + error.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (ov::CommandLine(argc, argv).has("--list-devices")) {
        if (!installAudioSystem(argc, argv))
            return 1;
        ov::AudioDevices::report();
        ov::setCurrentAudioSystem(nullptr);
        return 0;
    }
    const auto& identity = ov::AppIdentity::main();
    ov::writeStdoutLine("Orvane " + identity.shortVersion().value_or("0.1.0") + " (build "
        + identity.bundleVersion().value_or("test") + ")");
    return 0;
}
