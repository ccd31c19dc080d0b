/*
 * Picks the audio backend in order of precedence: a fixture file, then an explicit request for the
 * simulated system, then the sound server, with the simulated system or nothing as fallback. Each
 * path fills the same AudioSystemChoice and reports its line once, if a log was given.
 */
#include "AudioSystemChoice.h"

#include "SimulatedAudioSystem.h"
#include "SimulatedFixture.h"

#include <filesystem>

namespace ov {

namespace {

AudioSystemChoice simulated(std::string line)
{
    return { std::make_shared<SimulatedAudioSystem>(SimulatedFixture::defaultFixture()), true, std::move(line),
        { "--audio-system", "simulated" } };
}

} // namespace

AudioSystemChoice chooseAudioSystem(bool preferSimulated, const std::function<void(std::string_view)>& log,
    PulseAudioSystem::Options pulse, WithoutSoundServer without)
{
    AudioSystemChoice choice;
    if (preferSimulated) {
        choice = simulated("Audio system: simulated (--audio-system simulated)");
    } else {
        // Must happen before pulse is moved into connect below. The log is copied, because it is
        // still needed for the choice line.
        if (!pulse.log)
            pulse.log = log;
        ov_status status = kOVStatusNoError;
        std::string error;
        if (auto system = PulseAudioSystem::connect(std::move(pulse), status, &error)) {
            // The description is read before the next line moves the pointer away. The simulated
            // flag and the arguments keep their defaults, false and empty.
            choice.line = "Audio system: sound server " + system->serverDescription();
            choice.system = std::move(system);
        } else if (without == WithoutSoundServer::simulate) {
            choice = simulated("Audio system: simulated (no sound server answered: " + error + ")");
        } else {
            choice.line = "Audio system: none (no sound server answered: " + error + ")";
        }
    }
    if (log)
        log(choice.line);
    return choice;
}

AudioSystemChoice chooseAudioSystem(
    const CommandLine& commandLine, const std::function<void(std::string_view)>& log, PulseAudioSystem::Options pulse,
    WithoutSoundServer without)
{
    // A fixture wins over --audio-system and returns early, so no sound server is contacted.
    if (const auto fixture = commandLine.value("--audio-fixture")) {
        // Absolute, so that a child in another folder finds the same file.
        AudioSystemChoice choice { std::make_shared<SimulatedAudioSystem>(SimulatedFixture::load(*fixture)), true,
            "Audio system: simulated (--audio-fixture)",
            { "--audio-fixture", std::filesystem::absolute(*fixture).string() } };
        if (log)
            log(choice.line);
        return choice;
    }
    // A missing option yields an empty optional, which compares unequal to "simulated" and so
    // leads to the sound server.
    return chooseAudioSystem(commandLine.value("--audio-system") == "simulated", log, std::move(pulse), without);
}

} // namespace ov
