#include "AudioSystemChoice.h"

#include "SimulatedAudioSystem.h"
#include "SimulatedFixture.h"

namespace ov {

namespace {

AudioSystemChoice simulated(std::string line)
{
    return { std::make_shared<SimulatedAudioSystem>(SimulatedFixture::defaultFixture()), true, std::move(line) };
}

} // namespace

AudioSystemChoice chooseAudioSystem(bool preferSimulated, const std::function<void(std::string_view)>& log,
    PulseAudioSystem::Options pulse, WithoutSoundServer without)
{
    AudioSystemChoice choice;
    if (preferSimulated) {
        choice = simulated("Audio system: simulated (--audio-system simulated)");
    } else {
        if (!pulse.log)
            pulse.log = log;
        ov_status status = kOVStatusNoError;
        std::string error;
        if (auto system = PulseAudioSystem::connect(std::move(pulse), status, &error)) {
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

} // namespace ov
