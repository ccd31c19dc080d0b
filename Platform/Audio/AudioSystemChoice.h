#pragma once
// Which audio system the program runs on: the sound server when one
// answers, the simulated one when asked for (`--audio-system simulated`) or,
// where the caller wants it, when no server answers. The choice is logged
// as one line.

#include "AudioSystem.h"
#include "CommandLine.h"
#include "PulseAudioSystem.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

struct AudioSystemChoice {
    std::shared_ptr<AudioSystem> system;
    bool simulated = false;
    std::string line; // what was logged
    // The options that put a child process of ours on the same kind of
    // system: the fixture's, "--audio-system simulated" for the simulated
    // system (asked for, or taken because no server answered), none for the
    // sound server.
    std::vector<std::string> arguments;
};

// What stands in for a sound server that does not answer: the simulated
// system (the application still works end to end on it), or nothing (the
// device report lists only devices that exist, and the simulated ones do
// not).
enum class WithoutSoundServer { simulate, nothing };

// `log` receives the choice, and later the sound server's losses and
// returns (unless `pulse.log` is set already). Any thread; normally once at
// start-up, before the system is installed with setCurrentAudioSystem.
// With `nothing` and no server, `system` is null and the line says that no
// sound server answered.
AudioSystemChoice chooseAudioSystem(bool preferSimulated, const std::function<void(std::string_view)>& log,
    PulseAudioSystem::Options pulse = {}, WithoutSoundServer without = WithoutSoundServer::simulate);

// The choice that the command line of either program asks for:
// "--audio-fixture <file>" the simulated system playing that fixture;
// "--audio-system simulated" the simulated system with the built-in
// fixture; otherwise the sound server, or the simulated system when none
// answers and `without` asks for it. `log` (may be empty) receives the one
// line. Throws FixtureError when the fixture cannot be used.
AudioSystemChoice chooseAudioSystem(const CommandLine& commandLine, const std::function<void(std::string_view)>& log,
    PulseAudioSystem::Options pulse = {}, WithoutSoundServer without = WithoutSoundServer::simulate);

} // namespace ov
